"""A server that sends what is no final reply, again and again: "150 ..." in answer to PWD or RETR,
or lines that carry no reply code at all, as its greeting or in answer to PWD; a flood of them, or
one every second against a Timeout of 2 s. Neither restarts the wait for the final reply, and past
a bound the connection is dropped as after a time-out; the log takes the first of them and how
many more came, so it stays small."""

import time

import pytest

from peers import PyFtpd
from test_transfers import GLOBAL, text

FAILED = 28  # 0xE000001C
NO_GREETING = 22  # 0xE0000016
LINES_BOUND = "lines without a reply code and no reply; closing the connection."
LINES_LEFT_OUT = "Further lines without a reply code left out of the log: "


def preliminary(command, count, every):
    return "preliminary", {"PRELIMINARY_COMMANDS": command, "PRELIMINARY_COUNT": str(count),
                           "PRELIMINARY_EVERY": str(every)}


def codeless(when, every):
    return "codeless", {"CODELESS_WHEN": when, "CODELESS_EVERY": str(every)}


# (server, status, what the log says). PWD is only asked once: the new connection moves by name
# and the file still comes.
CASES = {
    "PWD flood": (preliminary("PWD", 1000, 0), 0,
                  ["The server sent 33 preliminary replies and no final one"]),
    "PWD every second": (preliminary("PWD", 1, 1), 0,
                         ["No reply from the server within 2 seconds"]),
    "RETR flood": (preliminary("RETR", 1000, 0), FAILED,
                   ["The server sent 33 preliminary replies and no final one"]),
    # The download's stall timer and the reply's time-out both run out at 2 s; either may be first.
    "RETR every second": (preliminary("RETR", 1, 1), FAILED,
                          ["The server did not answer in time."]),
    "code-less greeting flood": (codeless("greeting", 0), NO_GREETING,
                                 [LINES_BOUND, LINES_LEFT_OUT]),
    "code-less greeting every second": (codeless("greeting", 1), NO_GREETING,
                                        ["No reply from the server within 2 seconds"]),
    "code-less PWD flood": (codeless("PWD", 0), 0, [LINES_BOUND, LINES_LEFT_OUT]),
    "code-less PWD every second": (codeless("PWD", 1), 0,
                                   ["No reply from the server within 2 seconds"]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_what_is_no_final_reply_does_not_hold_the_run_nor_fill_the_log(brev, case):
    (mode, env), status, says = CASES[case]
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL + '"Timeout"=dword:00000002\n')
    log = brev.home / "run.log"
    with PyFtpd(mode, env=env) as server:
        (server.pub / "f.bin").write_bytes(b"x" * 1000)
        started = time.monotonic()
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, server.url("pub/f.bin"),
                          str(brev.cwd) + "/", timeout=30)
        elapsed = time.monotonic() - started
    out = text(result)
    assert result.returncode == status, out[-3000:]
    assert elapsed < 15, elapsed
    logged = log.read_text(errors="replace")
    assert len(logged) < 64 * 1024, len(logged)
    for said in says:
        assert said in logged, logged
    # The first preliminary reply of each wait is logged, the others only counted; of the lines
    # without a reply code, the first few.
    assert logged.count("150 Still working") <= 2, logged
    assert logged.count("Invalid syntax for first reply line from server.") <= 10, logged
    if status == 0:
        assert (brev.cwd / "f.bin").read_bytes() == b"x" * 1000


# A flood is no time-out: stderr gives the reason the log has, and the code in hex, never as a
# negative number.
@pytest.mark.parametrize("mode, env, reason", [
    *[(*preliminary(command, 1000, 0), "The server sent 33 preliminary replies and no final one.")
      for command in ("RETR",)],
    (*codeless("RETR", 0), "The server sent 101 lines without a reply code and no reply."),
], ids=["1xx to RETR", "code-less lines to RETR"])
def test_a_flood_that_ends_a_download_is_told_as_such(brev, mode, env, reason):
    with PyFtpd(mode, env=env) as server:
        (server.pub / "f.bin").write_bytes(b"x" * 1000)
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Q", server.url("pub/f.bin"),
                          str(brev.cwd) + "/", timeout=30)
    assert result.returncode == FAILED
    assert result.stdout == b""
    assert result.stderr.decode() == ("Connection terminated abnormally (0xE0000016).\n\n"
                                      f"{reason}\nResult code 0xE000001C.\n")
