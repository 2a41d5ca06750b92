"""A folder upload names on stderr every entry of the tree it does not send. What is no file (a
FIFO, a socket, a device, a link to one) or a link back to a folder above it is skipped with its
line; an entry that cannot be read (a link that leads nowhere, the entries of a folder that may
be listed but not searched) fails the run, as it does when named as a source. The rest arrives."""

import os
import socket

import pytest

from test_error_texts import without_root_file_access
from test_quick_sync import Site, server_of
from test_transfers import configure, run, text

FAILED = 28  # 0xE000001C


def fifo(tree):
    os.mkfifo(tree / "pipe")
    return "pipe"


def unix_socket(tree):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(str(tree / "sock"))
    listener.close()
    return "sock"


def device_link(tree):
    os.symlink("/dev/zero", tree / "zero")
    return "zero"


def looping_link(tree):
    (tree / "sub").mkdir()
    os.symlink("..", tree / "sub" / "up")
    return "sub/up"


def dangling_link(tree):
    os.symlink("nowhere", tree / "gone")
    return "gone"


def unsearchable_folder(tree):
    (tree / "shut").mkdir()
    (tree / "shut" / "in.bin").write_bytes(b"inside")
    (tree / "shut").chmod(0o444)
    return "shut/in.bin"


# make: puts the entry in the tree and returns its path there; the run's status; what the line
# says of it after its path.
@pytest.mark.parametrize("make, status, why", [
    (fifo, 0, "is no file (a FIFO, socket or device)"),
    (unix_socket, 0, "is no file (a FIFO, socket or device)"),
    (device_link, 0, "is no file (a FIFO, socket or device)"),
    (looping_link, 0, "is a symbolic link to a folder above it, which would loop"),
    (dangling_link, FAILED, "could not be read: The file could not be found"),
    (unsearchable_folder, FAILED, "could not be read: Access is denied"),
], ids=lambda v: v.__name__ if callable(v) else None)
@pytest.mark.parametrize("how", ["upload", "quick sync"])
def test_an_entry_left_out_of_a_tree_upload_is_named(brev, how, make, status, why):
    configure(brev)
    with server_of("pyftpdlib") as server:
        if how == "upload":
            tree = brev.cwd / "tree"
            tree.mkdir()
            arrived = server.pub / "tree"
        else:
            site = Site(brev, server)
            tree, arrived = site.local, site.remote
        (tree / "ok.bin").write_bytes(b"sent")
        left_out = make(tree)
        try:
            if how == "upload":
                result = run(brev, str(tree), server.url("pub/"), timeout=30,
                             preexec_fn=without_root_file_access)
            else:
                result = site.sync("upload", timeout=30, preexec_fn=without_root_file_access)
        finally:
            for folder in tree.rglob("*"):
                if folder.is_dir() and not folder.is_symlink():
                    folder.chmod(0o755)
        assert (arrived / "ok.bin").read_bytes() == b"sent", text(result)
        assert not (arrived / left_out).exists(), text(result)
    stderr = result.stderr.decode("utf-8", "replace")
    assert f"Skipping '{tree / left_out}': it {why}." in stderr, text(result)
    assert result.returncode == status, text(result)
