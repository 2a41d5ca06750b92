"""An existing target is kept unless the overwrite rule says otherwise, also when the server
cannot tell whether it exists (a name it reads as a pattern, a hidden name, a refused one-item
listing and SIZE), in uploads and in copies between two servers. A download left incomplete
never looks newer than the server's whole copy, so a later run fetches it again; a whole one takes
the time the server lists for it."""

import os
import pathlib
import shutil
import tempfile

import pytest

from peers import Proftpd, PureFtpd, PyFtpd, Vsftpd
from test_quick_sync import Site
from test_stored_sessions import sessiondrive
from test_transfers import configure, quote, text

OLD, NEW = b"remote old", b"local new data"
T_EARLY, T_LATE = 1_000_000_000, 1_600_000_000
UNKNOWN = "cannot tell whether the target exists"

# Scripted: a one-item LIST refused with 450 and SIZE with 502 (see pyftpd_peer.Unlisted).
UNLISTED = ("unlisted", {"SIZE_REPLY": "502 Command not implemented."})
# Scripted: a one-item LIST that lists nothing while SIZE finds the file.
EMPTY = ("unlisted", {"LIST_EMPTY": "1"})


def put(path, data, mtime):
    path.write_bytes(data)
    path.chmod(0o666)
    os.utime(path, (mtime, mtime))


def server(kind):
    if kind == "vsftpd":
        return Vsftpd()
    if kind == "proftpd":
        return Proftpd()
    if kind == "pure-ftpd":
        return PureFtpd(login=True)  # anonymous users may not overwrite there
    return PyFtpd(*kind)


# (server, name, URL type, /Overwrite, answers to the question, remote written, asked, message).
# vsftpd reads "{b}.bin" in "LIST {b}.bin" as a pattern and lists nothing; proftpd lists no
# hidden name without -a; pure-ftpd reads "LIST -l.txt" as options and "LIST a b.txt" as two
# names and lists nothing; pyftpdlib's SIZE refuses ASCII mode with 550.
UPLOADS = {
    "vsftpd-braces-never": ("vsftpd", "{b}.bin", "i", "never", b"", False, False, False),
    "vsftpd-braces-older": ("vsftpd", "{b,c}.bin", "i", "older", b"", False, False, False),
    "proftpd-hidden-never": ("proftpd", ".hidden.bin", "i", "never", b"", False, False, False),
    "refused-never": (UNLISTED, "f.bin", "i", "never", b"", False, False, True),
    "refused-older": (UNLISTED, "f.bin", "i", "older", b"", False, False, True),
    "refused-prompt-no": (UNLISTED, "f.bin", "i", "prompt", b"n", False, True, False),
    "refused-prompt-yes": (UNLISTED, "f.bin", "i", "prompt", b"y", True, True, False),
    "ascii-size-550-never": (("unlisted", {}), "f.txt", "a", "never", b"", False, False, True),
    "pureftpd-dash-never": ("pure-ftpd", "-l.txt", "i", "never", b"", False, False, False),
    "pureftpd-blank-older": ("pure-ftpd", "a b.txt", "i", "older", b"", False, False, False),
    "pureftpd-dash-prompt-yes": ("pure-ftpd", "-l.txt", "i", "prompt", b"y", True, True, False),
    "empty-listing-never": (EMPTY, "f.bin", "i", "never", b"", False, False, False),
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
    "pureftpd-dash-never": ("pure-ftpd", "-l.txt", "never"),
    "pureftpd-blank-older": ("pure-ftpd", "a b.txt", "older"),
    "empty-listing-never": (EMPTY, "f.bin", "never"),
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


DATA = os.urandom(600_000)
CUT = 200_000


# How a download is left incomplete: (server mode, its environment, /RetryCount, status).
CUTS = {
    "retries-used-up": ("drop", {"DROP_AFTER": str(CUT)}, 1, 28),
    "failure": ("reset", {"RESET_AFTER": str(CUT)}, 0, 28),
    "ctrl-c": ("slow", {"SLOW_RATE": "65536"}, 0, 21),
}


@pytest.mark.parametrize("mode, env, retries, status", list(CUTS.values()), ids=list(CUTS))
def test_a_download_left_incomplete_is_fetched_again_by_overwrite_older(
        brev, mode, env, retries, status):
    configure(brev)
    partial = brev.cwd / "f.bin"
    with PyFtpd(mode, env=env) as peer:
        put(peer.anon / "f.bin", DATA, T_EARLY)
        args = ["/RetryCount", retries, "/RetryDelay", "0", "/NoPrompt",
                peer.url("f.bin;type=i"), brev.cwd]
        cut = brev.interrupt(*args, partial=partial) if mode == "slow" else brev.run(*args)
    out = text(cut)
    assert cut.returncode == status, out
    assert 0 < partial.stat().st_size < len(DATA), out
    assert partial.stat().st_mtime < T_EARLY, out  # never newer than the server's whole copy
    with PyFtpd() as peer:
        put(peer.anon / "f.bin", DATA, T_EARLY)
        again = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", "older",
                         peer.url("f.bin;type=i"), brev.cwd)
    assert again.returncode == 0, text(again)
    assert partial.read_bytes() == DATA, text(again)


