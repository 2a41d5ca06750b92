"""The FTP engine against real servers (pyftpdlib, vsftpd, proftpd), passive and active, through
the ftpdrive driver: logins, listings, transfers of 0-byte, small and 64 MiB files, SIZE, resume,
directory and file operations, abort, the PASV fallback, and the engine's safety rules."""

import hashlib
import os
import pathlib
import socket
import subprocess
import threading
import time

import pytest

from peers import REPO, PyFtpd, Proftpd, Vsftpd

FTPDRIVE = pathlib.Path(os.environ.get("FTPDRIVE", REPO / "build" / "tools" / "ftpdrive" / "ftpdrive"))
BIG = 64 * 1024 * 1024
SERVERS = {"pyftpdlib": PyFtpd, "vsftpd": Vsftpd, "proftpd": Proftpd}
MODES = ["passive", "active"]


class Run:
    """One ftpdrive run: the result line of each step, the listing lines, the protocol log."""

    def __init__(self, completed, log_path):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode(errors="replace")
        self.results = []
        self.lines = []
        for line in self.stdout.splitlines():
            if line.startswith("  | "):
                self.lines.append(line[4:])
            elif line:
                verb, _, rest = line.partition(" ")
                code, _, detail = rest.partition(" ")
                self.results.append((verb, code, detail))
        self.log = log_path.read_text(errors="replace") if log_path.exists() else ""

    def result(self, verb, index=0):
        found = [r for r in self.results if r[0] == verb]
        assert len(found) > index, f"no result {index} for {verb}:\n{self.stdout}\n{self.log}"
        return found[index]

    def ok(self, verb, index=0):
        verb_, code, detail = self.result(verb, index)
        assert code == "0x00000000", f"{verb} failed with {code}:\n{self.stdout}\n{self.log}"
        return detail


