"""Secrets stay secret while brevcmd runs: a password given on the command line leaves the
process's command line (which every local user can read) once it is parsed, and the usage text
names the safer ways."""

import socket
import subprocess

from conftest import _brevcmd_path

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

    usage = brev.run().stdout.decode()
    assert "leave the password out" in usage and "stored session" in usage, usage
