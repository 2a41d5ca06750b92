"""What a run tells on which stream: a refused login names the server's refusal and its reply
(escaped, the password masked) with a code of its own, never the cancel code, in a transfer and in
/QuickSync alike; no prompt text under /NoPrompt or under /Q without a terminal; a failing run's
error lines and its "Result code" line go to stderr, also under /Q, which silences only the
progress and the trace; a successful run leaves stderr empty."""

import os
import types

import pytest

from peers import PyFtpd, Vsftpd, free_port
from test_stored_sessions import sessiondrive

WRONG = "wrong-pw-5Jq"
REFUSED = "The server refused the login: 530 Login incorrect.\nResult code 0xE0000018.\n"


def wrong_password_job(brev, server, job, user="tester", password=WRONG):
    """The command line of `job` logging in to `server` as `user` with the wrong password (with
    none when `password` is None)."""
    if job == "transfer":
        return [server.url("x.txt", user, password), brev.cwd]
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={server.port}", f"User Name={user}",
                          *([f"Password={password}"] if password is not None else []))
    assert stored.returncode == 0, stored.stderr
    (brev.cwd / "site").mkdir()
    return ["/F", folder, "/QuickSync", "./site", "/S", "/Work/Site", "/", "upload"]


@pytest.mark.parametrize("job", ["transfer", "quicksync"])
@pytest.mark.parametrize(
    "switches, trace_shown",
    [
        ([], True),
        (["/NoPrompt"], True),
        (["/Q"], False),
        (["/Q", "/NoPrompt"], False),
    ],
    ids=["plain", "noprompt", "quiet", "quiet-noprompt"],
)
def test_wrong_password_is_told_as_refused(brev, job, switches, trace_shown):
    with Vsftpd() as server:
        result = brev.run("/RetryCount", "0", *switches, *wrong_password_job(brev, server, job))
    stdout = result.stdout.decode("utf-8", "replace")
    stderr = result.stderr.decode("utf-8", "replace")
    assert result.returncode == 0x18, (stdout, stderr)
    assert stderr == REFUSED, stderr
    # The refusal is also in the trace; an input that is no terminal is not asked again.
    assert ("530 Login incorrect." in stdout) == trace_shown, stdout
    assert "Enter Username: " not in stdout, stdout
    if not trace_shown:
        assert stdout == ""
    assert "Result code" not in stdout
    assert WRONG not in stdout + stderr


# The reply as the server gave it (an echoed password masked), and the code says which refusal.
REFUSALS = [
    ("echoing", "530 Login incorrect for password ****.", 0xE0000018),
    ("plain", "530 Authentication failed.", 0xE000000A),
]


@pytest.mark.parametrize("job", ["transfer", "quicksync"])
@pytest.mark.parametrize("mode, reply, code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusal_quotes_the_reply_escaped_and_masked(brev, job, mode, reply, code):
    with PyFtpd(mode, env={"PEER_PASSWORD": "pw"}) as server:
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Q",
                          *wrong_password_job(brev, server, job, "user"))
    assert result.returncode == code & 0xFF
    assert result.stdout == b""
    assert result.stderr.decode() == (f"The server refused the login: {reply}\n"
                                      f"Result code 0x{code:08X}.\n")


def test_quick_sync_keeps_its_report_for_a_connection_that_never_came(brev):
    # Only a refusal is told in the server's words: here no server answered at all.
    closed = types.SimpleNamespace(port=free_port())
    result = brev.run("/RetryCount", "0", "/NoPrompt", "/Q",
                      *wrong_password_job(brev, closed, "quicksync"))
    assert result.returncode == 77
    assert result.stdout == b""
    assert result.stderr.decode() == "Connect failed!\nResult code 0x0000274D.\n"


@pytest.mark.parametrize("quiet", [False, True], ids=["plain", "quiet"])
def test_failing_run_tells_its_error_on_stderr(brev, quiet):
    with Vsftpd() as server:
        result = brev.run("/RetryCount", "0", *(["/Q"] if quiet else []),
                          server.url("missing.txt"), brev.cwd)
    stdout = result.stdout.decode("utf-8", "replace")
    assert result.returncode == 28
    assert result.stderr.decode() == ("File could not be opened by server.\n\n"
                                      "/missing.txt\n\n"
                                      "550 Failed to open file.\n\n"
                                      "The file will not be transferred.\n"
                                      "Result code 0xE000001C.\n")
    # The progress and the trace stay on stdout, and /Q silences them.
    if quiet:
        assert stdout == ""
    else:
        assert "Failed to open remote file...\n" in stdout
        assert "RETR missing.txt\n" in stdout
        assert "File could not be opened by server.\n" not in stdout
        assert "Result code" not in stdout


