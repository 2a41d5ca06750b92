"""What one run may hold against a server that lists without end: a tree whose every folder lists
50,000 folders, and a listing whose lines never stop. The walk and the listing are bounded, so
the run ends early with "out of memory" (status 2) and its reason, its peak memory well below
512 MiB, and its log small; under a memory limit it never aborts."""

import os
import resource
import subprocess
import threading

import pytest

from conftest import _brevcmd_path
from peers import PyFtpd
from test_stored_sessions import sessiondrive
from test_transfers import text

OUT_OF_MEMORY = 2  # 0xE0000002
MiB = 1024 * 1024


def measured(brev, *args, address_space=1024 * MiB, timeout=120):
    """Runs brevcmd under an address-space limit; returns (completed run, peak RSS in bytes)."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    out_path, err_path = brev.home / "run.out", brev.home / "run.err"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen([str(_brevcmd_path()), "/RetryCount", "0", "/NoPrompt",
                                 *[str(a) for a in args]],
                                cwd=brev.cwd, env=brev.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, preexec_fn=limit)
        # The child's own peak memory comes with its exit status alone, so it is reaped here.
        killer = threading.Timer(timeout, proc.kill)
        killer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            killer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    completed = subprocess.CompletedProcess(args, proc.returncode, out_path.read_bytes(),
                                            err_path.read_bytes())
    return completed, usage.ru_maxrss * 1024


def crash_file(brev):
    return brev.home / ".local" / "state" / "brevant" / "Brevant.dmp"


@pytest.mark.parametrize("how", ["download", "delete", "server-to-server"])
def test_a_tree_as_wide_as_it_is_deep_stops_at_the_walks_bound(brev, how):
    # Every folder lists 50,000 folders: the walk would keep every level (1.5 GiB at 64 levels).
    with PyFtpd("widetree") as server, PyFtpd() as target:
        (server.pub / "wide").mkdir()
        args = {
            "download": [server.url("pub/wide"), str(brev.cwd) + "/"],
            "delete": ["/Delete", server.url("pub/wide")],
            "server-to-server": [server.url("pub/wide"), target.url("pub/")],
        }[how]
        result, peak = measured(brev, *args)
    out = text(result)
    assert result.returncode == OUT_OF_MEMORY, out
    assert "the folder tree is too large: what waits to be handled would take more than " \
           "192 MiB of memory" in out, out
    assert result.stderr.decode().rstrip().endswith("Result code 0xE0000002."), out
    assert peak < 320 * MiB, peak
    assert not crash_file(brev).exists()


@pytest.mark.parametrize("what", ["folder", "one item"])
def test_a_listing_without_end_is_bounded_in_memory_and_in_the_log(brev, what):
    # The server's lines never stop: a folder's listing is read into the walk, a file's own
    # listing (asked before it is fetched) is held whole until it ends.
    log = brev.home / "run.log"
    with PyFtpd("endless") as server:
        (server.pub / "f.bin").write_bytes(b"x")
        source = server.url("pub/") if what == "folder" else server.url("pub/f.bin")
        result, peak = measured(brev, "/Log", log, source, str(brev.cwd) + "/")
    out = text(result)
    if what == "folder":
        assert result.returncode == OUT_OF_MEMORY, out
    else:
        assert "Listing stopped: it is longer than 67108864 bytes." in log.read_text(), out
    assert peak < 256 * MiB, peak
    assert log.stat().st_size < 4 * MiB
    assert "Listing lines left out of the log: " in log.read_text()
    assert not crash_file(brev).exists()


@pytest.mark.parametrize("mode, path, limit", [
    ("widetree", "pub/wide", 200 * MiB),
    ("endless", "pub/f.bin", 160 * MiB),
], ids=["walk", "one-item listing"])
def test_an_allocation_that_fails_ends_the_run_as_out_of_memory(brev, mode, path, limit):
    # Less memory than the bounds allow: an allocation fails somewhere along the way. The run
    # ends with "out of memory" and its message, as any failure does; it does not abort.
    with PyFtpd(mode) as server:
        (server.pub / "wide").mkdir()
        (server.pub / "f.bin").write_bytes(b"x")
        result, _ = measured(brev, server.url(path), str(brev.cwd) + "/", address_space=limit)
    err = result.stderr.decode()
    assert result.returncode == OUT_OF_MEMORY, text(result)
    assert "Not enough memory." in err, err
    assert err.rstrip().endswith("Result code 0xE0000002."), err
    assert not crash_file(brev).exists()


def test_quick_sync_ends_at_the_first_walk_that_reaches_its_bound(brev):
    # Each folder the compare finds on the server alone is copied by a walk of its own; once one
    # of them reaches the bound the run is over, not the next of 50,000 folders tried.
    folder = brev.home / "conf"
    folder.mkdir()
    with PyFtpd("widetree") as server:
        (server.pub / "wide").mkdir()
        stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", "User Name=anonymous",
                              "Password=guest@")
        assert stored.returncode == 0, stored.stderr
        (brev.cwd / "site").mkdir()
        result, peak = measured(brev, "/F", folder, "/QuickSync", "./site", "/S", "/Work/Site",
                                "/pub/wide", "download", timeout=60)
    out = text(result)
    assert result.returncode == OUT_OF_MEMORY, out
    assert out.count("the folder tree is too large") == 1, out
    assert peak < 320 * MiB, peak