def test_quick_sync_mirror_after_a_cut_download_fetches_instead_of_uploading_it(brev):
    with PyFtpd("drop", env={"DROP_AFTER": str(CUT), "PEER_PASSWORD": "pw"}) as cutter:
        site = Site(brev, cutter)
        put(site.remote / "f.bin", DATA, T_EARLY)
        first = site.sync("download")
    assert first.returncode == 28, text(first)
    assert 0 < (site.local / "f.bin").stat().st_size < len(DATA), text(first)
    # The same remote folder on a server that moves files whole.
    with PyFtpd(env={"PEER_PASSWORD": "pw"}) as server:
        site.remote = server.user_dir / "www"
        site.remote.mkdir(mode=0o777)
        put(site.remote / "f.bin", DATA, T_EARLY)
        moved = sessiondrive(brev, site.folder, "set", "/Work/Site A", f"Host Port={server.port}")
        assert moved.returncode == 0, moved.stderr
        second = site.sync("mirror")
        remote = (site.remote / "f.bin").read_bytes()
    assert second.returncode == 0, text(second)
    assert remote == DATA, text(second)  # the server's whole copy is not written over
    assert (site.local / "f.bin").read_bytes() == DATA, text(second)


LISTED = 1_057_840_496  # 2003-07-10 12:34:56 UTC


def tree_file(peer):
    """A file below the top of the folder asked for, listed with its time."""
    (peer.anon / "d" / "sub").mkdir(parents=True)
    put(peer.anon / "d" / "sub" / "f.bin", DATA, LISTED)
    return peer.url("d/"), "d/sub/f.bin"


def vms_path(peer):
    """A VMS file named by its full path, on a session that moves by name."""
    (peer.anon / "JOE" / "PUB").mkdir(parents=True)
    put(peer.anon / "JOE" / "PUB" / "LOGIN.COM", DATA, LISTED)
    return peer.url(quote("DISK$USER:[JOE.PUB]LOGIN.COM") + ";type=i"), "LOGIN.COM"


# (server, source, what is already there, settings). Below the top of a tree the listing gives
# the times, and the size is asked only for the overwrite question (answered "yes").
TIMES = {
    "vsftpd-tree-asked": ("vsftpd", tree_file, "d/sub/f.bin", ""),
    "proftpd-tree-asked": ("proftpd", tree_file, "d/sub/f.bin", ""),
    "pyftpdlib-tree-asked": (("plain", {}), tree_file, "d/sub/f.bin", ""),
    "vms-full-path": (("vms", {}), vms_path, None,
                      '"Disable Directory Tree Detection"=dword:00000001\n'),
}


@pytest.mark.parametrize("kind, source, existing, settings", list(TIMES.values()), ids=list(TIMES))
def test_a_downloaded_file_takes_its_listed_time(brev, kind, source, existing, settings):
    configure(brev)
    brev.user_hive.write_text(brev.user_hive.read_text() + settings)
    if existing:
        (brev.cwd / existing).parent.mkdir(parents=True)
        (brev.cwd / existing).write_bytes(b"older local copy")
    with server(kind) as peer:
        url, name = source(peer)
        result = brev.run("/RetryCount", "0", "/Overwrite", "prompt", url, brev.cwd,
                          stdin=b"yy")
    out = text(result)
    assert result.returncode == 0, out
    assert (brev.cwd / name).read_bytes() == DATA, out
    # Listings show the day, the minute or the second, in the server's zone.
    assert abs((brev.cwd / name).stat().st_mtime - LISTED) < 2 * 86400, out