@pytest.mark.parametrize("quiet", [False, True], ids=["plain", "quiet"])
def test_unknown_session_is_told_on_stderr(brev, quiet):
    result = brev.run(*(["/Q"] if quiet else []), "/S", "/site", "/x", "dir")
    assert result.returncode == 28
    assert result.stdout == b""
    assert result.stderr.decode() == ("'/site' was not found in the session database.\n"
                                      "Result code 0xE000001C.\n")


@pytest.mark.parametrize("quiet", [False, True], ids=["plain", "quiet"])
def test_successful_run_writes_nothing_to_stderr(brev, quiet):
    with Vsftpd() as server:
        (server.anon / "hello.txt").write_bytes(b"hello\n")
        result = brev.run("/RetryCount", "0", *(["/Q"] if quiet else []),
                          server.url("hello.txt"), brev.cwd)
    assert result.returncode == 0, result
    assert (brev.cwd / "hello.txt").read_bytes() == b"hello\n"
    assert result.stderr == b""
    stdout = result.stdout.decode("utf-8", "replace")
    assert (stdout == "") == quiet, stdout
    assert "Result code" not in stdout


# A settings file that brevcmd leaves alone is told on stderr, and the run still succeeds.
@pytest.mark.parametrize("hive, mode, told", [
    (b"\x00\x01binary", 0o600,
     "is not a settings file; it is left unchanged and defaults are used."),
    (b"BREVANT REGISTRY HIVE 1\n", 0o400,
     "is read-only; it is left unchanged and settings of this run are not saved."),
], ids=["not-a-hive", "read-only"])
def test_a_successful_run_tells_on_stderr_a_settings_file_left_alone(brev, hive, mode, told):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_bytes(hive)
    brev.user_hive.chmod(mode)
    with PyFtpd() as server:
        (server.anon / "hello.txt").write_bytes(b"hello\n")
        result = brev.run("/RetryCount", "0", "/Q", server.url("hello.txt"), brev.cwd)
    assert (result.returncode, result.stdout) == (0, b"")
    assert result.stderr.decode() == f"brevcmd: {brev.user_hive} {told}\n"
    assert brev.user_hive.read_bytes() == hive
    assert (brev.cwd / "hello.txt").read_bytes() == b"hello\n"


def test_quiet_run_on_a_terminal_still_asks_and_a_declined_retry_ends_refused(tmp_path):
    from conftest import _brevcmd_path
    from test_prompts import ESC, PtyRun

    with Vsftpd() as server:
        run = PtyRun(tmp_path, "/Q", "/RetryCount", "0",
                     f"ftp://tester@127.0.0.1:{server.port}/x.txt", tmp_path,
                     program=_brevcmd_path())
        # Someone is there to answer: the questions show, even under /Q.
        run.expect(b"Enter Password: ")
        run.type(WRONG.encode() + b"\r")
        run.expect(b"Enter Username: ")
        run.type(ESC)
        output = run.finish()
    assert run.proc.returncode == 0x18, output
    assert output.endswith("\n" + REFUSED), output
    assert "USER tester" not in output and WRONG not in output


@pytest.mark.parametrize("job", ["transfer", "quicksync"])
def test_a_server_that_closes_after_refused_logins_ends_as_a_refused_login(brev, job):
    # pyftpdlib closes the connection with its third refusal; the retries that follow find the
    # same. Two retries are used up right at that close.
    with PyFtpd(env={"PEER_PASSWORD": "pw"}) as server:
        result = brev.run("/RetryCount", "2", "/RetryDelay", "0", "/NoPrompt", "/Q",
                          *wrong_password_job(brev, server, job, "user"))
    assert result.returncode == 0x0A
    assert result.stdout == b""
    assert result.stderr.decode() == ("The server refused the login: 530 Authentication failed. "
                                      "Disconnecting.\nResult code 0xE000000A.\n")


def test_a_connection_lost_after_a_refused_password_never_sends_it_again(brev):
    # pyftpdlib closes the connection with its third refusal. The retries left are for servers
    # that cannot be reached, not for sending a refused password to a new connection.
    with PyFtpd(env={"PEER_PASSWORD": "pw"}) as server:
        result = brev.run("/RetryCount", "5", "/RetryDelay", "0", "/NoPrompt", "/Q",
                          *wrong_password_job(brev, server, "transfer", "user"))
        log = server.log()
    assert result.returncode == 0x0A
    assert result.stderr.decode() == ("The server refused the login: 530 Authentication failed. "
                                      "Disconnecting.\nResult code 0xE000000A.\n")
    assert log.count("<- PASS") == 3, log


