"""A server that answers PWD or RETR with "150 ..." again and again and never with a final reply:
a flood of them, or one every second against a Timeout of 2 s. A preliminary reply does not
restart the wait for the final one, and past a few dozen of them the connection is dropped as
after a time-out; the log takes the first of them and how many more came."""

import time

import pytest

from peers import PyFtpd
from test_transfers import GLOBAL, text

FAILED = 28  # 0xE000001C


@pytest.mark.parametrize("command, count, every, status, says", [
    # PWD is only asked once: the new connection moves by name and the file still comes.
    ("PWD", 1000, 0, 0, "The server sent 33 preliminary replies and no final one"),
    ("PWD", 1, 1, 0, "No reply from the server within 2 seconds"),
    ("RETR", 1000, 0, FAILED, "The server sent 33 preliminary replies and no final one"),
    ("RETR", 1, 1, FAILED, "No reply from the server within 2 seconds"),
], ids=["PWD flood", "PWD every second", "RETR flood", "RETR every second"])
def test_preliminary_replies_without_end_do_not_hold_the_run(brev, command, count, every, status,
                                                              says):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL + '"Timeout"=dword:00000002\n')
    log = brev.home / "run.log"
    env = {"PRELIMINARY_COMMANDS": command, "PRELIMINARY_COUNT": str(count),
           "PRELIMINARY_EVERY": str(every)}
    with PyFtpd("preliminary", env=env) as server:
        (server.pub / "f.bin").write_bytes(b"x" * 1000)
        started = time.monotonic()
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, server.url("pub/f.bin"),
                          str(brev.cwd) + "/", timeout=30)
        elapsed = time.monotonic() - started
    out = text(result)
    assert result.returncode == status, out
    assert elapsed < 15, elapsed
    logged = log.read_text()
    assert says in logged, logged
    # The first preliminary reply of each wait is logged, the others only counted.
    assert logged.count("150 Still working") <= 2, logged
    assert len(logged) < 64 * 1024
