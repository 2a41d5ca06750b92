"""Resumes that are no resumes: a server that takes REST and moves the file from its first byte,
and a server file replaced by a new version between the cut and the resume. A file resumes only
from the same source, and a resume the server did not honour starts the file again from its first
byte. Scripted pyftpdlib, since the servers must lie or change the file at one exact moment."""

import os
import pathlib
import shutil
import tempfile

import pytest

from fault_proxy import Fault, FaultProxy
from peers import PyFtpd, Vsftpd
from test_transfers import configure, text

OLD = 1_000_000_000  # 2001-09-09

BIG = 3_000_000
HALF = 1_000_000


def transfer(brev, source, target, retries):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                    "binary", source, target, timeout=60)


def one_cut(mode, **env):
    """pyftpdlib in `mode`, dropping the session once after HALF bytes of a file."""
    return PyFtpd(mode, env={"DROP_AFTER": str(HALF), "DROP_TIMES": "1", **env})


# A server that answers REST with 350 but moves the file from its first byte: after the cut, a
# resumed download would append the whole file to its first part, and a resumed upload would leave
# the server with the tail alone. Neither passes for whole: the file is sent again from its start.
@pytest.mark.parametrize("direction", ["download", "upload"])
def test_a_resume_the_server_does_not_honour_starts_the_file_again(brev, direction):
    configure(brev)
    data = os.urandom(BIG)
    with one_cut("restlie") as server:
        if direction == "download":
            (server.anon / "f.bin").write_bytes(data)
            result_path = brev.cwd / "f.bin"
            result = transfer(brev, server.url("f.bin"), brev.cwd, retries=3)
        else:
            (brev.cwd / "f.bin").write_bytes(data)
            result_path = server.pub / "f.bin"
            result = transfer(brev, brev.cwd / "f.bin", server.url("pub/"), retries=3)
        out = text(result)
        assert result.returncode == 0, out
        assert result_path.read_bytes() == data, out


# The server's file is replaced by a new version (another size, or the same size at a new time)
# between the cut and the resume: the resume would join the old first part to the new tail.
# Resumed only from the same file, the download starts again and brings the new version whole. A
# file inside a downloaded folder is no different: the time its folder's listing gave before the
# cut is no word on the file after it.
@pytest.mark.parametrize("folder", ["", "d/"], ids=["top", "in-a-folder"])
@pytest.mark.parametrize("new_size", [BIG - 123_456, BIG], ids=["new-size", "same-size-new-time"])
def test_a_download_resumes_only_from_the_same_file(brev, new_size, folder):
    configure(brev)
    with one_cut("replace", REPLACE_SIZE=str(new_size)) as server:
        remote = server.anon / folder / "f.bin"
        remote.parent.mkdir(exist_ok=True)
        remote.write_bytes(os.urandom(BIG))
        os.utime(remote, (OLD, OLD))
        result = transfer(brev, server.url(folder or "f.bin"), brev.cwd, retries=1)
        out = text(result)
        assert result.returncode == 0, out
        assert (brev.cwd / folder / "f.bin").read_bytes() == remote.read_bytes(), out


# The same between two servers: the source's file one folder down is replaced by a new version of
# the same size between the cut and the resume. The copy starts again and the target gets the new
# version whole, never the old head joined to the new tail.
def test_a_copy_between_servers_resumes_only_from_the_same_file(brev):
    configure(brev)
    with one_cut("replace", REPLACE_SIZE=str(BIG)) as source, Vsftpd() as target:
        remote = source.anon / "d" / "f.bin"
        remote.parent.mkdir()
        remote.write_bytes(os.urandom(BIG))
        os.utime(remote, (OLD, OLD))
        result = transfer(brev, source.url("d/"), target.url("pub/"), retries=1)
        out = text(result)
        assert result.returncode == 0, out
        assert (target.pub / "d" / "f.bin").read_bytes() == remote.read_bytes(), out


# An upload whose local file is really dated 1900-01-01 00:00:00 (tmpfs keeps such a time; a
# listing's unreadable date is shown as it too) is cut, and the file is replaced by another of the
# same size before the resume. Its time changed: the upload starts again and the server gets the
# new file whole, never the old head joined to the new tail.
def test_an_upload_of_a_file_dated_1900_resumes_only_from_the_same_file(brev):
    configure(brev)
    start = -2208988800  # 1900-01-01 00:00:00 UTC
    local = pathlib.Path(tempfile.mkdtemp(prefix="brev-1900-", dir="/dev/shm"))
    try:
        source = local / "f.bin"
        source.write_bytes(os.urandom(BIG))
        os.utime(source, (start, start))
        if source.stat().st_mtime != start:
            pytest.skip("no file system here keeps a time of 1900")
        new = os.urandom(BIG)

        def replace():
            (local / "f.new").write_bytes(new)
            os.utime(local / "f.new", (OLD, OLD))
            os.replace(local / "f.new", source)

        with Vsftpd() as server, \
                FaultProxy(server.port, Fault("STOR", "kill", after=HALF, then=replace)) as proxy:
            result = transfer(brev, source, proxy.url("pub/"), retries=1)
            stored = (server.pub / "f.bin").read_bytes()
        out = text(result)
        assert len(proxy.sent("STOR")) == 2, out  # cut once, then sent again
        assert result.returncode == 0, out
        assert stored == new, out
    finally:
        shutil.rmtree(local, ignore_errors=True)
