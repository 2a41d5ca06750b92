"""What a run reports after faults in the middle of a tree: a loss that a reconnect repaired leaves
no failure behind and names its real cause (a session killed at a transfer, between two, or at the
directory change, listing or creation of a tree's next folder, which is then done anew; a 421 in
the middle of an upload, retried like any loss); a local write error ends the run cancelled.
Against each real server, the faults from fault_proxy."""

import errno
import hashlib
import os
import resource
import signal
import subprocess

import pytest

from conftest import _brevcmd_path
from fault_proxy import Fault, FaultProxy
from peers import SERVERS
from test_transfers import GLOBAL, configure, digests, text

TREE = {
    "a.bin": os.urandom(100_000),
    "s1/b.bin": os.urandom(4_000_000),
    "s2/c.bin": os.urandom(100_000),
}
EXPECTED = {name: hashlib.sha256(data).hexdigest() for name, data in TREE.items()}


def write_tree(root):
    for name, data in TREE.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


def run(brev, *args, retries=2, **kw):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                    "binary", *args, timeout=30, **kw)


# Each case: the direction, the fault of the one session it kills, and the cause that the report
# of the loss names.
CLOSED = "The server closed the connection."
SAYS_421 = "421 Service not available, closing control connection."
REPAIRED = [
    ("download", "killed-at-retr", Fault("RETR", "close", match="b.bin"), CLOSED),
    ("download", "killed-after-a-file", Fault("RETR", "close-after", match="b.bin"), CLOSED),
    ("upload", "killed-at-stor", Fault("STOR", "close", match="b.bin"), CLOSED),
    ("upload", "killed-after-a-file", Fault("STOR", "close-after", match="b.bin"), CLOSED),
    ("download", "killed-at-cwd-of-next-folder", Fault("CWD", "close", match="s2"), CLOSED),
    # The listing of the tree's top comes first, so the second LIST is the next folder's.
    ("download", "killed-at-list-of-next-folder", Fault("LIST", "close", skip=1), CLOSED),
    ("upload", "killed-at-cwd-of-next-folder", Fault("CWD", "close", match="s2"), CLOSED),
    ("upload", "killed-at-mkd-of-next-folder", Fault("MKD", "close", match="s2"), CLOSED),
    # The upload's data has all gone ("File transfer completed.") when the 421 comes.
    ("upload", "421-once-all-was-sent",
     Fault("STOR", "421", match="b.bin", after=30_000, after_eof=True), SAYS_421),
]


@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("direction, fault, cause", [c[0:1] + c[2:] for c in REPAIRED],
                         ids=[c[0] + "-" + c[1] for c in REPAIRED])
def test_a_repaired_loss_leaves_no_failure(brev, server_name, direction, fault, cause):
    configure(brev)
    with SERVERS[server_name]() as server:
        if direction == "download":
            write_tree(server.anon / "t")
            target = brev.cwd / "t"
        else:
            write_tree(brev.cwd / "t")
            target = server.pub / "t"
        with FaultProxy(server.port, fault) as proxy:
            if direction == "download":
                result = run(brev, proxy.url("t/"), brev.cwd)
            else:
                result = run(brev, brev.cwd / "t", proxy.url("pub/"))
        got = digests(target) if target.exists() else {}
    out = text(result)
    assert proxy.sessions == 2, out  # the fault struck, and one reconnect repaired it
    assert got == EXPECTED, out
    assert result.returncode == 0, out
    assert "Result code" not in out, out
    assert "could not be opened by server" not in out, out
    assert "terminated by server abnormally" not in out, out
    assert "Connection terminated abnormally" in out and cause in out, out


def limit_file_size(size):
    def apply():
        # A write past the limit fails with EFBIG instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


# Each case: where the local side cannot take the data, and the text that says why.
WRITE_ERRORS = [
    ("write-error", "tree", "An error occurred writing the transfer file.  Cancelling transfer."),
    ("disk-full", "/dev/full", "Destination disk is full.  Cancelling transfer."),
]


@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("target, status_text", [c[1:] for c in WRITE_ERRORS],
                         ids=[c[0] for c in WRITE_ERRORS])
def test_a_local_write_error_cancels_the_run(brev, server_name, target, status_text):
    configure(brev)
    with SERVERS[server_name]() as server:
        write_tree(server.anon / "t")
        if target == "tree":
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary",
                              server.url("t/"), brev.cwd, timeout=30,
                              preexec_fn=limit_file_size(90_000))
        else:
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", "always",
                              server.url("t/a.bin;type=i"), target, timeout=30)
    out = text(result)
    assert status_text in out, out
    assert result.returncode == 21, out
    results = [line for line in out.splitlines() if line.startswith("Result code")]
    assert results == ["Result code 0xE0000015."], out
    if target == "tree":
        # Every file is larger than the limit: one was begun, and the run ended there.
        begun = [p for p in (brev.cwd / "t").rglob("*") if p.is_file()]
        assert len(begun) == 1, out