# Answers piped in are for the questions asked first: after a refused login nothing more is read
# from a standard input that is no terminal, so a password line is never taken for a user name,
# shown, or sent as one.
@pytest.mark.parametrize("job", ["transfer", "quicksync"])
def test_a_refused_login_reads_no_more_piped_answers(brev, job):
    piped = "s3cret-7Hw"
    with Vsftpd() as server:
        result = brev.run("/RetryCount", "0", *wrong_password_job(brev, server, job),
                          stdin=(piped + "\n").encode())
        log = server.log()
    stdout = result.stdout.decode("utf-8", "replace")
    assert result.returncode == 0x18, stdout
    assert result.stderr.decode() == REFUSED
    assert piped not in stdout + log
    assert "Enter Username: " not in stdout
    assert log.count('"USER ') == 1, log


# A run that needs a password nobody can give says which answer it wanted and why it could not
# be asked, and ends cancelled.
@pytest.mark.parametrize("job", ["transfer", "quicksync"])
@pytest.mark.parametrize("switches, why", [
    ([], "standard input has ended"),
    (["/Q"], "standard input has ended"),
    (["/NoPrompt"], "/NoPrompt was given"),
], ids=["plain", "quiet", "noprompt"])
def test_a_password_that_cannot_be_asked_for_is_named_with_the_reason(brev, job, switches, why):
    with PyFtpd() as server:
        result = brev.run("/RetryCount", "0", *switches,
                          *wrong_password_job(brev, server, job, "user", None))
    assert result.returncode == 21
    assert result.stderr.decode() == (f"A password is needed for user@127.0.0.1 and none can be "
                                      f"asked for: {why}.\nResult code 0xE0000015.\n")


# A walk that fails for want of a folder tells why on stderr in its log line's words: under /Q
# that is all the user sees.
def missing_remote_folder(brev, server, mask):
    return server.url("nosuch/" + mask), brev.cwd


def missing_remote_folder_to_a_server(brev, server, mask):
    return server.url("nosuch/" + mask), server.url("pub/")


def local_folder_under_a_file(brev, server, _):
    (server.anon / "t" / "sub").mkdir(parents=True)
    (server.anon / "t" / "sub" / "f.bin").write_bytes(b"f")
    (brev.cwd / "t").write_bytes(b"a file where the folder goes")
    return server.url("t"), brev.cwd


def destination_below_a_file(brev, server, _):
    (server.anon / "t").mkdir()
    (server.anon / "t" / "f.bin").write_bytes(b"f")
    (brev.cwd / "plain").write_bytes(b"")
    return server.url("t"), brev.cwd / "plain" / "x"


WALK_FAILURES = [
    ("file-in-missing-folder", missing_remote_folder, "a.bin",
     "Skipping transfer: the remote folder '/nosuch/' could not be entered: "
     "550 Failed to change directory."),
    ("mask-in-missing-folder", missing_remote_folder, "*.bin",
     "Skipping transfer: the remote folder '/nosuch/' could not be entered: "
     "550 Failed to change directory."),
    ("server-to-server-file-in-missing-folder", missing_remote_folder_to_a_server, "a.bin",
     "Skipping transfer: the remote folder '/nosuch/' could not be entered: "
     "550 Failed to change directory."),
    ("local-folder-under-a-file", local_folder_under_a_file, None,
     "Skipping transfer: the local folder '{cwd}/t' cannot be made: a file of that name is in "
     "the way."),
    ("destination-below-a-file", destination_below_a_file, None,
     "Terminating transfer on non-existent local destination folder '{cwd}/plain/x'."),
]


@pytest.mark.parametrize("setup, mask, line", [c[1:] for c in WALK_FAILURES],
                         ids=[c[0] for c in WALK_FAILURES])
def test_a_walk_that_fails_for_want_of_a_folder_tells_why_on_stderr(brev, setup, mask, line):
    with Vsftpd() as server:
        source, target = setup(brev, server, mask)
        result = brev.run("/RetryCount", "0", "/Q", source, target)
    assert result.returncode == 28
    assert result.stdout == b""
    assert result.stderr.decode() == (line.format(cwd=brev.cwd) +
                                      "\nResult code 0xE000001C.\n")


def test_a_file_cut_by_ctrl_c_is_told_incomplete_on_stderr(brev):
    with PyFtpd("slow", env={"SLOW_RATE": "20480"}) as server:
        (server.anon / "big.bin").write_bytes(os.urandom(4 * 1024 * 1024))
        partial = brev.cwd / "big.bin"
        result = brev.interrupt("/RetryCount", "0", "/Q", server.url("big.bin;type=i"),
                                brev.cwd, partial=partial)
    assert result.returncode == 0x15
    assert result.stdout == b""
    assert result.stderr.decode() == (f"File transfer aborted: '{partial}' is incomplete.\n"
                                      "Result code 0xE0000015.\n")
