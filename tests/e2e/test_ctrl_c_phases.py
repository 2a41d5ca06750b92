"""The first Ctrl-C ends whatever the run is doing, not only a transfer's data: a name lookup, a
connect that gets no answer, a login whose password the server does not answer, the wait before
a new try, a listing, a delete, and /QuickSync's login. Each run is stopped once it has reached
its phase (a line it printed, or a command the relay in front of the server saw), never after a
guessed time; it ends cancelled (status 21) at once."""

import os
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import _brevcmd_path, _default_end_signals
from fault_proxy import Fault, FaultProxy
from peers import PureFtpd, Vsftpd, free_port
from test_stored_sessions import sessiondrive
from test_transfers import configure

# From the signal to the end of the process: the run ends at once (under half a second here),
# well within this bound, which leaves room for a loaded machine and stays far below the 10-second
# Timeout and retry delay that any phase not hearing the signal would wait out.
PROMPT_END = 5.0


class Run:
    """brevcmd in the background, its stdout read line by line; `wrap`, when given, is a command
    that ends by executing it (so the signals reach brevcmd itself)."""

    def __init__(self, brev, args, wrap=()):
        self.proc = subprocess.Popen([*wrap, str(_brevcmd_path()), *[str(a) for a in args]],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=brev.cwd, env=brev.env, preexec_fn=_default_end_signals)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.decode("utf-8", "replace"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end
            self.changed.notify_all()

    def wait_for_line(self, text):
        with self.changed:
            found = self.changed.wait_for(
                lambda: None in self.lines or any(text in line for line in self.lines if line),
                timeout=30)
        assert found and None not in self.lines, "".join(l for l in self.lines if l)

    def interrupt(self):
        """Sends Ctrl-C; the seconds until brevcmd ended, its status and its stderr."""
        self.proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            _, stderr = self.proc.communicate(timeout=60)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        return time.monotonic() - sent, self.proc.returncode, stderr.decode("utf-8", "replace")

    def stdout(self):
        return "".join(line for line in self.lines if line)


def wait_for_command(proxy, run, verb, count=1):
    """Waits until the relay has seen `count` commands `verb` (the run reached its phase)."""
    deadline = time.monotonic() + 30
    while len(proxy.sent(verb)) < count and time.monotonic() < deadline:
        time.sleep(0.02)
    assert len(proxy.sent(verb)) == count, run.stdout()


def assert_cancelled_at_once(run):
    took, status, stderr = run.interrupt()
    out = run.stdout() + stderr
    assert status == 21, out
    assert stderr.rstrip("\n").splitlines()[-1] == "Result code 0xE0000015.", out
    assert took < PROMPT_END, (took, out)
    return out


def silent_name_server():
    """A UDP socket on port 53 of a loopback address of its own, which hears queries and never
    answers them."""
    for last in range(2, 250):
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            server.bind((f"127.53.{os.getpid() % 250}.{last}", 53))
            return server
        except OSError:
            server.close()
    raise RuntimeError("no loopback address has port 53 free")


def test_ctrl_c_during_the_name_lookup(brev):
    # brevcmd runs in a mount namespace of its own whose resolv.conf names a server that never
    # answers: the lookup waits.
    with silent_name_server() as dns:
        conf = brev.home / "resolv.conf"
        conf.write_text(f"nameserver {dns.getsockname()[0]}\noptions timeout:30 attempts:1\n")
        wrap = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                f'mount --bind "{conf}" /etc/resolv.conf && exec "$0" "$@"']
        run = Run(brev, ["/RetryCount", "0", "ftp://nosuch.invalid/x", brev.cwd], wrap=wrap)
        dns.settimeout(30)
        query, _ = dns.recvfrom(512)
        assert b"nosuch" in query
        out = assert_cancelled_at_once(run)
    assert "(11001)" not in out and "(11002)" not in out, out


def test_ctrl_c_during_a_connect_that_gets_no_answer(brev):
    # A listener whose queue of connections is full drops the next connect's SYN: that connect
    # waits, unanswered.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    queued = []
    try:
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            queued.append(s)
        run = Run(brev, ["/RetryCount", "0", f"ftp://127.0.0.1:{port}/x", brev.cwd])
        run.wait_for_line("Connecting to 127.0.0.1 ...")
        out = assert_cancelled_at_once(run)
    finally:
        for s in queued:
            s.close()
        listener.close()
    assert "Connection to 127.0.0.1 established." not in out, out


