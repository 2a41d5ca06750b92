"""/QuickSync against pyftpdlib and vsftpd: a local tree and a remote tree with new, changed,
unchanged, one-sided and different-kind entries are brought into step in the asked direction,
checked by sha256 on both sides; a second run copies nothing; nothing is ever deleted (but an
upload cut short, which would otherwise come back over the whole file); a file/folder clash is
skipped while the rest is copied; two names that differ only in case stay two files on a Unix
server."""

import hashlib
import os
import pathlib
import shutil
import signal
import stat
import tempfile
import time

import pytest

from peers import PyFtpd, Vsftpd
from test_error_texts import without_root_file_access
from test_file_types import USER_TYPES, write_hive
from test_stored_sessions import out, sessiondrive

OLD = (int(time.time()) // 60 - 3 * 24 * 60) * 60  # three days ago, on a minute


def digests(root):
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


def write(path, data, mtime=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def fresh_minute():
    # Files written now and copied up now must fall in one listed minute.
    if time.time() % 60 > 50:
        time.sleep(61 - time.time() % 60)


class Site:
    """A server with a stored session "/Work/Site A" whose remote folder is `remote`."""

    def __init__(self, brev, server, *settings):
        self.brev = brev
        self.server = server
        self.folder = brev.home / "conf"
        self.folder.mkdir(exist_ok=True)
        if isinstance(server, Vsftpd):
            self.remote, self.path = server.pub / "www", "/pub/www"
            login = ["User Name=anonymous", "Password=guest@"]
        else:
            self.remote, self.path = server.user_dir / "www", "/www"
            login = ["User Name=user", "Password=pw"]
        self.remote.mkdir()
        self.remote.chmod(0o777)
        stored = sessiondrive(brev, self.folder, "set", "/Work/Site A", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", *login, *settings)
        assert stored.returncode == 0, stored.stderr
        self.local = brev.cwd / "site"
        self.local.mkdir()

    def sync(self, direction, *extra, local="./site", remote=None, timeout=120, preexec_fn=None):
        return self.brev.run("/F", self.folder, "/NoPrompt", "/RetryCount", "0", *extra,
                             "/QuickSync", local, "/S", "/Work/Site A", remote or self.path,
                             direction, timeout=timeout, preexec_fn=preexec_fn)


def server_of(kind):
    return Vsftpd() if kind == "vsftpd" else PyFtpd(env={"PEER_PASSWORD": "pw"})


def build_tree(site):
    fresh_minute()
    now = time.time()
    local, remote = site.local, site.remote
    write(local / "new.txt", b"only here")                       # source only
    write(local / "sub" / "deep.bin", os.urandom(5000))           # a folder on the source only
    write(local / "changed.bin", os.urandom(3000), now)           # source newer
    write(remote / "changed.bin", os.urandom(100), OLD)
    write(local / "stale.bin", os.urandom(200), OLD)              # target newer
    write(remote / "stale.bin", os.urandom(4000), now)
    write(local / "same.txt", b"unchanged", OLD)                # unchanged: left alone
    write(remote / "same.txt", b"unchanged", OLD)
    write(remote / "remote.txt", b"only there")                  # target only
    write(remote / "rsub" / "r.bin", os.urandom(2500))            # a folder on the target only
    write(remote / "Case.txt", b"upper", OLD)                    # a case pair on a Unix server
    write(remote / "case.txt", b"lower", OLD)
    for path in remote.rglob("*"):
        path.chmod(0o777 if path.is_dir() else 0o666)


EXPECTED_UP = {"new.txt", "sub/deep.bin", "changed.bin"}
# Both names of the case pair arrive as two files.
EXPECTED_DOWN = {"stale.bin", "remote.txt", "rsub/r.bin", "Case.txt", "case.txt"}


@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
@pytest.mark.parametrize("direction", ["upload", "download", "mirror"])
def test_quick_sync_brings_the_trees_into_step_once(brev, kind, direction):
    with server_of(kind) as server:
        site = Site(brev, server)
        build_tree(site)
        local0, remote0 = digests(site.local), digests(site.remote)
        first = site.sync(direction)
        text = out(first)
        assert first.returncode == 0, text
        local1, remote1 = digests(site.local), digests(site.remote)

        up = EXPECTED_UP if direction in ("upload", "mirror") else set()
        down = EXPECTED_DOWN if direction in ("download", "mirror") else set()
        for name in up:
            assert remote1[name] == local0[name], name
        for name in down:
            assert local1[name] == remote0[name], name
        # Nothing else changed and nothing went away, on either side.
        for name, digest in local0.items():
            assert local1[name] == digest or name in down, name
        for name, digest in remote0.items():
            assert remote1[name] == digest or name in up, name
        assert set(local1) - set(local0) == {n for n in down if n not in local0}
        assert set(remote1) - set(remote0) == {n for n in up if n not in remote0}
        # An unchanged file is never copied, whatever the direction.
        assert "STOR same.txt" not in text and "RETR same.txt" not in text, text
        # The case pair stays two files with their own contents on the server.
        assert remote1["Case.txt"] == remote0["Case.txt"]
        assert remote1["case.txt"] == remote0["case.txt"]
        assert "Session 00001 established for synchronize with /Work/Site A" in text

        second = site.sync(direction)
        again = out(second)
        assert second.returncode == 0, again
        assert "Nothing to transfer: both sides are in step." in again, again
        assert "STOR " not in again and "RETR " not in again, again
        assert digests(site.local) == local1 and digests(site.remote) == remote1


@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
@pytest.mark.parametrize("direction", ["upload", "download", "mirror"])
def test_entries_of_different_kinds_are_never_replaced(brev, kind, direction):
    with server_of(kind) as server:
        site = Site(brev, server)
        # Unrelated new files on each side: the clashes must not keep them from being copied.
        write(site.local / "fresh-here.txt", b"new here\n")
        write(site.remote / "fresh-there.txt", b"new there\n")
        write(site.local / "thing" / "inside.txt", b"a folder here\n")
        write(site.remote / "thing", b"a file there\n")
        site.remote.joinpath("thing").chmod(0o666)
        write(site.local / "other", b"a file here\n")
        write(site.remote / "other" / "inside.txt", b"a folder there\n")
        for path in site.remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        local0, remote0 = digests(site.local), digests(site.remote)
        result = site.sync(direction)
        text = out(result)
        # Each side keeps its own kind: the copies that would replace one fail.
        assert (site.local / "thing").is_dir() and (site.local / "other").is_file(), text
        assert (site.remote / "thing").is_file() and (site.remote / "other").is_dir(), text
        for name, digest in local0.items():
            assert digests(site.local)[name] == digest
        for name, digest in remote0.items():
            assert digests(site.remote)[name] == digest
        assert result.returncode == 28, text
        errors = result.stderr.decode("utf-8", "replace")
        assert errors.rstrip().splitlines()[-1] == "Result code 0xE000001C.", errors
        up, down = direction in ("upload", "mirror"), direction in ("download", "mirror")
        assert (site.remote / "fresh-here.txt").exists() == up, text
        assert (site.local / "fresh-there.txt").exists() == down, text


# Without tree detection a relative remote folder is entered by its name and the server is asked
# where that is.
@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
def test_a_relative_remote_folder_without_tree_detection(brev, kind):
    with server_of(kind) as server:
        site = Site(brev, server, "Use Disable Directory Tree Detection=1",
                    "Disable Directory Tree Detection=1")
        write(site.local / "new.txt", b"only here")
        write(site.local / "sub" / "deep.txt", b"deep here")
        write(site.remote / "there.txt", b"only there")
        site.remote.joinpath("there.txt").chmod(0o666)
        relative = site.path.lstrip("/")
        result = site.sync("mirror", remote=relative)
        text = out(result)
        assert result.returncode == 0, text
        assert f"CWD {relative}\n" in text and "PWD" in text, text
        assert (site.remote / "new.txt").read_bytes() == b"only here"
        assert (site.remote / "sub" / "deep.txt").read_bytes() == b"deep here"
        assert (site.local / "there.txt").read_bytes() == b"only there"


# A remote path that names a file is tried as a folder, then as the file the local file is
# compared with; a file of another name is no target for it.
@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
@pytest.mark.parametrize("there", [b"older text", None], ids=["replaced", "created"])
def test_a_remote_path_that_names_a_file(brev, kind, there):
    with server_of(kind) as server:
        site = Site(brev, server)
        write(site.local / "a.txt", b"the newer text")
        if there is not None:
            write(site.remote / "a.txt", there, OLD)
        write(site.remote / "b.txt", b"another file", OLD)
        for path in site.remote.rglob("*"):
            path.chmod(0o666)
        result = site.sync("upload", local="./site/a.txt", remote=site.path + "/a.txt")
        assert result.returncode == 0, out(result)
        assert (site.remote / "a.txt").read_bytes() == b"the newer text"
        other = site.sync("upload", local="./site/a.txt", remote=site.path + "/b.txt")
        assert other.returncode == 28, out(other)
        assert "Invalid target root item specified." in out(other) + other.stderr.decode()
        assert (site.remote / "b.txt").read_bytes() == b"another file"
        assert not (site.remote / "b.txt" / "a.txt").exists()


# The remote side of /QuickSync is a stored session: a URL there is refused before anything is
# sent, and its password is shown nowhere, neither on the console nor in the log.
@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
@pytest.mark.parametrize("slash_s", [True, False], ids=["with-S", "without-S"])
def test_a_url_is_no_session_path_and_its_password_is_never_shown(brev, kind, slash_s):
    with server_of(kind) as server:
        site = Site(brev, server)
        write(site.local / "new.txt", b"only here")
        url = f"ftp://user:pw@127.0.0.1:{server.port}/"
        log = brev.home / "run.log"
        result = brev.run("/F", site.folder, "/NoPrompt", "/Log", log, "/QuickSync", "./site",
                          *(["/S"] if slash_s else []), url, site.path, "upload", timeout=60)
        shown = out(result) + result.stderr.decode() + log.read_text()
        assert ":pw@" not in shown, shown
        assert "A session path is not a URL" in shown, shown
        assert result.returncode == 28, shown
        assert list(site.remote.iterdir()) == []


def run_until_cut(brev, site, direction, partial, sig=signal.SIGINT):
    """Starts a synchronize, sends Ctrl-C (or `sig`) once `partial` holds some bytes, and returns
    (status, stdout, stderr)."""
    result = brev.interrupt("/F", site.folder, "/NoPrompt", "/RetryCount", "0", "/QuickSync",
                            "./site", "/S", "/Work/Site A", site.path, direction, partial=partial,
                            sig=sig)
    return (result.returncode, result.stdout.decode("utf-8", "replace"),
            result.stderr.decode("utf-8", "replace"))


# pyftpdlib drops the first two uploads of the file half way (the first try and the resume
# after the reconnect), so the run gives up on it; vsftpd moves it slowly and Ctrl-C cuts it.
@pytest.mark.parametrize("kind", ["pyftpdlib", "vsftpd"])
def test_an_upload_cut_short_is_never_fetched_back_over_the_whole_file(brev, kind):
    whole = os.urandom(600_000)
    if kind == "vsftpd":
        server = Vsftpd(extra="anon_max_rate=200000\n")
    else:
        server = PyFtpd("drop", env={"DROP_AFTER": "200000", "DROP_TIMES": "2",
                                     "PEER_PASSWORD": "pw"})
    with server:
        site = Site(brev, server)
        write(site.local / "big.bin", whole, OLD)
        partial = site.remote / "big.bin"
        if kind == "vsftpd":
            status, stdout, stderr = run_until_cut(brev, site, "upload", partial)
            text = stdout + stderr
            assert status == 0x15, text
        else:
            first = site.sync("upload")
            status, text = first.returncode, out(first) + first.stderr.decode()
            assert status == 28, text
        # The run removed what it left of the file, and says so; a copy as long as the local file
        # (a slow server may still take every byte sent before the cut) is no partial one and
        # stays.
        assert not partial.exists() or partial.read_bytes() == whole, text
        assert "incomplete" in text, text
        again = site.sync("mirror")
        assert again.returncode == 0, out(again)
        assert (site.local / "big.bin").read_bytes() == whole
        assert partial.read_bytes() == whole


# The terminal closing (SIGHUP) or the system stopping brevcmd (SIGTERM) ends the run as Ctrl-C
# does: the cut upload is removed, so a later mirror never fetches it back. The server reads
# 200 KB/s, so by the time the cut is done it holds far less than the 8 MB sent its way (a copy
# as long as the local file would be kept as one the upload may never have written).
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_termination_signal_removes_the_cut_upload(brev, sig):
    whole = os.urandom(8 * 1024 * 1024)
    with Vsftpd(extra="anon_max_rate=200000\n") as server:
        site = Site(brev, server)
        write(site.local / "big.bin", whole, OLD)
        partial = site.remote / "big.bin"
        status, stdout, stderr = run_until_cut(brev, site, "upload", partial, sig=sig)
        text = stdout + stderr
        assert status == 0x15, text
        assert stderr.rstrip().splitlines()[-1] == "Result code 0xE0000015.", text
        assert not partial.exists(), text
        assert "incomplete" in text, text


def test_ctrl_c_cancels_the_running_copy_which_never_looks_complete(brev):
    with PyFtpd("slow", env={"SLOW_RATE": "20480", "PEER_PASSWORD": "pw"}) as server:
        site = Site(brev, server)
        write(site.remote / "big.bin", os.urandom(4 * 1024 * 1024), OLD)
        partial = site.local / "big.bin"
        status, text, errors = run_until_cut(brev, site, "download", partial)
        log = server.log()
    assert status == 0x15, text
    assert errors.rstrip().splitlines()[-1] == "Result code 0xE0000015.", errors
    # Cancelled as a manual transfer is: ABOR, the cut file said to be incomplete and marked
    # older than any listed time.
    assert "ABOR" in log, log
    assert "is incomplete." in text, text
    assert partial.stat().st_size < 4 * 1024 * 1024
    assert partial.stat().st_mtime < OLD


def test_a_local_folder_that_cannot_be_read_is_named_with_the_system_text(brev):
    # The folder is on both sides, so the compare reads it.
    with PyFtpd(env={"PEER_PASSWORD": "pw"}) as server:
        site = Site(brev, server)
        write(site.local / "open" / "a.txt", b"a")
        (site.local / "shut").mkdir()
        (site.remote / "shut").mkdir()
        (site.local / "shut").chmod(0)
        try:
            result = brev.run("/F", site.folder, "/NoPrompt", "/RetryCount", "0", "/QuickSync",
                              "./site", "/S", "/Work/Site A", site.path, "upload", timeout=120,
                              preexec_fn=without_root_file_access)
        finally:
            (site.local / "shut").chmod(0o700)
    text = out(result)
    assert result.returncode == 28, text
    # One line, the system's text ending in its full stop.
    said = [line.split("): ", 1)[1] for line in text.splitlines() if "Reading local dir" in line]
    assert said == [f"Reading local directory '{site.local / 'shut'}' failed: Access is denied."]
    assert "\n.\n" not in text and "\r" not in text, text


def test_every_file_on_both_sides_is_sized_in_its_type(brev):
    # The user's file types make .txt ASCII; the rest moves as binary.
    write_hive(brev.user_hive, USER_TYPES + '"Extensions"="txt"\n"Transfer Type"=dword:00000001\n')
    with Vsftpd() as server:
        site = Site(brev, server)
        for side in (site.local, site.remote):
            write(side / "same.bin", b"bytes", OLD)
            write(side / "notes.txt", b"one\ntwo\n", OLD)
            write(side / "both" / "inner.bin", b"inner", OLD)
        write(site.local / "new.bin", b"here only", OLD)
        write(site.remote / "far.bin", b"there only", OLD)
        for path in site.remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        result = site.sync("mirror")
    text = out(result)
    assert result.returncode == 0, text
    commands = [line.split("): ", 1)[1] for line in text.splitlines()
                if "Synchronize(" in line and "): " in line]
    sized = {}
    mode = None
    for command in commands:
        if command.startswith("TYPE "):
            mode = command
        elif command.startswith("SIZE "):
            sized[command[5:]] = sized.get(command[5:], []) + [mode]
    # Once per file on both sides, in its own type; never a one-sided file or a folder.
    assert sized == {"same.bin": ["TYPE I"], "notes.txt": ["TYPE A"],
                     "inner.bin": ["TYPE I"]}, text


@pytest.mark.parametrize("direction", ["upload", "download", "mirror"])
def test_equal_times_leave_a_pair_alone_whatever_the_sizes(brev, direction):
    # The times say neither side is newer: the size is shown, never acted on.
    with Vsftpd() as server:
        site = Site(brev, server)
        write(site.local / "f.bin", b"longer here", OLD)
        write(site.remote / "f.bin", b"short", OLD)
        (site.remote / "f.bin").chmod(0o666)
        result = site.sync(direction)
        there = (site.remote / "f.bin").read_bytes()
    text = out(result)
    assert result.returncode == 0, text
    assert "Nothing to transfer: both sides are in step." in text, text
    assert (site.local / "f.bin").read_bytes() == b"longer here"
    assert there == b"short"


def snapshot(root):
    return {str(p.relative_to(root)): (p.read_bytes(), p.stat().st_mtime_ns)
            for p in root.rglob("*") if p.is_file()}


def outside_folder(brev):
    outside = brev.home / "outside"
    write(outside / "a.bin", b"theirs", OLD)
    write(outside / "mine.bin", b"read through the link")
    return outside


# A local link is taken as the transfers take it: never followed for writing. Where the task
# may copy onto the local side (download, mirror) the pair is skipped with a message; an upload
# reads through it as a plain upload does.
@pytest.mark.parametrize("link, direction, status", [
    ("sub", "download", 28),
    ("sub", "mirror", 28),
    ("sub", "upload", 0),
    ("sub/a.bin", "download", 28),
], ids=["folder-download", "folder-mirror", "folder-upload", "file-download"])
def test_a_local_link_is_never_written_through(brev, link, direction, status):
    with server_of("pyftpdlib") as server:
        site = Site(brev, server)
        outside = outside_folder(brev)
        write(site.remote / "sub" / "a.bin", b"newer on the server")
        write(site.remote / "sub" / "b.bin", b"only on the server")
        if link == "sub":
            (site.local / "sub").symlink_to(outside)
        else:
            (site.local / "sub").mkdir()
            (site.local / "sub" / "a.bin").symlink_to(outside / "a.bin")
        for path in site.remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        before = snapshot(outside)
        result = site.sync(direction)
        text = out(result) + result.stderr.decode()
        uploaded = (site.remote / "sub" / "mine.bin").exists()
    assert snapshot(outside) == before, text
    assert (site.local / link).is_symlink(), text
    assert result.returncode == status, text
    assert ("symbolic link" in text) == (status != 0), text
    assert uploaded == (direction == "upload"), text


# Another local user swaps a local folder for a link to a folder of theirs at an exact moment,
# from the scripted server: while the compare lists that folder, after it read the local side
# (LIST), or between two copies of the queue (RETR). Nothing is written through the link.
@pytest.mark.parametrize("moment, name", [("LIST", "sub"), ("RETR", "b.bin")])
def test_a_local_folder_swapped_for_a_link_mid_run_is_never_written_through(brev, moment, name):
    outside = outside_folder(brev)
    env = {"PEER_PASSWORD": "pw", "SWAP_WHEN": moment, "SWAP_NAME": name,
           "SWAP_PATH": str(brev.cwd / "site" / "sub"), "SWAP_TARGET": str(outside)}
    with PyFtpd("swap", env=env) as server:
        site = Site(brev, server)
        (site.local / "sub").mkdir()
        write(site.remote / "sub" / "a.bin", b"newer on the server")
        write(site.remote / "sub" / "b.bin", b"only on the server")
        for path in site.remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        before = snapshot(outside)
        result = site.sync("download")
        text = out(result) + result.stderr.decode()
    assert (site.local / "sub").is_symlink(), text
    assert snapshot(outside) == before, text
    assert "symbolic link" in text, text
    assert result.returncode == 28, text


# A local FIFO named like a server file (the local listing leaves it out) is never opened to be
# written, which would wait for a reader for ever: the pair is skipped with a message and the rest
# is copied. A hang fails at the time-out.
@pytest.mark.parametrize("direction", ["download", "mirror"])
def test_a_local_fifo_is_skipped_without_waiting(brev, direction):
    with server_of("pyftpdlib") as server:
        site = Site(brev, server)
        os.mkfifo(site.local / "b.bin")
        write(site.remote / "a.bin", b"only on the server")
        write(site.remote / "b.bin", b"a FIFO here")
        for path in site.remote.rglob("*"):
            path.chmod(0o666)
        result = site.sync(direction, timeout=20)
        text = out(result) + result.stderr.decode()
    assert stat.S_ISFIFO((site.local / "b.bin").lstat().st_mode), text
    assert (site.local / "a.bin").read_bytes() == b"only on the server", text
    assert "is a FIFO or socket" in text, text
    assert result.returncode == 28, text


# A server line that no parser reads (the file is there, its fields are not): the compare cannot
# tell the file from one that is missing, so before a copy writes over it the server is asked
# for it. Found there, it is skipped as a file of unknown time is; a local file that the server
# truly lacks still goes up.
@pytest.mark.parametrize("form", ["fields", "kind"])
def test_a_server_file_whose_listing_line_cannot_be_read_is_never_written_over(brev, form):
    env = {"PEER_PASSWORD": "pw", "GARBLED": "r.txt", "GARBLE_FORM": form}
    with PyFtpd("garbled", env=env) as server:
        site = Site(brev, server)
        write(site.local / "r.txt", b"an older local copy", OLD)
        write(site.remote / "r.txt", b"the newer server copy")
        write(site.local / "n.txt", b"only here")
        result = site.sync("upload")
        said = out(result) + result.stderr.decode("utf-8", "replace")
        assert (site.remote / "r.txt").read_bytes() == b"the newer server copy", said
        assert (site.remote / "n.txt").read_bytes() == b"only here", said
    assert "STOR r.txt" not in said, said
    assert "Skipping '" + str(site.local / "r.txt") + "': its line in the server's listing " \
           "could not be read" in said, said
    assert result.returncode == 28, said


# The same for a folder: its line unread, the server is asked whether it has it (by entering it)
# before a copy of the local folder goes into it; found, it is skipped whole.
@pytest.mark.parametrize("form", ["fields", "kind"])
def test_a_server_folder_whose_listing_line_cannot_be_read_is_never_written_into(brev, form):
    env = {"PEER_PASSWORD": "pw", "GARBLED": "d", "GARBLE_FORM": form}
    with PyFtpd("garbled", env=env) as server:
        site = Site(brev, server)
        write(site.local / "d" / "x.txt", b"an older local copy", OLD)
        write(site.remote / "d" / "x.txt", b"the newer server copy")
        write(site.local / "e" / "y.txt", b"a new folder")
        for path in site.remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        result = site.sync("upload")
        said = out(result) + result.stderr.decode("utf-8", "replace")
        assert (site.remote / "d" / "x.txt").read_bytes() == b"the newer server copy", said
        assert (site.remote / "e" / "y.txt").read_bytes() == b"a new folder", said
    assert "Skipping '" + str(site.local / "d") + "': its line in the server's listing " \
           "could not be read" in said, said
    assert result.returncode == 28, said


YESTERDAY = (int(time.time()) // 86400 - 1) * 86400  # 00:00 UTC


@pytest.mark.parametrize("direction", ["upload", "mirror"])
@pytest.mark.parametrize("listed", [0, 60], ids=["midnight", "a-minute-past"])
def test_a_file_changed_later_on_the_day_of_a_midnight_listing_is_sent(brev, direction, listed):
    # "Dec 17 00:00" is a time of day: it counts to the minute, on a day's first minute too.
    with Vsftpd() as server:
        site = Site(brev, server, "Time Zone=UTC")
        write(site.remote / "f.txt", b"old", YESTERDAY + listed)
        (site.remote / "f.txt").chmod(0o666)
        write(site.local / "f.txt", b"changed at three", YESTERDAY + 15 * 3600)
        result = site.sync(direction)
        there = (site.remote / "f.txt").read_bytes()
    text = out(result)
    assert (result.returncode, result.stderr) == (0, b""), text
    assert "STOR f.txt" in text, text
    assert there == b"changed at three", text


@pytest.mark.parametrize("how", ["older", "quick-sync"])
def test_a_local_file_of_1900_is_a_real_time(brev, how):
    # 1900-01-01 00:00:00 is also what a listing's unreadable time is shown as; a real local
    # time of that instant is older than the server's file, never "unknown". tmpfs keeps it.
    start = -2208988800  # 1900-01-01 00:00:00 UTC
    local = pathlib.Path(tempfile.mkdtemp(prefix="brev-1900-", dir="/dev/shm"))
    try:
        write(local / "f.txt", b"ancient", start)
        if (local / "f.txt").stat().st_mtime != start:
            pytest.skip("no file system here keeps a time of 1900")
        with Vsftpd() as server:
            site = Site(brev, server, "Time Zone=UTC")
            write(site.remote / "f.txt", b"the server's", OLD)
            if how == "older":
                result = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", "older",
                                  server.url("pub/www/f.txt"), local)
            else:
                result = site.sync("download", local=local)
        landed = (local / "f.txt").read_bytes()
    finally:
        shutil.rmtree(local, ignore_errors=True)
    text = out(result)
    assert (result.returncode, result.stderr) == (0, b""), text
    assert "could not be read" not in text, text
    assert landed == b"the server's", text
