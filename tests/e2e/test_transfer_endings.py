"""Runs that must end: a server that takes the login and then drops or ignores the session gets
"/RetryCount" more connections and no more, whichever path reconnects."""

import os

import pytest

from fault_proxy import Fault, FaultProxy
from peers import SERVERS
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