def test_a_file_size_limit_ends_the_run_as_a_full_disk_does(brev):
    """Under `ulimit -f` the write past the limit fails and is told; the process is not killed."""
    configure(brev)
    limit = 90_000
    with SERVERS["pyftpdlib"]() as server:
        (server.anon / "a.bin").write_bytes(TREE["s1/b.bin"])
        os.utime(server.anon / "a.bin", (1_600_000_000, 1_600_000_000))
        result = brev.run("/RetryCount", "0", "/NoPrompt", server.url("a.bin;type=i"), brev.cwd,
                          timeout=30,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                                (limit, limit)))
    out = text(result)
    assert result.returncode == 21, out
    assert os.strerror(errno.EFBIG) in out, out
    assert "Result code 0xE0000015." in out, out
    partial = brev.cwd / "a.bin"
    assert partial.stat().st_size == limit, out
    assert partial.stat().st_mtime == 0, out  # older than any time a server lists


def run_with_failing_file(brev, path, syscall, *args, error="EIO", when=None):
    """Runs brevcmd with `error` for a `syscall` on `path`: its third read (reads take a block
    each, so some bytes have moved by then), else its first call (how many writes the data takes
    depends on how it arrives), or those `when` names. A call relative to a folder's descriptor
    matches that folder."""
    if when is None:
        when = 3 if syscall == "read" else 1
    command = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", str(path), "-e", "trace=" + syscall,
               "-e", f"inject={syscall}:error={error}:when={when}", str(_brevcmd_path()),
               "/RetryCount", "2", "/RetryDelay", "0", "/NoPrompt", "/DefaultType", "binary", *args]
    return subprocess.run(command, cwd=brev.cwd, env=brev.env, capture_output=True, timeout=30)


# The local disk fails one file's read (upload) or write (download) with EIO: the file's transfer
# is aborted at once (its data connection closed, so a server that reads its data to the end
# answers), the file fails with the system's words and its path, and the rest of the tree moves.
# The failing file is the first that the walk moves in that direction.
@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("direction, first", [("upload", "s2/c.bin"), ("download", "a.bin")])
def test_a_local_disk_error_fails_its_file_and_the_tree_goes_on(brev, server_name, direction,
                                                                 first):
    configure(brev)
    failing = brev.cwd / "t" / first
    with SERVERS[server_name]() as server:
        if direction == "upload":
            write_tree(brev.cwd / "t")
            result = run_with_failing_file(brev, failing, "read", brev.cwd / "t",
                                           server.url("pub/"))
            what = "An error occurred attempting to read the transfer file"
            target = server.pub / "t"
        else:
            write_tree(server.anon / "t")
            result = run_with_failing_file(brev, failing, "write", server.url("t/"), brev.cwd)
            what = "An error occurred writing the transfer file"
            target = brev.cwd / "t"
        got = digests(target)
    out = text(result)
    err = result.stderr.decode("utf-8", "replace")
    assert result.returncode == 28, out
    assert err.rstrip("\n").splitlines()[-1] == "Result code 0xE000001C.", out
    assert f"{what}.\n\n{failing}\n\n{os.strerror(errno.EIO)}.\n" in err, out
    # The file failed on its first try: no reconnect, no blame on the server.
    assert "Connection terminated abnormally" not in out, out
    assert "did not answer in time" not in out, out
    opened = {name: out.index(f"Opening file '{name.split('/')[-1]}'") for name in TREE}
    assert min(opened, key=opened.get) == first, out
    rest = [name for name in TREE if name != first]
    assert {name: got.get(name) for name in rest} == {name: EXPECTED[name] for name in rest}, out
    assert got.get(first) != EXPECTED[first], out


# The server never answers the ABOR of the file whose read failed: the abort's wait ends within
# the Timeout, the connection is made anew and the file is sent again, whole. The loss was
# repaired: nothing speaks of an incomplete copy to remove by hand, nor of the failed read but
# the log.
def test_a_read_error_that_the_reconnect_repaired_leaves_no_incomplete_copy_behind(brev):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              '"Data Connection Type"=dword:00000002\n"Timeout"=dword:00000001\n')
    write_tree(brev.cwd / "t")
    failing = brev.cwd / "t" / "s1" / "b.bin"
    with SERVERS["vsftpd"]() as server:
        with FaultProxy(server.port, Fault("ABOR", "mute")) as proxy:
            result = run_with_failing_file(brev, failing, "read", brev.cwd / "t",
                                           proxy.url("pub/"))
        got = digests(server.pub / "t")
    out = text(result)
    assert proxy.sessions == 2, repr(proxy.commands)
    assert got == EXPECTED, out
    assert result.returncode == 0, out
    assert "incomplete" not in out, out
    assert "remove it by hand" not in out, out
    assert result.stderr == b"", out  # a successful run writes nothing there


