"""Transfers against an existing target and through faults: resume in both directions (only the
rest moves, only when binary and the target is shorter), a connection cut in the middle of a file
(once: reconnected and resumed; always: given up after the retry limit, the partial file marked
older than the server's copy), and the exit status of each kind of ending with its full code in the last line."""

import hashlib
import os
import re

import pytest

from peers import PyFtpd, free_port
from test_transfers import configure, text

BINARY = os.urandom(300_000)
TEXT = b"a line of text\n" * 20_000
OLD_TIME = 1_000_000_000  # 2001-09-09


def run(brev, *args, retries=0, **kw):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", *args, **kw)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def moved(log, name):
    """(REST offsets, bytes per RETR/STOR/APPE) of `name` in a pyftpdlib log."""
    rests = [int(n) for n in re.findall(r"<- REST (\d+)", log)]
    sent = [int(n) for n in re.findall(r"(?:RETR|STOR|APPE) \S*/%s completed=\d bytes=(\d+)"
                                       % re.escape(name), log)]
    return rests, sent


# target: what the file on the receiving side holds before the run (None: absent); keys: the
# answers piped to the overwrite question ("r" is no answer where resume is not offered, so
# the next key decides).
@pytest.mark.parametrize("direction", ["download", "upload"])
@pytest.mark.parametrize("url_type, source, target, keys, offered, rest, sent", [
    ("i", BINARY, BINARY[:100_000], b"r", True, [100_000], [200_000]),
    ("i", BINARY, BINARY, b"rn", False, [], []),
    ("i", BINARY, BINARY + b"tail", b"ry", False, [], [len(BINARY)]),
    ("i", BINARY, None, b"", None, [], [len(BINARY)]),
    # A stale head shows whether an ASCII run started again from 0.
    ("a", TEXT, b"stale head\n" * 1000, b"ry", False, [], [len(TEXT) + TEXT.count(b"\n")]),
], ids=["smaller", "equal", "larger", "absent", "ascii-smaller"])
def test_resume_moves_only_the_rest_of_a_shorter_binary_target(
        brev, direction, url_type, source, target, keys, offered, rest, sent):
    configure(brev)
    with PyFtpd() as server:
        if direction == "download":
            (server.anon / "f.dat").write_bytes(source)
            result_path = brev.cwd / "f.dat"
            args = (server.url("f.dat;type=" + url_type), brev.cwd)
        else:
            (brev.cwd / "f.dat").write_bytes(source)
            result_path = server.pub / "f.dat"
            args = (brev.cwd / "f.dat", server.url("pub/;type=" + url_type))
        if target is not None:
            result_path.write_bytes(target)
        result = run(brev, "/Overwrite", "prompt", *args, stdin=keys)
        log = server.log()
        received = result_path.read_bytes()
    out = text(result)
    assert result.returncode == 0, out
    if offered is None:
        assert "Overwrite f.dat" not in out, out
    else:
        assert "Overwrite f.dat ([Y]es, [N]o" in out, out
        assert ("[R]esume" in out) == offered, out
    rests, sizes = moved(log, "f.dat")
    assert rests == rest, log
    # pyftpdlib counts the bytes on the wire: an ASCII file with its CR LF line ends.
    assert sizes == sent, log
    assert sha(received) == sha(source), out


BIG = 8 * 1024 * 1024
CUT_AT = 2 * 1024 * 1024


@pytest.mark.parametrize("direction", ["download", "upload"])
@pytest.mark.parametrize("cuts, retries, whole", [(1, 1, True), (-1, 2, False)],
                         ids=["cut-once", "cut-always"])
