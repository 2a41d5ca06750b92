"""Secrets stay secret while brevcmd runs: a password given on the command line leaves the
process's command line (which every local user can read) once it is parsed, and the usage text
names the safer ways; a server's reply reaches the log escaped and without the password it
echoed, whether a transfer or a quick sync logs it or a report quotes it."""

import re
import socket
import subprocess

import pytest

from conftest import _brevcmd_path
from peers import PyFtpd
from test_stored_sessions import sessiondrive

PASSWORD = "pw-Secret-41d7"
PASSPHRASE = "pp-Secret-8e02"


def command_line_while_waiting(brev, *args):
    """The process's command line, read while the run waits for the greeting of a server that
    never sends one; `args` come before the source URL (port filled in) and the destination."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        port = listener.getsockname()[1]
        proc = subprocess.Popen(
            [str(_brevcmd_path()), "/RetryCount", "0", "/NoPrompt", *args,
             f"ftp://user:{PASSWORD}@127.0.0.1:{port}/f", str(brev.cwd)],
            cwd=brev.cwd, env=brev.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        try:
            conn, _ = listener.accept()  # the command line is parsed: it waits for a greeting
            with conn:
                shown = open(f"/proc/{proc.pid}/cmdline", "rb").read()
        finally:
            proc.kill()
            proc.wait()
    return port, shown


def test_command_line_secrets_are_gone_while_the_run_waits(brev):
    port, shown = command_line_while_waiting(brev, "/P", PASSPHRASE)
    assert PASSWORD.encode() not in shown and PASSPHRASE.encode() not in shown, shown
    # The rest stays as it was given.
    assert f"@127.0.0.1:{port}/f\0".encode() in shown and b"\0/P\0" in shown, shown

    usage = brev.run().stderr.decode()
    assert "leave the password out" in usage and "stored session" in usage, usage


# A value may look like the pass-phrase switch: what is wiped and what the log shows follow the
# parser's reading of which word is which value.
@pytest.mark.parametrize("switch", ["/Log", "/F", "/I"])
def test_a_value_that_looks_like_the_pass_phrase_switch_is_not_taken_for_it(brev, switch):
    args = [switch, "-P", "/P", PASSPHRASE]
    if switch == "/Log":
        log = brev.cwd / "-P"
    else:
        log = brev.home / "run.log"
        args = ["/Log", log, *args]
    if switch == "/F":
        (brev.cwd / "-P").mkdir()
    _, shown = command_line_while_waiting(brev, *args)
    assert PASSPHRASE.encode() not in shown, shown
    assert b"\0/P\0" + b"*" * len(PASSPHRASE) + b"\0" in shown, shown
    echo = log.read_text().splitlines()[0]
    assert PASSPHRASE not in echo and " /P **** ftp://" in echo, echo

    log = brev.home / "run.log"
    with PyFtpd("echoing") as server:
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log,
                          server.url("f.bin", "user", PASSWORD), brev.cwd)
    assert result.returncode != 0
    written = log.read_bytes()
    shown = result.stdout + result.stderr
    for name, text in (("log", written), ("console", shown)):
        # The server's reply is there, escaped, and without the password it echoed.
        assert b"welcome \\x1B]0;owned\\x07 \\x1B[2J\\x00 here" in text, (name, text)
        assert b"530 Login incorrect for password ****." in text, (name, text)
        assert PASSWORD.encode() not in text, (name, text)
        assert not any(byte < 0x20 and byte not in b"\t\n" for byte in text), (name, text)


def quick_sync_download(brev, server, log):
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Site", "Host Address=127.0.0.1",
                          f"Host Port={server.port}", "User Name=user", f"Password={PASSWORD}")
    assert stored.returncode == 0, stored.stderr
    (brev.cwd / "site").mkdir()
    return brev.run("/F", folder, "/RetryCount", "0", "/NoPrompt", "/Log", log,
                    "/QuickSync", "./site", "/S", "/Site", "/", "download")


def url_download(brev, server, log):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log,
                    server.url("f.bin", "user", PASSWORD), brev.cwd)


# A server that echoes the password: in the login's refusal (logged), or in the refusal of a
# download (quoted by the report that the download failed).
ECHO_CASES = [
    ("quick-sync-login", "echoing", quick_sync_download, b"530 Login incorrect for password ****."),
    ("quick-sync-report", "echoingretr", quick_sync_download, b"550 No access for password ****."),
    ("download-report", "echoingretr", url_download, b"550 No access for password ****."),
]


@pytest.mark.parametrize("mode, run, masked", [c[1:] for c in ECHO_CASES],
                         ids=[c[0] for c in ECHO_CASES])
def test_an_echoed_password_is_masked_in_log_and_reports(brev, mode, run, masked):
    log = brev.home / "run.log"
    with PyFtpd(mode, env={"PEER_PASSWORD": PASSWORD}) as server:
        (server.user_dir / "f.bin").write_bytes(b"data")
        result = run(brev, server, log)
    assert result.returncode != 0
    for name, text in (("log", log.read_bytes()), ("stdout", result.stdout),
                       ("stderr", result.stderr)):
        assert PASSWORD.encode() not in text, (name, text)
    assert masked in log.read_bytes() and masked in result.stdout + result.stderr, result


# A password holding a %-escaped character, given with one more escape than it needs: the run
# knows it as given, decoded and encoded, and a server may echo any of them.
GIVEN = "s3%23cr%65t"
FORMS = (GIVEN, "s3#cret", "s3%23cret")


def test_an_escaped_password_is_masked_in_every_form_and_never_renamed_onto(brev):
    log = brev.home / "run.log"
    with PyFtpd("echoingforms", env={"PEER_PASSWORD": FORMS[1],
                                     "PEER_ECHO": " ".join(FORMS)}) as server:
        (server.user_dir / "pub").mkdir()
        (server.user_dir / "pub" / "old.txt").write_bytes(b"content")
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, "/Rename",
                          server.url("pub/old.txt", "user", GIVEN),
                          server.url("pub/new.txt", "user", GIVEN))
        heard = server.log()
        renamed = (server.user_dir / "pub" / "new.txt").read_bytes()
    assert result.returncode == 0, result
    # The new name is the place the second URL names, without its login.
    assert renamed == b"content"
    assert "<- RNTO new.txt" in heard, heard
    written = log.read_bytes()
    for name, text in (("log", written), ("stdout", result.stdout), ("stderr", result.stderr),
                       ("server", heard.encode())):
        for form in FORMS:
            assert form.encode() not in text, (name, form, text)
    assert b"230-You sent **** **** ****." in written, written
    assert b"230-You sent **** **** ****." in result.stdout, result.stdout


def test_an_escaped_password_echoed_in_a_refusal_is_masked_in_the_report(brev):
    log = brev.home / "run.log"
    with PyFtpd("echoingforms", env={"PEER_PASSWORD": FORMS[1],
                                     "PEER_ECHO": " ".join(FORMS)}) as server:
        (server.user_dir / "f.bin").write_bytes(b"data")
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log,
                          server.url("f.bin", "user", GIVEN), brev.cwd)
    assert result.returncode != 0, result
    for name, text in (("log", log.read_bytes()), ("stdout", result.stdout),
                       ("stderr", result.stderr)):
        for form in FORMS:
            assert form.encode() not in text, (name, form, text)
    assert b"550 No access; you sent **** **** ****." in result.stderr, result.stderr


# A password is masked where it stands as one (PASS, the URL's password field, a word of a
# reply), never inside a word or a name: the trace names the files that are there.
@pytest.mark.parametrize("password", ["in", "txt", "pub"])
def test_a_password_is_not_masked_inside_words_and_names(brev, password):
    log = brev.home / "run.log"
    with PyFtpd(env={"PEER_PASSWORD": password}) as server:
        (server.user_dir / "pub").mkdir()
        (server.user_dir / "pub" / "info.txt").write_bytes(b"data")
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log,
                          server.url("pub/info.txt", "user", password), brev.cwd)
    assert result.returncode == 0, result
    assert (brev.cwd / "info.txt").read_bytes() == b"data"
    for name, text in (("log", log.read_text()), ("stdout", result.stdout.decode())):
        assert "230 Login successful." in text, (name, text)
        assert "/pub/info.txt" in text and "Session 00001 established for transfer from " \
            f"ftp://user:****@127.0.0.1:{server.port}/pub/info.txt" in text, (name, text)
        # The only masks: the password field of the URL and the PASS command.
        masked = re.findall(r"(.{0,5})\*\*\*\*", text)
        assert masked and all(m in ("user:", "PASS ") for m in masked), (name, masked, text)


# A URL written where a word of the command line is quoted (an option's value, a session path,
# a switch, a log file) is quoted with its password masked, on stderr and in the log.
SECRET_URL = "ftp://alice:TopSecret9@127.0.0.1:1/a.txt"
SHOWN_URL = "ftp://alice:****@127.0.0.1:1/a.txt"
QUOTED_WORDS = [
    (["/Overwrite", SECRET_URL, "dest/"], 1, f"Invalid value for /Overwrite: {SHOWN_URL}"),
    (["/DefaultType", SECRET_URL, "dest/"], 1, f"Invalid value for /DefaultType: {SHOWN_URL}"),
    (["/RetryCount", SECRET_URL, "dest/"], 1, f"Invalid value for /RetryCount: {SHOWN_URL}"),
    (["/RetryDelay", SECRET_URL, "dest/"], 1, f"Invalid value for /RetryDelay: {SHOWN_URL}"),
    (["/S", SECRET_URL], 1, f"Missing remote path after /S /{SHOWN_URL}"),
    (["/S", SECRET_URL, "/a.txt"], 1, f"Missing destination after /S /{SHOWN_URL} /a.txt"),
    (["-" + SECRET_URL, "dest/"], 1, f"Unknown option: -{SHOWN_URL}"),
    (["/Log", SECRET_URL, "/tmp/a", "ftp://127.0.0.1:1/"], 1,
     f"Unable to open log file: {SHOWN_URL}"),
    (["/RetryCount", "0", "/S", SECRET_URL, "/a.txt", "dest/"], 28,
     f"'/{SHOWN_URL}' was not found in the session database."),
]


@pytest.mark.parametrize("args, status, line", QUOTED_WORDS,
                         ids=[" ".join(c[0][:2]) + f" ({len(c[0])})" for c in QUOTED_WORDS])
def test_a_url_quoted_from_the_command_line_is_shown_without_its_password(brev, args, status,
                                                                          line):
    log = brev.home / "run.log"
    result = brev.run("/Log", log, *args) if args[0] != "/Log" else brev.run(*args)
    assert result.returncode == status
    assert result.stderr.decode().splitlines()[0] == line
    assert b"TopSecret9" not in result.stdout + result.stderr
    if status != 1:
        logged = log.read_text()
        assert line + "\n" in logged and "TopSecret9" not in logged, logged
