"""An existing target is kept unless the overwrite rule says otherwise, also when the server
cannot tell whether it exists (a name it reads as a pattern, a hidden name, a refused one-item
listing and SIZE), in uploads and in copies between two servers."""

import os

import pytest

from peers import Proftpd, PyFtpd, Vsftpd
from test_transfers import configure, quote, text

OLD, NEW = b"remote old", b"local new data"
T_EARLY, T_LATE = 1_000_000_000, 1_600_000_000
UNKNOWN = "cannot tell whether the target exists"

# Scripted: a one-item LIST refused with 450 and SIZE with 502 (see pyftpd_peer.Unlisted).
UNLISTED = ("unlisted", {"SIZE_REPLY": "502 Command not implemented."})


def put(path, data, mtime):
    path.write_bytes(data)
    path.chmod(0o666)
    os.utime(path, (mtime, mtime))


def server(kind):
    if kind == "vsftpd":
        return Vsftpd()
    if kind == "proftpd":
        return Proftpd()
    return PyFtpd(*kind)


# (server, name, URL type, /Overwrite, answers to the question, remote written, asked, message).
# vsftpd reads "{b}.bin" in "LIST {b}.bin" as a pattern and lists nothing; proftpd lists no
# hidden name without -a; pyftpdlib's SIZE refuses ASCII mode with 550.
UPLOADS = {
    "vsftpd-braces-never": ("vsftpd", "{b}.bin", "i", "never", b"", False, False, False),
    "vsftpd-braces-older": ("vsftpd", "{b,c}.bin", "i", "older", b"", False, False, False),
    "proftpd-hidden-never": ("proftpd", ".hidden.bin", "i", "never", b"", False, False, False),
    "refused-never": (UNLISTED, "f.bin", "i", "never", b"", False, False, True),
    "refused-older": (UNLISTED, "f.bin", "i", "older", b"", False, False, True),
    "refused-prompt-no": (UNLISTED, "f.bin", "i", "prompt", b"n", False, True, False),
    "refused-prompt-yes": (UNLISTED, "f.bin", "i", "prompt", b"y", True, True, False),
    "ascii-size-550-never": (("unlisted", {}), "f.txt", "a", "never", b"", False, False, True),
}


@pytest.mark.parametrize("kind, name, url_type, action, keys, written, asked, message",
                         list(UPLOADS.values()), ids=list(UPLOADS))
def test_upload_keeps_a_target_the_server_cannot_tell_about(
        brev, kind, name, url_type, action, keys, written, asked, message):
    configure(brev)
    with server(kind) as peer:
        put(peer.pub / name, OLD, T_LATE)
        put(brev.cwd / name, NEW, T_EARLY)
        result = brev.run("/RetryCount", "0", "/Overwrite", action, brev.cwd / name,
                          peer.url("pub/;type=" + url_type), stdin=keys)
        remote = (peer.pub / name).read_bytes()
    out = text(result)
    assert result.returncode == 0, out
    assert remote == (NEW if written else OLD), out
    assert ("Overwrite " + name in out) == asked, out
    assert (UNKNOWN in out) == message, out


COPIES = {
    "refused-never": (UNLISTED, "f.bin", "never"),
    "refused-older": (UNLISTED, "f.bin", "older"),
    "vsftpd-braces-never": ("vsftpd", "{b}.bin", "never"),
}


@pytest.mark.parametrize("kind, name, action", list(COPIES.values()), ids=list(COPIES))
def test_copy_between_servers_keeps_a_target_the_server_cannot_tell_about(
        brev, kind, name, action):
    configure(brev)
    with PyFtpd() as source, server(kind) as target:
        put(source.anon / name, NEW, T_EARLY)
        put(target.pub / name, OLD, T_LATE)
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", action,
                          source.url(quote(name) + ";type=i"), target.url("pub/"))
        remote = (target.pub / name).read_bytes()
    out = text(result)
    assert result.returncode == 0, out
    assert remote == OLD, out