def test_connection_cut_mid_file(brev, direction, cuts, retries, whole):
    configure(brev)
    data = os.urandom(BIG)
    with PyFtpd("drop", env={"DROP_AFTER": str(CUT_AT), "DROP_TIMES": str(cuts)}) as server:
        if direction == "download":
            remote = server.anon / "big.bin"
            remote.write_bytes(data)
            os.utime(remote, (OLD_TIME, OLD_TIME))
            target = brev.cwd / "big.bin"
            result = run(brev, server.url("big.bin;type=i"), brev.cwd, retries=retries)
        else:
            (brev.cwd / "big.bin").write_bytes(data)
            target = server.pub / "big.bin"
            result = run(brev, brev.cwd / "big.bin", server.url("pub/;type=i"), retries=retries)
        log = server.log()
        # An upload given up part way leaves nothing behind (see test_cut_uploads.py).
        received = target.read_bytes() if target.exists() else b""
        stamp = target.stat().st_mtime if target.exists() else None
    out = text(result)
    rests, sent = moved(log, "big.bin")
    verb = "RETR" if direction == "download" else "STOR"
    summary = re.findall(r"transferred in [\d.]+ seconds", out)
    if whole:
        assert result.returncode == 0, out
        assert "Result code" not in out, out
        assert sha(received) == sha(data), out
        assert len(rests) == 1 and CUT_AT // 2 < rests[0] < BIG, log
        assert sent[-1] == BIG - rests[0], log  # only the rest came again
        assert len(summary) == 1, out
        if direction == "download":
            assert abs(stamp - OLD_TIME) < 2 * 86400, out  # stamped once whole
    else:
        # Every attempt moves about CUT_AT more bytes: the limit ends the run first.
        assert result.returncode == 28, out
        assert out.rstrip("\n").splitlines()[-1] == "Result code 0xE000001C.", out
        assert log.count(f"<- {verb} big.bin") == retries + 1, log
        assert summary == [], out  # nothing claims the file arrived
        if direction == "download":
            assert 0 < len(received) < BIG, out
            assert stamp < OLD_TIME, out  # never newer than the server's whole copy
        else:
            # The server's partial copy would carry its own time, newer than the whole file.
            assert stamp is None and "is incomplete: removing it from the server" in out, out


def last_line(result):
    """The last line of stderr, where a failing run ends with its result code."""
    return result.stderr.decode("utf-8", "replace").rstrip("\n").splitlines()[-1]


def without_configuration_path(brev):
    # A stored database path without a folder part leaves none (a missing HOME no longer does:
    # the password database names the home folder then).
    with brev.user_hive.open("a") as hive:
        hive.write('"Session Database Path"="sites"\n')
    return ["/S", "/site", "/f.bin", brev.cwd]


# Each case: the server mode (None: no server), a builder of the arguments, extra environment,
# the expected status and the code of the last line (None: no result line).
EXIT_CASES = [
    ("success", "plain", lambda s, b: [s.url("f.bin;type=i"), b.cwd], {}, 0, None),
    ("bad-command-line", None, lambda s, b: ["/Overwrite", "sometimes", "x", "y"], {}, 1, None),
    ("failed-operation", "retr550", lambda s, b: [s.url("f.bin;type=i"), b.cwd], {}, 28,
     0xE000001C),
    ("prompt-refused", "plain",
     lambda s, b: ["/NoPrompt", "/Overwrite", "prompt", s.url("f.bin;type=i"), b.cwd], {}, 21,
     0xE0000015),
    ("refused-connection", None,
     lambda s, b: [f"ftp://127.0.0.1:{free_port()}/f.bin", b.cwd], {}, 77, 0x274D),
    ("no-configuration-path", None, lambda s, b: without_configuration_path(b), {}, 16,
     0xE1050010),
]


@pytest.mark.parametrize("mode, build, env, status, code", [c[1:] for c in EXIT_CASES],
                         ids=[c[0] for c in EXIT_CASES])
def test_exit_status_and_last_line(brev, mode, build, env, status, code):
    configure(brev)
    (brev.cwd / "f.bin").write_bytes(b"local")  # an existing target for the refused prompt
    if mode is None:
        result = run(brev, *build(None, brev), env=env)
    else:
        with PyFtpd(mode) as server:
            (server.anon / "f.bin").write_bytes(b"remote")
            result = run(brev, *build(server, brev), env=env)
    out = text(result)
    assert result.returncode == status, out
    if code is None:
        assert "Result code" not in out, out
    else:
        assert last_line(result) == f"Result code 0x{code:08X}.", out