def drive(tmp_path, server, *steps, active=False, timeout=20, options=()):
    log = tmp_path / "protocol.log"
    command = [str(FTPDRIVE), "--log", str(log), "--timeout", str(timeout), *options]
    if active:
        command.append("--active")
    command += ["127.0.0.1", str(server.port), *[str(s) for s in steps]]
    completed = subprocess.run(command, capture_output=True, timeout=120, cwd=tmp_path)
    return Run(completed, log)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    base = tmp_path_factory.mktemp("sources")
    (base / "empty.bin").write_bytes(b"")
    (base / "small.bin").write_bytes(os.urandom(1000) + b"\r\n\n\r\x00\xff")
    with open(base / "big.bin", "wb") as f:
        for _ in range(BIG // (1 << 20)):
            f.write(os.urandom(1 << 20))
    return base


@pytest.fixture(params=list(SERVERS), scope="module")
def server(request):
    with SERVERS[request.param]() as s:
        yield s


@pytest.mark.parametrize("mode", MODES)
def test_round_trip_of_files(tmp_path, server, mode, files):
    active = mode == "active"
    names = ["empty.bin", "small.bin", "big.bin"]
    steps = []
    for name in names:
        steps += ["put", files / name, f"pub/{mode}-{name}"]
    for name in names:
        steps += ["size", f"pub/{mode}-{name}"]
    for name in names:
        steps += ["get", f"pub/{mode}-{name}", tmp_path / f"back-{name}", 0]
    steps += ["list", "pub"]
    run = drive(tmp_path, server, *steps, active=active)
    assert run.ok("login") == ""
    for i, name in enumerate(names):
        size = (files / name).stat().st_size
        assert run.ok("put", i) == str(size)
        assert run.ok("size", i) == str(size)
        assert run.ok("get", i) == str(size)
        assert digest(server.pub / f"{mode}-{name}") == digest(files / name)
        assert digest(tmp_path / f"back-{name}") == digest(files / name)
    run.ok("list")
    for name in names:
        assert any(line.endswith(f"{mode}-{name}") for line in run.lines), run.lines
    assert run.returncode == 0
    if active:
        # The data address is the control connection's own, loopback included.
        assert "PORT 127,0,0,1," in run.log
        assert "\n2 PASV" not in run.log
    else:
        assert "\n2 PORT" not in run.log


@pytest.mark.parametrize("mode", MODES)
def test_resume_of_a_download(tmp_path, server, mode):
    content = os.urandom(300_000)
    (server.anon / f"resume-{mode}.bin").write_bytes(content)
    local = tmp_path / "partial.bin"
    local.write_bytes(content[:123_457])
    run = drive(tmp_path, server, "get", f"resume-{mode}.bin", local, 123_457,
                "get", f"resume-{mode}.bin", tmp_path / "whole.bin", 0, active=mode == "active")
    assert run.ok("get", 0) == str(len(content) - 123_457)
    assert local.read_bytes() == content
    # The offset was sent once; the next download starts at 0.
    assert run.log.count("REST 123457") == 1
    assert run.log.count("REST") == 1
    assert (tmp_path / "whole.bin").read_bytes() == content


@pytest.mark.parametrize("mode", MODES)
def test_directory_and_file_operations(tmp_path, server, mode, files):
    d = f"pub/dir {mode}"  # a blank in the name goes to the server as it stands
    run = drive(tmp_path, server,
                "mkd", d,
                "put", files / "small.bin", f"{d}/a.bin",
                "rename", f"{d}/a.bin", f"{d}/b.bin",
                "list", d,
                "dele", f"{d}/b.bin",
                "rmd", d,
                "size", f"pub/missing-{mode}",
                "cwd", "pub", "pwd",
                active=mode == "active")
    for verb in ("mkd", "put", "rename", "list", "dele", "rmd", "cwd"):
        run.ok(verb)
    assert run.ok("pwd") == "/pub"
    assert any(line.endswith("b.bin") for line in run.lines)
    assert not (server.pub / f"dir {mode}").exists()
    assert run.result("size")[1] == "0xE0000550"
    assert f"LIST pub/dir {mode}\n" in run.log  # no options, no "?" for blanks


@pytest.mark.parametrize("mode", MODES)
def test_abort_during_a_throttled_download(tmp_path, mode):
    with PyFtpd("slow", env={"SLOW_RATE": "65536"}) as s:
        (s.anon / "slow.bin").write_bytes(os.urandom(2_000_000))
        run = drive(tmp_path, s, "abortget", "slow.bin", tmp_path / "slow.out", 20_000,
                    "noop", active=mode == "active")
    verb, code, detail = run.result("abortget")
    transfer_done, received = detail.split()
    assert code == "0x00000000", run.stdout + run.log
    assert transfer_done == "0xE0000426"
    assert 20_000 <= int(received) < 2_000_000
    assert "ABOR" in run.log
    # The connection is still usable afterwards.
    run.ok("noop")


@pytest.mark.parametrize("mode", MODES)
def test_download_whose_data_connection_is_reset_fails(tmp_path, mode):
    # The server resets the data connection part-way, then says 226: the file is not whole.
    size = 8 * 1024 * 1024
    cut = 3 * 1024 * 1024
    content = os.urandom(size)
    with PyFtpd("reset", env={"RESET_AFTER": str(cut)}) as s:
        (s.anon / "cut.bin").write_bytes(content)
        run = drive(tmp_path, s, "get", "cut.bin", tmp_path / "cut.out", 0, "noop",
                    active=mode == "active")
        server_log = s.log()
    assert "226 Transfer complete" in server_log
    verb, code, received = run.result("get")
    assert code != "0x00000000", run.stdout + run.log
    # Every byte the server sent before the reset arrived, and nothing else.
    assert f"reset after {cut} bytes, 0 unacknowledged" in server_log
    assert int(received) == cut, run.stdout + run.log
    assert (tmp_path / "cut.out").read_bytes() == content[:cut]
    assert run.returncode != 0
    assert "closed with error code 10054" in run.log
    run.ok("noop")  # the control connection is fine


def test_refused_pasv_falls_back_to_port(tmp_path, files):
    with PyFtpd("pasv502") as s:
        run = drive(tmp_path, s, "put", files / "small.bin", "pub/s.bin", "list", "pub",
                    "get", "pub/s.bin", tmp_path / "s.out", 0)
        assert digest(s.pub / "s.bin") == digest(files / "small.bin")
    run.ok("put")
    run.ok("list")
    run.ok("get")
    assert digest(tmp_path / "s.out") == digest(files / "small.bin")
    # One refusal, then the way that worked is kept.
    assert run.log.count("\n2 PASV\n") == 1
    assert run.log.count("\n2 PORT 127,0,0,1,") == 3


def test_passive_address_is_not_trusted(tmp_path):
    with PyFtpd("pasvlie") as s:
        (s.anon / "f.txt").write_bytes(b"data\n")
        run = drive(tmp_path, s, "get", "f.txt", tmp_path / "f.out", 0)
    run.ok("get")
    assert (tmp_path / "f.out").read_bytes() == b"data\n"
    assert "(10,255,255,1," in run.log
    assert "Passive address 10.255.255.1 ignored; connecting to 127.0.0.1" in run.log


def test_listing_errors_and_last_line(tmp_path):
    with PyFtpd("nolf") as s:
        run = drive(tmp_path, s, "list", "-")
    assert run.ok("list") == "2"
    assert run.lines == ["first line", "last line without end"]
    with PyFtpd() as s:
        run = drive(tmp_path, s, "list", "no-such-dir", "list", "-")
    assert run.result("list", 0)[1] == "0xE0000550"
    run.ok("list", 1)


def test_sleep_step_waits_and_keeps_the_connection(tmp_path):
    with PyFtpd() as s:
        started = time.monotonic()
        run = drive(tmp_path, s, "noop", "sleep", 300, "noop", "sleep", "soon")
        elapsed = time.monotonic() - started
    run.ok("noop", 0)
    run.ok("sleep", 0)
    run.ok("noop", 1)
    assert run.result("sleep", 1)[1] == "0xE1040001"  # not a number of milliseconds
    assert elapsed >= 0.3


def test_refused_greeting(tmp_path):
    with PyFtpd("greeting421") as s:
        run = drive(tmp_path, s)
    assert run.result("greeting")[1] == "0xE0000421"
    assert run.returncode != 0


def test_silent_server_times_out(tmp_path):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    accepted = []
    thread = threading.Thread(target=lambda: accepted.append(listener.accept()), daemon=True)
    thread.start()

    class Silent:
        port = listener.getsockname()[1]

    try:
        run = drive(tmp_path, Silent, "noop", timeout=2)
    finally:
        listener.close()
        for connection, _ in accepted:
            connection.close()
    assert run.result("greeting")[1] == "0xE0000016"
    assert "No reply from the server within 2 seconds" in run.log


def test_command_injection_is_refused(tmp_path):
    with PyFtpd() as s:
        (s.pub / "victim").write_bytes(b"x")
        run = drive(tmp_path, s, "cwd", "pub\r\nDELE victim", "raw", "NOOP\nDELE pub/victim", "noop")
        assert (s.pub / "victim").exists()
    assert run.result("cwd")[1] == "0xE1040001"
    assert run.result("raw")[1] == "0xE1040001"
    run.ok("noop")
    assert "DELE" not in run.log


@pytest.mark.parametrize("option, reason", [
    (("--listing-bytes", "2000000"), "it is longer than 2000000 bytes"),
    (("--listing-lines", "20000"), "it holds more than 20000 lines"),
], ids=["bytes", "lines"])
def test_an_endless_listing_fails_at_its_bound(tmp_path, option, reason):
    # The bounds are small here; brevcmd's own are 64 MiB and 1 Mi lines.
    with PyFtpd("endless") as server:
        started = time.monotonic()
        run = drive(tmp_path, server, "list", "-", "noop", options=option)
        elapsed = time.monotonic() - started
    assert run.result("list")[1] == "0xE0000001", run.stdout
    assert f"Listing stopped: {reason}." in run.log
    # The log holds the lines up to the bound, and the connection goes on.
    assert len(run.log) < 4_000_000
    run.ok("noop")
    assert elapsed < 15
