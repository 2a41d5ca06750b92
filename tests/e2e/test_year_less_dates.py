"""A listed date without a year is the one nearest to now. brevcmd's clock is set (libfaketime) to
2026-12-31 23:58 UTC while the server, a few minutes ahead, lists "Jan 01 00:03": that file is from
2027, newer than a local copy of the evening before, so an upload never writes over it and a
download with /Overwrite older fetches it."""

import os
import pathlib

import pytest

from peers import PyFtpd
from test_stored_sessions import sessiondrive
from test_transfers import text

FAKETIME = pathlib.Path("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")
CLOCK = {
    "LD_PRELOAD": str(FAKETIME),
    "FAKETIME": "@2026-12-31 23:58:00",
    "TZ": "UTC",
    "FAKETIME_DONT_FAKE_MONOTONIC": "1",  # timers and time-outs run on the real clock
    "NO_FAKE_STAT": "1",  # file times stay as the disk has them
}
EVENING = 1_798_743_600  # 2026-12-31 20:00 UTC
SERVER = b"written on the server just after new year"
LOCAL = b"the local copy of the evening before"


@pytest.fixture
def server():
    if not FAKETIME.exists():
        pytest.fail("libfaketime is missing: scripts/deps installs it")
    env = {"PEER_PASSWORD": "pw", "LISTED_DATE": "Jan 01 00:03"}
    with PyFtpd("dated", env=env) as peer:
        (peer.user_dir / "notes.txt").write_bytes(SERVER)
        yield peer


def local_copy(brev):
    site = brev.cwd / "site"
    site.mkdir()
    path = site / "notes.txt"
    path.write_bytes(LOCAL)
    os.utime(path, (EVENING, EVENING))
    return path


def test_an_upload_sync_never_writes_over_a_file_listed_just_after_new_year(brev, server):
    local = local_copy(brev)
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={server.port}", "User Name=user", "Password=pw",
                          "Time Zone=UTC")
    assert stored.returncode == 0, stored.stderr
    result = brev.run("/F", folder, "/NoPrompt", "/RetryCount", "0", "/QuickSync", "./site",
                      "/S", "/Work/Site", "/", "upload", env=CLOCK)
    said = text(result)
    assert said.startswith("2026-12-31 23:5"), said  # the trace's clock is the one set
    assert (result.returncode, result.stderr) == (0, b""), said
    assert "STOR " not in said, said
    assert (server.user_dir / "notes.txt").read_bytes() == SERVER, said
    assert local.read_bytes() == LOCAL, said


def test_a_download_of_newer_files_fetches_a_file_listed_just_after_new_year(brev, server):
    local = local_copy(brev)
    result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", "/Overwrite",
                      "older", server.url("notes.txt", "user", "pw"), local.parent, env=CLOCK)
    said = text(result)
    assert said.startswith("2026-12-31 23:5"), said  # the trace's clock is the one set
    assert (result.returncode, result.stderr) == (0, b""), said
    assert "RETR notes.txt" in said, said
    assert local.read_bytes() == SERVER, said
