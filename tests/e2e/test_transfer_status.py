"""What a run reports after faults in the middle of a tree: a loss that a reconnect repaired leaves
no failure behind and names its real cause (a session killed at a transfer or between two).
Against each real server, the faults from fault_proxy."""

import hashlib
import os

import pytest

from fault_proxy import Fault, FaultProxy
from peers import SERVERS
from test_transfers import configure, digests, text

TREE = {
    "a.bin": os.urandom(100_000),
    "s1/b.bin": os.urandom(4_000_000),
    "s2/c.bin": os.urandom(100_000),
}
EXPECTED = {name: hashlib.sha256(data).hexdigest() for name, data in TREE.items()}


def write_tree(root):
    for name, data in TREE.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


def run(brev, *args, retries=2, **kw):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                    "binary", *args, timeout=30, **kw)


# Each case: the direction and the fault of the one session it kills. The listing of the tree's
# top comes first, so the second LIST is the next folder's.
REPAIRED = [
    ("download", "killed-at-retr", Fault("RETR", "close", match="b.bin")),
    ("download", "killed-after-a-file", Fault("RETR", "close-after", match="b.bin")),
    ("upload", "killed-at-stor", Fault("STOR", "close", match="b.bin")),
    ("upload", "killed-after-a-file", Fault("STOR", "close-after", match="b.bin")),
]


@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("direction, fault", [(c[0], c[2]) for c in REPAIRED],
                         ids=[c[0] + "-" + c[1] for c in REPAIRED])
def test_a_repaired_loss_leaves_no_failure(brev, server_name, direction, fault):
    configure(brev)
    with SERVERS[server_name]() as server:
        if direction == "download":
            write_tree(server.anon / "t")
            target = brev.cwd / "t"
        else:
            write_tree(brev.cwd / "t")
            target = server.pub / "t"
        with FaultProxy(server.port, fault) as proxy:
            if direction == "download":
                result = run(brev, proxy.url("t/"), brev.cwd)
            else:
                result = run(brev, brev.cwd / "t", proxy.url("pub/"))
        got = digests(target) if target.exists() else {}
    out = text(result)
    assert proxy.sessions == 2, out  # the fault struck, and one reconnect repaired it
    assert got == EXPECTED, out
    assert result.returncode == 0, out
    assert "Result code" not in out, out
    assert "could not be opened by server" not in out, out
    assert "terminated by server abnormally" not in out, out
    assert "The server closed the connection." in out, out  # the real cause
