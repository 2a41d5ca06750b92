"""Runs that must end, and end soon: a server that takes the login and then drops or ignores the
session gets "/RetryCount" more connections and no more, whichever path reconnects; an abort after
a local failure ends once the server's replies say so, not a Timeout later."""

import os
import time

import pytest

from fault_proxy import Fault, FaultProxy
from peers import SERVERS, Proftpd
from test_transfers import GLOBAL, text


def configure(brev, timeout):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              '"Data Connection Type"=dword:00000002\n'
                              f'"Timeout"=dword:{timeout:08x}\n')


RETRIES = 2

# Each case: the faults, and the sessions the run may open. "close" stands for a server that
# accepts the login and then drops the session, "mute" for one that never answers.
LOOPS = [
    ("closed-at-syst", [Fault("SYST", "close", times=-1)], RETRIES + 1),
    ("silent-at-syst", [Fault("SYST", "mute", times=-1)], RETRIES + 1),
    # The first session works until its download is killed; every new session then dies at its
    # login (a known server sends no SYST again): the transfer's reconnect is one of the retries.
    ("closed-at-login-after-a-loss",
     [Fault("RETR", "close"), Fault("USER", "close", skip=1, times=-1)], RETRIES + 1),
]


@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("faults, sessions", [c[1:] for c in LOOPS], ids=[c[0] for c in LOOPS])
def test_reconnects_stop_at_the_retry_count(brev, server_name, faults, sessions):
    configure(brev, timeout=1)
    with SERVERS[server_name]() as server:
        (server.anon / "f.bin").write_bytes(os.urandom(1000))
        with FaultProxy(server.port, *faults) as proxy:
            result = brev.run("/RetryCount", str(RETRIES), "/RetryDelay", "0", "/NoPrompt",
                              proxy.url("f.bin;type=i"), brev.cwd, timeout=30)
    out = text(result)
    assert result.returncode not in (0, 1), out
    assert "Result code 0x" in out.rstrip("\n").splitlines()[-1], out
    assert proxy.sessions == sessions, out


# Each case: where the local side cannot take proftpd's files, and the status the run ends with.
# proftpd sends a small file whole, then waits for the client to close the data connection before
# its 226, and answers an ABOR only then (its replies come at once when the client has closed).
ABORTS = [
    ("one-target-is-a-folder", ["b.bin"], 28),
    ("three-targets-are-folders", ["a.bin", "b.bin", "c.bin"], 28),
    ("disk-full", "/dev/full", 21),
]


@pytest.mark.parametrize("blocked, status", [c[1:] for c in ABORTS], ids=[c[0] for c in ABORTS])
def test_proftpd_abort_after_a_local_failure_ends_with_its_replies(brev, blocked, status):
    timeout = 10
    configure(brev, timeout=timeout)
    files = {name: os.urandom(20_000) for name in ("a.bin", "b.bin", "c.bin", "d.bin")}
    with Proftpd() as server:
        (server.anon / "t").mkdir()
        for name, data in files.items():
            (server.anon / "t" / name).write_bytes(data)
        started = time.monotonic()
        if blocked == "/dev/full":
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", "always",
                              server.url("t/a.bin;type=i"), blocked, timeout=60)
        else:
            for name in blocked:
                (brev.cwd / "t" / name).mkdir(parents=True)
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary",
                              server.url("t/"), brev.cwd, timeout=60)
        elapsed = time.monotonic() - started
    out = text(result)
    assert elapsed < timeout / 2, out
    assert result.returncode == status, out
    if blocked != "/dev/full":
        assert out.count("Failed to open target file for writing.") == len(blocked), out
        arrived = {n for n in files if (brev.cwd / "t" / n).is_file()}
        assert arrived == set(files) - set(blocked), out
        for name in arrived:
            assert (brev.cwd / "t" / name).read_bytes() == files[name], name
