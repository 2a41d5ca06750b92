"""The control connection is a Telnet connection. A name holding byte 0xFF (Telnet's IAC) reaches
proftpd, which reads Telnet commands out of what it receives, as that very name: never as a
shorter one that names an unrelated file (`\\xff\\xfe.bin` read as `bin`, `ab\\xff\\xfexcd` as
`abcd`), also where the path comes back in a PWD reply. A server whose replies carry Telnet
negotiation and doubled IAC bytes is understood instead of waited on."""

import os
import pathlib
import urllib.parse

import pytest

from peers import Proftpd, PyFtpd
from test_transfers import configure, run, text

IAC_NAME = b"\xff\xfe"  # IAC DONT: a Telnet reader takes it and the byte after it away


def fs(path: pathlib.Path, name: bytes) -> pathlib.Path:
    return path / os.fsdecode(name)


def url_quote(name: bytes) -> str:
    return urllib.parse.quote(name, safe="/")


def writable(path: pathlib.Path, data: bytes):
    path.write_bytes(data)
    path.chmod(0o666)


def upload(brev, server):
    name = IAC_NAME + b".bin"
    writable(server.pub / "bin", b"unrelated")
    (brev.cwd / "up").mkdir()
    fs(brev.cwd / "up", name).write_bytes(b"uploaded")
    result = run(brev, fs(brev.cwd / "up", name), server.url("pub/"))
    return result, {fs(server.pub, name): b"uploaded", server.pub / "bin": b"unrelated"}


def delete(brev, server):
    name = b"ab" + IAC_NAME + b"xcd"
    writable(server.pub / "abcd", b"unrelated")
    writable(fs(server.pub, name), b"to delete")
    result = run(brev, "/Delete", server.url("pub/" + url_quote(name)))
    return result, {fs(server.pub, name): None, server.pub / "abcd": b"unrelated"}


def download(brev, server):
    # The transfer names the file by the folder that PWD reports, which proftpd sends raw.
    folder = b"d" + IAC_NAME + b"x"
    fs(server.pub, folder).mkdir()
    (fs(server.pub, folder) / "file.txt").write_bytes(b"asked for")
    (server.pub / "d").mkdir()
    (server.pub / "d" / "file.txt").write_bytes(b"unrelated")
    result = run(brev, server.url("pub/" + url_quote(folder) + "/file.txt"), brev.cwd)
    return result, {brev.cwd / "file.txt": b"asked for"}


@pytest.mark.parametrize("operation", [upload, delete, download], ids=lambda f: f.__name__)
def test_a_name_holding_iac_names_that_file_on_proftpd(brev, operation):
    configure(brev)
    with Proftpd() as server:
        result, expected = operation(brev, server)
        found = {path: path.read_bytes() if path.exists() else None for path in expected}
    assert found == expected, text(result)
    assert result.returncode == 0, text(result)


def test_telnet_commands_in_replies_are_no_reply_text(brev):
    # A server speaking Telnet as RFC 854 asks: every reply after negotiation, 0xFF doubled.
    configure(brev)
    folder = b"d\xff"
    with PyFtpd("telnet") as server:
        fs(server.anon, folder).mkdir()
        (fs(server.anon, folder) / "file.txt").write_bytes(b"asked for")
        result = run(brev, server.url(url_quote(folder) + "/file.txt"), brev.cwd, timeout=30)
    assert result.returncode == 0, text(result)
    assert (brev.cwd / "file.txt").read_bytes() == b"asked for"
    assert "Invalid syntax" not in text(result)
