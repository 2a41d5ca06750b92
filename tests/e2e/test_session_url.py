"""Runtime sessions built from FTP URLs (conndrive --url): the session's connection, made
through the protocol table, logs in to pyftpdlib and vsftpd; a wrong password without prompts
ends as refused (0xE000000A), not as cancelled; prompts answer a refused login; no output, log or hive file of
the run holds a password in the clear."""

import os
import subprocess

import pytest

from peers import PyFtpd, Vsftpd
from test_ftp_connection import CONNDRIVE, Run, user_lines


def drive_url(tmp_path, url, *steps, options=(), timeout=60):
    """Runs conndrive on a URL with private hives; returns the run and its stderr."""
    log = tmp_path / "protocol.log"
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANT_USER_HIVE": str(tmp_path / "hives" / "user.reg"),
        "BREVANT_MACHINE_HIVE": str(tmp_path / "hives" / "machine.reg"),
    }
    command = [str(CONNDRIVE), "--log", str(log), *[str(o) for o in options], "--url", url,
               *[str(s) for s in steps]]
    completed = subprocess.run(command, capture_output=True, timeout=timeout, cwd=tmp_path,
                               env=env)
    return Run(completed, log), completed.stderr.decode(errors="replace")


def assert_secret_nowhere(tmp_path, run, stderr, secret):
    """The secret is in no output line, no log line and no file the run left (hives included)."""
    assert secret not in run.stdout
    assert secret not in stderr
    assert secret not in run.log
    for path in tmp_path.rglob("*"):
        if path.is_file():
            assert secret.encode() not in path.read_bytes(), path


def test_url_session_logs_in_to_pyftpdlib(tmp_path):
    with PyFtpd() as server:
        (server.user_dir / "x.txt").write_text("x")
        (server.user_dir / "sub").mkdir()
        run, stderr = drive_url(tmp_path, server.url("sub;type=i", "user", "12345"),
                                "pwd", "list", "-")
    assert "session 127.0.0.1 %d user type 2" % server.port in run.stdout, run.stdout
    assert run.ok("login") == ""
    assert run.ok("pwd") == "/"
    assert run.ok("list") == "2"
    assert run.prompts == []
    assert run.returncode == 0
    assert "4 conndrive version " in run.log
    assert "PASS ****" in run.log
    assert_secret_nowhere(tmp_path, run, stderr, "12345")


def test_url_session_logs_in_anonymously_to_vsftpd(tmp_path):
    with Vsftpd() as server:
        (server.pub / "hello.txt").write_text("hello")
        run, stderr = drive_url(tmp_path, server.url("pub"), "cd", "pub", "list", "-")
    assert "session 127.0.0.1 %d anonymous type -1" % server.port in run.stdout, run.stdout
    assert run.ok("login") == ""
    assert run.ok("list") == "1"
    assert "f 5 hello.txt" in run.lines
    assert run.returncode == 0


@pytest.mark.parametrize("no_prompt", [False, True])
def test_wrong_password_without_answers_ends_refused(tmp_path, no_prompt):
    options = ["--retry", 0, "--retry-delay", 0]
    if no_prompt:
        # /NoPrompt: even an answer at hand is never asked for.
        options += ["--no-prompt", "--prompt", "password=12345"]
    with PyFtpd() as server:
        run, stderr = drive_url(tmp_path, server.url("", "user", "wrong-pw-77"), "pwd",
                                options=options)
        server_log = server.log()
    assert user_lines(server_log) == ["user"]
    assert run.code("login") == "0xE000000A"
    assert run.prompts == ([] if no_prompt else ["user"])
    assert run.returncode == 1
    assert_secret_nowhere(tmp_path, run, stderr, "wrong-pw-77")


def test_refused_login_is_answered_by_the_prompts(tmp_path):
    with PyFtpd() as server:
        run, stderr = drive_url(tmp_path, server.url("", "user", "wrong-pw-77"), "pwd",
                                options=["--retry", 0, "--prompt", "user=user",
                                         "--prompt", "password=12345"])
        server_log = server.log()
    assert run.prompts == ["user", "password"]
    assert run.ok("login") == ""
    assert user_lines(server_log) == ["user", "user"]
    for secret in ("12345", "wrong-pw-77"):
        assert_secret_nowhere(tmp_path, run, stderr, secret)


def test_only_ftp_urls_make_sessions(tmp_path):
    run, _ = drive_url(tmp_path, "sftp://user:pw-secret-1@127.0.0.1/", "pwd")
    assert run.returncode == 2
    assert "url Only ftp:// URLs are supported." in run.stdout
    assert "pw-secret-1" not in run.stdout


def test_missing_password_is_asked_on_the_terminal(tmp_path):
    """A URL without a password: the console asks, echoes stars, and the typed password logs in;
    a CR LF typed inside it ends the answer and cannot reach the server as a second command."""
    from test_prompts import PtyRun

    with PyFtpd() as server:
        run = PtyRun(tmp_path, "--log", tmp_path / "protocol.log", "--console-prompts", "--url",
                     server.url("", "user"), "pwd", program=CONNDRIVE)
        run.expect(b"Enter Password: ")
        run.type(b"12345\r\nNOOP\r")
        output = run.finish()
        server_log = server.log()
    assert run.proc.returncode == 0, output
    assert "*****" in output
    assert "login 0x00000000" in output
    assert "NOOP" not in server_log
    for path in [*tmp_path.rglob("*")]:
        if path.is_file():
            assert b"12345" not in path.read_bytes(), path
    assert "12345" not in output
