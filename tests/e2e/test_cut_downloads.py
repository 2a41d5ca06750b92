"""Binary downloads whose data connection closes cleanly, with the server's 226, before the size
that SIZE or the listing announced, or breaks (is reset) while the control connection stays: the
file is cut short and resumes like one whose connection was lost; once the retries are used up the
run fails and nothing claims the file arrived. Against each real server behind fault_proxy's "cut"
(a data stream that ends early behind a success reply) and "reset" (one that breaks)."""

import hashlib
import os
import re

import pytest

from fault_proxy import Fault, FaultProxy
from peers import SERVERS
from test_transfers import configure, text

SIZE = 600_000
CUT = 200_000
DATA = os.urandom(SIZE)


def sha(data):
    return hashlib.sha256(data).hexdigest()


# Each case: how the proxy cuts the data and after how many bytes, the cuts it makes (-1: every
# download), the retries allowed, whether the file lies below the top of a tree (its size then
# comes from the folder listing, else from the one-item listing or SIZE), and whether it must
# arrive whole.
CASES = [
    ("cut-once", "cut", CUT, 1, 1, False, True),
    ("cut-once-in-tree", "cut", CUT, 1, 1, True, True),
    ("cut-every-time", "cut", CUT, -1, 1, False, False),
    ("cut-one-byte-short", "cut", SIZE - 1, 1, 1, False, True),
    ("reset-once", "reset", CUT, 1, 1, False, True),
    ("reset-once-in-tree", "reset", CUT, 1, 1, True, True),
    ("reset-every-time", "reset", CUT, -1, 1, False, False),
]


@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("action, after, cuts, retries, in_tree, whole", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_download_cut_behind_a_226_is_resumed(brev, server_name, action, after, cuts, retries,
                                              in_tree, whole):
    configure(brev)
    with SERVERS[server_name]() as server:
        (server.anon / "d").mkdir()
        (server.anon / "d" / "f.bin").write_bytes(DATA)
        with FaultProxy(server.port, Fault("RETR", action, times=cuts, after=after)) as proxy:
            source = proxy.url("d/") if in_tree else proxy.url("d/f.bin;type=i")
            result = brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt",
                              "/DefaultType", "binary", source, brev.cwd, timeout=30)
        retrs, rests = proxy.sent("RETR"), proxy.sent("REST")
    out = text(result)
    local = brev.cwd / "d" / "f.bin" if in_tree else brev.cwd / "f.bin"
    assert local.exists(), out
    received = local.read_bytes()
    summary = re.findall(r"transferred in [\d.]+ seconds", out)
    if whole:
        assert result.returncode == 0, out
        assert sha(received) == sha(DATA), out
        assert rests == [f"REST {after}"], out  # only the rest came again
        assert len(retrs) == 2, out
        assert len(summary) == 1, out
    else:
        assert result.returncode == 28, out
        assert out.rstrip("\n").splitlines()[-1] == "Result code 0xE000001C.", out
        assert len(retrs) == retries + 1, out
        assert len(received) == after * (retries + 1), out
        assert summary == [], out  # nothing claims the file arrived
        assert f"{len(received)} of {SIZE} bytes" in out, out
