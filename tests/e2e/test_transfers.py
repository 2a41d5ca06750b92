"""Transfers between the local disk and one server: files and trees byte for byte on three
servers in both data connection modes, ASCII line ends, the overwrite rules, a refused download,
a hostile listing, the log file and quiet mode."""

import hashlib
import os
import pathlib
import socket
import urllib.parse

import pytest

from peers import SERVERS, PyFtpd, Vsftpd

GLOBAL = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
PASSIVE, ACTIVE = 2, 1

TREE = {
    "top file.bin": os.urandom(70000),
    "sub dir/ünïcødé €.dat": "grüße\n".encode() * 50,
    "sub dir/deeper é/ß.dat": os.urandom(3000),
    "sub dir/deeper é/empty": b"",
    "sub dir/deeper é/one": b"1",
}


def configure(brev, mode=PASSIVE):
    # A short timeout turns a stalled transfer into a failure instead of a three-minute wait.
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              f'"Data Connection Type"=dword:{mode:08x}\n'
                              '"Timeout"=dword:0000000a\n')


def run(brev, *args, **kw):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", *args, **kw)


def text(result):
    return result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")


def quote(path):
    # A '*' stays bare: escaped, it would name a file called "*" instead of making a mask.
    return urllib.parse.quote(path, safe="/*")


def digests(root: pathlib.Path):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in root.rglob("*") if p.is_file()}


def write_tree(root: pathlib.Path):
    for name, data in TREE.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


MATRIX = [pytest.mark.parametrize("mode", [PASSIVE, ACTIVE], ids=["passive", "active"]),
          pytest.mark.parametrize("kind", ["file", "tree"]),
          pytest.mark.parametrize("server_name", list(SERVERS))]


def matrix(test):
    for mark in MATRIX:
        test = mark(test)
    return test


@matrix
def test_upload_is_byte_equal(brev, server_name, kind, mode):
    configure(brev, mode)
    source = brev.cwd / "up"
    if kind == "file":
        source.mkdir()
        (source / "ä b.bin").write_bytes(TREE["top file.bin"])
    else:
        write_tree(source / "tree ü")
    with SERVERS[server_name]() as server:
        if kind == "file":
            result = run(brev, source / "ä b.bin", server.url("pub/;type=i"))
        else:
            result = run(brev, source / "tree ü", server.url("pub/"))
        assert result.returncode == 0, text(result)
        assert digests(server.pub) == digests(source), text(result)


@matrix
def test_download_is_byte_equal(brev, server_name, kind, mode):
    configure(brev, mode)
    target = brev.cwd / "down"
    target.mkdir()
    with SERVERS[server_name]() as server:
        remote = server.anon / "dl dir"
        if kind == "file":
            remote.mkdir()
            (remote / "ä b.bin").write_bytes(TREE["top file.bin"])
            source = server.url(quote("dl dir/ä b.bin") + ";type=i")
        else:
            write_tree(remote / "tree ü")
            source = server.url(quote("dl dir/tree ü") + "/")
        result = run(brev, source, target)
        assert result.returncode == 0, text(result)
        assert digests(target) == digests(remote), text(result)


def test_a_passive_port_left_in_time_wait_fails_no_test_vsftpd(brev):
    # Any connection may get a port as its source port and leave it in TIME_WAIT for a minute (a
    # benchmark or another suite running alongside): a test server whose passive port that is
    # would fail every PASV and end the session.
    configure(brev)
    data = os.urandom(70000)
    with Vsftpd() as server:
        (server.pub / "f.bin").write_bytes(data)
        with socket.socket() as listener, socket.socket() as client:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            client.bind(("127.0.0.1", server.passive[0]))
            client.connect(listener.getsockname())
            accepted = listener.accept()[0]
            client.close()  # closing first, the client's end stays in TIME_WAIT
            accepted.close()
        result = run(brev, server.url("pub/f.bin"), brev.cwd)
        assert result.returncode == 0, text(result)
        assert (brev.cwd / "f.bin").read_bytes() == data


