"""Secrets stay secret while brevcmd runs: a password given on the command line leaves the
process's command line (which every local user can read) once it is parsed, and the usage text
names the safer ways; a server's reply reaches the log escaped and without the password it
echoed, whether a transfer or a quick sync logs it or a report quotes it."""

import socket
import subprocess

import pytest

from conftest import _brevcmd_path
from peers import PyFtpd
from test_stored_sessions import sessiondrive

PASSWORD = "pw-Secret-41d7"
PASSPHRASE = "pp-Secret-8e02"


def test_command_line_secrets_are_gone_while_the_run_waits(brev):
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        port = listener.getsockname()[1]
        proc = subprocess.Popen(
            [str(_brevcmd_path()), "/RetryCount", "0", "/NoPrompt", "/P", PASSPHRASE,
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
    assert PASSWORD.encode() not in shown and PASSPHRASE.encode() not in shown, shown
    # The rest stays as it was given.
    assert f"@127.0.0.1:{port}/f\0".encode() in shown and b"\0/P\0" in shown, shown

    usage = brev.run().stderr.decode()
    assert "leave the password out" in usage and "stored session" in usage, usage


def test_the_log_holds_no_terminal_control_and_no_password(brev):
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