def test_ctrl_c_while_the_server_has_not_answered_the_password(brev):
    configure(brev)
    with PureFtpd(login=True) as server:
        (server.pub / "f.bin").write_bytes(b"x" * 1000)
        with FaultProxy(server.port, Fault("PASS", "mute")) as proxy:
            run = Run(brev, ["/RetryCount", "0", proxy.url("pub/f.bin", "user", "12345"),
                             brev.cwd])
            wait_for_command(proxy, run, "PASS")
            out = assert_cancelled_at_once(run)
            assert proxy.commands[-1].startswith("PASS") or proxy.commands[-1] == "QUIT", out
    assert not (brev.cwd / "f.bin").exists(), out


def test_ctrl_c_in_the_wait_before_a_new_try(brev):
    port = free_port()  # nothing listens there
    run = Run(brev, ["/RetryCount", "5", "/RetryDelay", "10", f"ftp://127.0.0.1:{port}/x",
                     brev.cwd])
    run.wait_for_line("Waiting to retry connection...")
    assert_cancelled_at_once(run)


def test_ctrl_c_while_a_listing_is_unanswered(brev):
    configure(brev)
    with Vsftpd() as server:
        (server.anon / "tree").mkdir()
        (server.anon / "tree" / "f.bin").write_bytes(b"x" * 1000)
        with FaultProxy(server.port, Fault("LIST", "mute")) as proxy:
            run = Run(brev, ["/RetryCount", "0", proxy.url("tree/"), brev.cwd])
            wait_for_command(proxy, run, "LIST")
            assert_cancelled_at_once(run)
    assert not (brev.cwd / "tree" / "f.bin").exists()


# A delete is stopped as well: what went before stays deleted, the rest stays.
def test_ctrl_c_during_a_delete(brev):
    configure(brev)
    with Vsftpd() as server:
        tree = server.pub / "old"
        tree.mkdir()
        for name in ("a.txt", "b.txt", "c.txt"):
            (tree / name).write_bytes(b"x")
        tree.chmod(0o777)
        # The first DELE asks whether "old" is a file; the third is never answered.
        with FaultProxy(server.port, Fault("DELE", "mute", skip=2)) as proxy:
            run = Run(brev, ["/RetryCount", "0", "/Delete", proxy.url("pub/old")])
            wait_for_command(proxy, run, "DELE", 3)
            out = assert_cancelled_at_once(run)
        assert len(list(tree.iterdir())) == 2, out
        assert "RMD" not in " ".join(proxy.commands), out


def test_ctrl_c_during_a_quick_sync_login(brev):
    configure(brev)
    (brev.cwd / "site").mkdir()
    (brev.cwd / "site" / "f.bin").write_bytes(b"x" * 1000)
    with PureFtpd(login=True) as server:
        with FaultProxy(server.port, Fault("PASS", "mute")) as proxy:
            folder = brev.home / "conf"
            folder.mkdir()
            stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                                  f"Host Port={proxy.port}", "User Name=user",
                                  "Password=12345")
            assert stored.returncode == 0, stored.stderr
            run = Run(brev, ["/F", folder, "/NoPrompt", "/RetryCount", "0", "/QuickSync",
                             "./site", "/S", "/Work/Site", "/pub", "upload"])
            wait_for_command(proxy, run, "PASS")
            out = assert_cancelled_at_once(run)
        assert not (server.pub / "f.bin").exists(), out


# A transfer whose session was lost logs in again, and the server does not answer that login.
def test_ctrl_c_while_a_transfer_logs_in_again(brev):
    configure(brev)
    with Vsftpd() as server:
        (server.anon / "f.bin").write_bytes(b"x" * 100_000)
        with FaultProxy(server.port, Fault("RETR", "close"),
                        Fault("USER", "mute", skip=1)) as proxy:
            run = Run(brev, ["/RetryCount", "5", "/RetryDelay", "10", proxy.url("f.bin"),
                             brev.cwd])
            wait_for_command(proxy, run, "USER", 2)
            assert_cancelled_at_once(run)
