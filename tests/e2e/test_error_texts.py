"""What a run says when it fails for a reason of its own or of the local system: a reply time-out
in words, and a local file that cannot be opened, written or read named with the system's own
text for the error. Nothing is ever reported as an unknown error."""

import ctypes
import os
import resource
import signal

import pytest

from peers import PyFtpd
from test_transfers import GLOBAL, text

FAILED = 28  # 0xE000001C
CANCELLED = 21  # 0xE0000015

PR_CAPBSET_DROP = 24
CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 1, 2


def configure(brev, timeout):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              '"Data Connection Type"=dword:00000002\n'
                              f'"Timeout"=dword:{timeout:08x}\n')


def without_root_file_access():
    # Root passes every permission check; without these capabilities a folder or file that its
    # mode closes is closed to the run too, as for any other user.
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
        if libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl")


def file_size_limit(size):
    def apply():
        # A write past the limit fails with EFBIG instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def run(brev, *args, **kw):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", *args, timeout=30,
                    **kw)


def test_a_reply_time_out_is_said_in_words(brev):
    # The server sends the whole file, then does not answer for longer than the Timeout.
    configure(brev, timeout=1)
    with PyFtpd("hangatend", env={"FREEZE_SECONDS": "5"}) as server:
        (server.anon / "f.bin").write_bytes(os.urandom(5000))
        result = run(brev, server.url("f.bin"), brev.cwd)
    out = text(result)
    assert result.returncode == FAILED, out
    assert ("Connection terminated abnormally (0xE0000016).\n\n"
            "The server did not answer in time.\n") in out, out
    assert "Unknown" not in out, out


# Each case: how the local side is set up (returns the command line's local part and the path
# the message must name), which direction, and the first line of the message.
def locked_folder(brev):
    locked = brev.cwd / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    return str(locked) + "/", locked / "f.bin"


def through_a_file(brev):
    (brev.cwd / "plain").write_bytes(b"")
    target = brev.cwd / "plain" / "f.bin"
    return str(target), target


def unreadable_source(brev):
    source = brev.cwd / "f.bin"
    source.write_bytes(os.urandom(5000))
    source.chmod(0)
    return str(source), source


LOCAL_FAILURES = [
    ("download-into-a-closed-folder", locked_folder, "download",
     "Failed to open target file for writing.", "Permission denied."),
    ("download-through-a-file", through_a_file, "download",
     "Failed to open target file for writing.", "Not a directory."),
    ("upload-of-a-closed-file", unreadable_source, "upload",
     "Failed to open source file for reading.", "Permission denied."),
]


@pytest.mark.parametrize("setup, direction, what, reason", [c[1:] for c in LOCAL_FAILURES],
                         ids=[c[0] for c in LOCAL_FAILURES])
def test_a_local_file_that_cannot_be_opened_is_named_with_the_system_text(
        brev, setup, direction, what, reason):
    configure(brev, timeout=10)
    local, named = setup(brev)
    with PyFtpd() as server:
        (server.anon / "f.bin").write_bytes(os.urandom(5000))
        if direction == "download":
            result = run(brev, server.url("f.bin"), local, preexec_fn=without_root_file_access)
        else:
            result = run(brev, local, server.url("pub/"), preexec_fn=without_root_file_access)
    out = text(result)
    assert result.returncode == FAILED, out
    assert f"{what}\n\n{named}\n\n{reason}\n" in out, out
    assert "Unknown" not in out, out


def test_a_local_folder_that_cannot_be_made_is_named_with_the_system_text(brev):
    configure(brev, timeout=10)
    locked, _ = locked_folder(brev)
    with PyFtpd() as server:
        (server.anon / "t").mkdir()
        (server.anon / "t" / "f.bin").write_bytes(os.urandom(5000))
        result = run(brev, server.url("t/"), locked, preexec_fn=without_root_file_access)
    out = text(result)
    assert result.returncode == FAILED, out
    assert (f"Skipping transfer: directory creation failed for '{brev.cwd / 'locked' / 't'}': "
            "Permission denied.\n") in out, out


def test_a_file_too_large_for_the_local_limit_is_named_with_the_system_text(brev):
    configure(brev, timeout=10)
    with PyFtpd() as server:
        (server.anon / "f.bin").write_bytes(os.urandom(200_000))
        result = run(brev, server.url("f.bin"), brev.cwd, preexec_fn=file_size_limit(50_000))
    out = text(result)
    assert result.returncode == CANCELLED, out
    assert (f"An error occurred writing the transfer file.\n\n{brev.cwd / 'f.bin'}\n\n"
            "File too large.\n") in out, out
    assert "Unknown" not in out, out


def test_a_local_folder_that_cannot_be_read_fails_the_upload_and_the_rest_goes(brev):
    # An upload tree whose one sub-folder the run may not list: the rest arrives, the run fails
    # naming the folder, and no empty copy of it is made on the server.
    configure(brev, timeout=10)
    tree = brev.cwd / "tree"
    (tree / "open").mkdir(parents=True)
    (tree / "open" / "a.bin").write_bytes(b"a" * 100)
    (tree / "shut").mkdir()
    (tree / "shut" / "b.bin").write_bytes(b"b" * 100)
    (tree / "shut").chmod(0)
    try:
        with PyFtpd() as server:
            result = run(brev, str(tree), server.url("pub/"), preexec_fn=without_root_file_access)
            arrived = server.anon / "pub" / "tree"
            assert (arrived / "open" / "a.bin").read_bytes() == b"a" * 100
            assert not (arrived / "shut").exists()
    finally:
        (tree / "shut").chmod(0o700)
    out = text(result)
    assert result.returncode == FAILED, out
    assert f"Reading local directory '{tree / 'shut'}' failed: Access is denied.\n" in out, out