# Each case: the call of a download that the local disk refuses, its error, the status it ends
# with, and what the report names. A full disk or quota refuses the target's file or folder when
# it is made as it does a write: the run ends cancelled there. Any other error fails that one.
MAKING_ERRORS = [
    ("open", "ENOSPC", 21, "Failed to open target file for writing"),
    ("open", "EDQUOT", 21, "Failed to open target file for writing"),
    ("open", "EACCES", 28, "Failed to open target file for writing"),
    ("mkdir", "ENOSPC", 21, "Failed to create destination directory"),
    ("mkdir", "EDQUOT", 21, "Failed to create destination directory"),
]


@pytest.mark.parametrize("call, error, status, what", MAKING_ERRORS,
                         ids=[c[0] + "-" + c[1] for c in MAKING_ERRORS])
def test_a_full_disk_at_a_downloads_open_or_folder_cancels_the_run(brev, call, error, status,
                                                                  what):
    configure(brev)
    with SERVERS["pyftpdlib"]() as server:
        if call == "open":
            # Files only: every openat relative to the folder is a file's. Every one fails, as
            # on a full disk (a create that fails is tried again without O_EXCL).
            for name in ("a.bin", "b.bin"):
                (server.anon / "t" / name).parent.mkdir(parents=True, exist_ok=True)
                (server.anon / "t" / name).write_bytes(TREE["a.bin"])
            syscall, when = "openat", "1+"
        else:
            write_tree(server.anon / "t")
            syscall, when = "mkdirat", "1"
        (brev.cwd / "t").mkdir()
        result = run_with_failing_file(brev, brev.cwd / "t", syscall, server.url("t/"), brev.cwd,
                                       error=error, when=when)
    out = text(result)
    err = result.stderr.decode("utf-8", "replace")
    assert result.returncode == status, out
    reason = os.strerror(getattr(errno, error))
    made = sorted(p.name for p in (brev.cwd / "t").iterdir())
    names = ("a.bin", "b.bin") if call == "open" else ("s1", "s2")
    reported = [name for name in names
                if f"{what}.\n\n{brev.cwd / 't' / name}\n\n{reason}.\n" in err]
    # A full disk stops at the first; another error fails that one alone, and the next one is
    # tried (and fails as well).
    assert len(reported) == (1 if status == 21 else 2), out
    if call == "open":
        assert "is incomplete" not in out, out  # nothing of it was written
        assert made == [], out
    else:
        assert [m for m in made if m.startswith("s")] == [], out
    if status == 21:
        assert "Destination disk is full.  Cancelling transfer." in out, out
        assert err.rstrip("\n").splitlines()[-1] == "Result code 0xE0000015.", out
        # Nothing after it was tried.
        assert "Opening file" not in out[out.index(reason):], out
        assert "Creating destination directory" not in out[out.index(reason):], out
    else:
        assert err.rstrip("\n").splitlines()[-1] == "Result code 0xE000001C.", out


# The disk may refuse a download's bytes only when its file is closed (a quota or space a network
# file system tells then): the rule of a write holds, and the file is not taken for whole.
@pytest.mark.parametrize("error, status", [("EDQUOT", 21), ("EIO", 28)])
def test_a_local_error_at_a_downloads_close_is_told_as_at_a_write(brev, error, status):
    configure(brev)
    target = brev.cwd / "a.bin"
    with SERVERS["pyftpdlib"]() as server:
        (server.anon / "a.bin").write_bytes(TREE["a.bin"])
        os.utime(server.anon / "a.bin", (1_600_000_000, 1_600_000_000))
        result = run_with_failing_file(brev, target, "close", server.url("a.bin"), brev.cwd,
                                       error=error)
    out = text(result)
    err = result.stderr.decode("utf-8", "replace")
    reason = os.strerror(getattr(errno, error))
    assert result.returncode == status, out
    what = "An error occurred writing the transfer file"
    assert f"{what}.\n\n{target}\n\n{reason}.\n" in err, out
    code = "0xE0000015" if status == 21 else "0xE000001C"
    assert err.rstrip("\n").splitlines()[-1] == f"Result code {code}.", out
    assert target.stat().st_mtime == 0, out  # older than any time a server lists
