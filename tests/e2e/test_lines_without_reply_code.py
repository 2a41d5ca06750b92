"""A server that sends lines carrying no reply code, without end: as its greeting, or in answer to
PWD. Such lines are no progress toward a reply: the log takes the first few and counts the rest,
and past a bound the connection is dropped, so the run ends within the Timeout and its log stays
small."""

import time

import pytest

from peers import PyFtpd
from test_transfers import GLOBAL, text

FAILED = 28  # 0xE000001C
TIMEOUT = 3


@pytest.mark.parametrize("when, every", [
    ("greeting", 0),
    ("greeting", 1),
    ("PWD", 0),
    ("PWD", 1),
], ids=["greeting flood", "greeting every second", "PWD flood", "PWD every second"])
def test_lines_without_a_reply_code_neither_fill_the_log_nor_hold_the_run(brev, when, every):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              f'"Timeout"=dword:{TIMEOUT:08x}\n')
    log = brev.home / "run.log"
    env = {"CODELESS_WHEN": when, "CODELESS_EVERY": str(every)}
    with PyFtpd("codeless", env=env) as server:
        (server.pub / "f.bin").write_bytes(b"x" * 1000)
        started = time.monotonic()
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, server.url("pub/f.bin"),
                          str(brev.cwd) + "/", timeout=40)
        elapsed = time.monotonic() - started
    out = text(result)
    logged = log.read_text(errors="replace")
    assert elapsed < TIMEOUT + 5, (elapsed, out[-2000:])
    assert len(logged) < 256 * 1024, len(logged)
    if when == "greeting":
        assert result.returncode != 0, out[-2000:]
    else:
        # PWD is only asked once: the new connection moves by name and the file still comes.
        assert result.returncode == 0, out[-2000:]
        assert (brev.cwd / "f.bin").read_bytes() == b"x" * 1000
    assert "Invalid syntax for first reply line from server." in logged, logged[-2000:]
    if every == 0:
        assert "lines without a reply code and no reply; closing the connection." in logged, \
            logged[-2000:]
        assert "Further lines without a reply code left out of the log: " in logged, \
            logged[-2000:]
    else:
        assert f"No reply from the server within {TIMEOUT} seconds" in logged, logged[-2000:]
