"""vsftpd and pure-ftpd leave dot files out of a LIST that does not ask for them with -a. A name
such a listing could not have shown is never taken as absent: the listings that decide what a
target holds ask for every name, so a newer server file is never written over, /QuickSync mirror
fetches it, and a second run moves nothing."""

import os
import time

import pytest

from peers import PureFtpd, PyFtpd, Vsftpd
from test_stored_sessions import sessiondrive
from test_transfers import configure, text

REAL = {"vsftpd": Vsftpd, "pure-ftpd": lambda: PureFtpd(login=True)}
OLD = 1_577_836_800  # 2020-01-01 00:00 UTC
NEWER = b"the newer server copy"
OLDER = b"an older local copy"


def login(server):
    return ("user", "12345") if isinstance(server, PureFtpd) else ("anonymous", "g@")


def write(path, data, mtime):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    os.utime(path, (mtime, mtime))


def sync(brev, server, direction, *settings):
    folder = brev.home / "conf"
    folder.mkdir(exist_ok=True)
    user, password = login(server)
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={server.port}", f"User Name={user}",
                          f"Password={password}", "Time Zone=UTC", *settings)
    assert stored.returncode == 0, stored.stderr
    return brev.run("/F", folder, "/NoPrompt", "/RetryCount", "0", "/QuickSync", "./site", "/S",
                    "/Work/Site", "/pub/www", direction, timeout=60)


def server_site(server):
    remote = server.pub / "www"
    remote.mkdir()
    remote.chmod(0o777)
    return remote


def moved(said):
    """The STOR and RETR commands of a run's trace."""
    return [line.split("): ", 1)[1] for line in said.splitlines()
            if line.split("): ", 1)[-1].startswith(("STOR ", "RETR "))]


# What each direction moves: an upload leaves the newer server .env alone and sends the
# local-only n.txt (which a mirror would fetch back once the minute of its upload has passed), a
# mirror fetches .env and the dot file of a folder only the server has.
SYNCS = {
    "upload": (["STOR n.txt"], OLDER),
    "mirror": (["RETR .env", "RETR .rc"], NEWER),
}


@pytest.mark.parametrize("direction", list(SYNCS))
@pytest.mark.parametrize("server_name", list(REAL))
def test_a_newer_server_dot_file_is_never_written_over_and_a_rerun_moves_nothing(
        brev, server_name, direction):
    commands, local_after = SYNCS[direction]
    now = int(time.time()) // 60 * 60
    site = brev.cwd / "site"
    with REAL[server_name]() as server:
        remote = server_site(server)
        write(site / ".env", OLDER, OLD)
        if direction == "upload":
            write(site / "n.txt", b"only here", now)
        write(remote / ".env", NEWER, now)
        write(remote / "sub" / ".rc", b"a dot file only there", now)
        for path in remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        first = sync(brev, server, direction)
        again = sync(brev, server, direction)
        held = (remote / ".env").read_bytes()
    said = text(first)
    assert (first.returncode, first.stderr) == (0, b""), said
    assert sorted(moved(said)) == commands, said
    assert held == NEWER, said
    assert (site / ".env").read_bytes() == local_after, said
    assert (again.returncode, again.stderr, moved(text(again))) == (0, b"", []), text(again)


# A session whose "LIST Options" send no letters lists with a bare LIST (its server may take
# none), which leaves dot files out: a local-only dot name is asked for with SIZE (a dot folder:
# entered) before anything is written there. Found, it is skipped with a warning; one the server
# lacks still goes up.
@pytest.mark.parametrize("server_name", list(REAL))
def test_a_dot_name_a_bare_listing_left_out_is_asked_for_first(brev, server_name):
    now = int(time.time()) // 60 * 60
    site = brev.cwd / "site"
    with REAL[server_name]() as server:
        remote = server_site(server)
        write(site / ".env", OLDER, OLD)
        write(remote / ".env", NEWER, now)
        write(site / ".conf" / "x", OLDER, OLD)
        write(remote / ".conf" / "x", NEWER, now)
        write(site / ".new", b"only here", now)
        for path in remote.rglob("*"):
            path.chmod(0o777 if path.is_dir() else 0o666)
        result = sync(brev, server, "upload", "LIST Options=0")
        held = [(remote / name).read_bytes() for name in (".env", ".conf/x", ".new")]
    said = text(result)
    assert held == [NEWER, NEWER, b"only here"], said
    assert moved(said) == ["STOR .new"], said
    assert "LIST -" not in said, said
    for name in (".env", ".conf"):
        assert (f"'{site / name}' is left out of the server's listing, which leaves out names "
                "that start with '.'.  It will be skipped.\n") in result.stderr.decode(), said
    assert result.returncode == 28, said


def url(server, path):
    user, password = login(server)
    return server.url(path, user, password)


# How the file goes; the target's copy of .env is the newer.
BY_NAME = ["upload", "tree", "copy"]


# A plain upload, a tree upload and a copy between servers check their target by name before
# writing it with /Overwrite older: the target's time decides, also for a dot file.
@pytest.mark.parametrize("how", BY_NAME)
@pytest.mark.parametrize("server_name", list(REAL))
def test_overwrite_older_reads_the_time_of_a_dot_file_at_the_target(brev, server_name, how):
    configure(brev)
    source_time, target_time = OLD, int(time.time()) // 60 * 60
    site = brev.cwd / "site"
    with REAL[server_name]() as server, PyFtpd() as other:
        remote = server_site(server)
        if how == "tree":
            remote = remote / "site"
            remote.mkdir(mode=0o777)
            remote.chmod(0o777)
        write(remote / ".env", NEWER, target_time)
        (remote / ".env").chmod(0o666)
        if how == "copy":
            write(other.pub / ".env", OLDER, source_time)
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary",
                              "/Overwrite", "older", other.url("pub/.env"),
                              url(server, "pub/www/"))
        else:
            write(site / ".env", OLDER, source_time)
            source = site if how == "tree" else site / ".env"
            result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary",
                              "/Overwrite", "older", source, url(server, "pub/www/"))
        held = (remote / ".env").read_bytes()
    said = text(result)
    assert (result.returncode, result.stderr) == (0, b""), said
    assert held == NEWER, said
    assert "Skipping file transfer: target is not older than the source." in said, said