def test_ascii_mode_converts_line_ends_both_ways(brev):
    # vsftpd stores and sends ASCII data as it is on the wire, so its files show the wire form.
    configure(brev)
    with Vsftpd() as server:
        (brev.cwd / "unix.txt").write_bytes(b"one\ntwo\n\nlast")
        up = run(brev, brev.cwd / "unix.txt", server.url("pub/;type=a"))
        assert up.returncode == 0, text(up)
        assert (server.pub / "unix.txt").read_bytes() == b"one\r\ntwo\r\n\r\nlast"

        (server.anon / "dos.txt").write_bytes(b"alpha\r\nbeta\r\n")
        (brev.cwd / "got").mkdir()
        down = run(brev, server.url("dos.txt;type=a"), brev.cwd / "got")
        assert down.returncode == 0, text(down)
        assert (brev.cwd / "got" / "dos.txt").read_bytes() == b"alpha\nbeta\n"


OLD, NEW = b"local old contents", b"remote contents, longer"
T_EARLY, T_LATE = 1_000_000_000, 1_600_000_000


@pytest.mark.parametrize("action,local_time,remote_time,expected", [
    ("always", T_LATE, T_EARLY, NEW),
    ("never", T_EARLY, T_LATE, OLD),
    ("older", T_EARLY, T_LATE, NEW),
    ("older", T_LATE, T_EARLY, OLD),
])
def test_overwrite_rules_on_an_existing_local_file(brev, action, local_time, remote_time,
                                                    expected):
    configure(brev)
    with PyFtpd() as server:
        remote = server.anon / "f.bin"
        remote.write_bytes(NEW)
        os.utime(remote, (remote_time, remote_time))
        local = brev.cwd / "f.bin"
        local.write_bytes(OLD)
        os.utime(local, (local_time, local_time))
        result = run(brev, "/Overwrite", action, server.url("f.bin;type=i"), brev.cwd)
    assert local.read_bytes() == expected, text(result)


def test_refused_download_keeps_the_local_file(brev):
    configure(brev)
    with PyFtpd("retr550") as server:
        (server.anon / "f.bin").write_bytes(NEW)
        local = brev.cwd / "f.bin"
        local.write_bytes(OLD)
        result = run(brev, "/Overwrite", "always", server.url("f.bin;type=i"), brev.cwd)
    assert result.returncode != 0, text(result)
    assert local.read_bytes() == OLD, text(result)


def snapshot(root: pathlib.Path, skip):
    return {p for p in root.rglob("*") if not any(p.is_relative_to(s) for s in skip)}


def test_hostile_listing_stays_in_the_target_and_prints_no_escape(brev):
    configure(brev)
    target = brev.cwd / "target"
    target.mkdir()
    skip = [target, brev.home / "hives", brev.home / "config", brev.home / "data",
            brev.home / "cache", brev.home / "tmp"]
    before = snapshot(brev.home, skip)
    with PyFtpd("hostile") as server:
        (server.anon / "d").mkdir()
        result = run(brev, server.url("d/"), target)
    assert snapshot(brev.home, skip) == before, text(result)
    for p in target.rglob("*"):
        assert p.resolve().is_relative_to(target.resolve()), p
    assert b"\x1b" not in result.stdout + result.stderr


SECRET = "s3cr-Et_pw9"


def test_log_file_holds_the_trace_and_no_password(brev):
    configure(brev)
    with PyFtpd(env={"PEER_PASSWORD": SECRET}) as server:
        (server.user_dir / "f.bin").write_bytes(NEW)
        log = brev.home / "trace.log"
        result = run(brev, "/Log", log, server.url("f.bin;type=i", "user", SECRET), brev.cwd)
    assert result.returncode == 0, text(result)
    assert (brev.cwd / "f.bin").read_bytes() == NEW
    trace = log.read_text(errors="replace")
    assert "USER user" in trace and "RETR f.bin" in trace and "226 " in trace
    assert SECRET not in trace
    assert SECRET.encode() not in result.stdout + result.stderr


def test_quiet_prints_nothing(brev):
    configure(brev)
    with PyFtpd() as server:
        (server.anon / "f.bin").write_bytes(NEW)
        result = run(brev, "/Q", server.url("f.bin;type=i"), brev.cwd)
    assert result.returncode == 0
    assert result.stdout == b""
    assert (brev.cwd / "f.bin").read_bytes() == NEW