# A server may list a file as last written on 1900-01-01 (tmpfs keeps that time; an unreadable
# listed date is shown as it too): a whole download takes it as it takes any listed time.
def test_a_download_listed_at_1900_takes_that_time(brev):
    configure(brev)
    start = -2208988800  # 1900-01-01 00:00:00 UTC
    local = pathlib.Path(tempfile.mkdtemp(prefix="brev-1900-", dir="/dev/shm"))
    try:
        os.utime(local, (start, start))
        if local.stat().st_mtime != start:
            pytest.skip("no file system here keeps a time of 1900")
        with PyFtpd("dated", env={"LISTED_DATE": "Jan 01  1900"}) as peer:
            (peer.pub / "d").mkdir()
            put(peer.pub / "d" / "f.bin", DATA, LISTED)
            result = brev.run("/RetryCount", "0", "/NoPrompt", peer.url("pub/d/;type=i"), local,
                              env={"TZ": "UTC"})  # the server's zone: it names no other
        out = text(result)
        assert result.returncode == 0, out
        assert (local / "d" / "f.bin").read_bytes() == DATA, out
        assert (local / "d" / "f.bin").stat().st_mtime == start, out
    finally:
        shutil.rmtree(local, ignore_errors=True)


Y2020, Y2023, Y2027 = 1_580_000_000, 1_680_000_000, 1_800_000_000
UNREADABLE_TIME = "could not be read"


# A listing time that cannot be read (a long-iso date, a month that is no month name) decides no
# copy: (what runs, the local file's time, the server file's time, status). Neither file changes.
UNREADABLE = {
    "overwrite-older-upload": ("older", Y2023, Y2027, 0),
    "quicksync-upload": ("upload", Y2023, Y2027, 28),
    "quicksync-download": ("download", Y2023, Y2020, 28),
}


@pytest.mark.parametrize("form", ["iso", "nomonth"])
@pytest.mark.parametrize("how, local_time, remote_time, status", list(UNREADABLE.values()),
                         ids=list(UNREADABLE))
def test_a_listed_time_that_cannot_be_read_decides_no_copy(
        brev, form, how, local_time, remote_time, status):
    configure(brev)
    with PyFtpd("unreadable", env={"DATE_FORM": form, "PEER_PASSWORD": "pw"}) as peer:
        if how == "older":
            local, remote = brev.cwd / "f.bin", peer.pub / "f.bin"
        else:
            site = Site(brev, peer)
            local, remote = site.local / "f.bin", site.remote / "f.bin"
        put(local, NEW, local_time)
        put(remote, OLD, remote_time)
        if how == "older":
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/Overwrite", "older", local,
                              peer.url("pub/;type=i"))
        else:
            result = site.sync(how)
        remote_after = remote.read_bytes()
    out = text(result)
    assert result.returncode == status, out
    assert remote_after == OLD, out
    assert local.read_bytes() == NEW, out
    assert UNREADABLE_TIME in out, out


# A local copy as long as the server's file is whole only to a resume: "/Overwrite prompt" asks
# about it as about any other, and the answer decides.
@pytest.mark.parametrize("keys, written", [(b"y", True), (b"n", False)], ids=["yes", "no"])
def test_the_overwrite_question_is_asked_for_a_copy_of_the_same_size(brev, keys, written):
    configure(brev)
    old = os.urandom(len(DATA))
    (brev.cwd / "f.bin").write_bytes(old)
    with PyFtpd() as peer:
        put(peer.pub / "f.bin", DATA, T_LATE)
        result = brev.run("/RetryCount", "0", "/Overwrite", "prompt",
                          peer.url("pub/f.bin;type=i"), brev.cwd, stdin=keys)
    out = text(result)
    assert result.returncode == 0, out
    assert f"\nOverwrite f.bin ([Y]es, [N]o){keys.decode()}\n" in result.stdout.decode(), out
    assert (brev.cwd / "f.bin").read_bytes() == (DATA if written else old), out
