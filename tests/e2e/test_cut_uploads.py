"""Uploads that do not arrive whole: a copy given up part way is removed from the server (it would
pass for the newer copy), but never a file the upload did not write. Against each real server
behind fault_proxy (a session cut in the middle of the data), and scripted pyftpdlib where a server
must lie."""

import os
import signal
import subprocess
import time

import pytest

from conftest import _brevcmd_path
from fault_proxy import Fault, FaultProxy
from peers import SERVERS, Proftpd, PyFtpd, Vsftpd
from test_stored_sessions import sessiondrive
from test_transfers import configure, text

SIZE = 600_000
CUT = 200_000
DATA = os.urandom(SIZE)


def upload(brev, source, target, *extra, retries=1):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                    "binary", *extra, source, target, timeout=60)


# Every try of the file is cut by a 421 after CUT bytes reached the server, so the run gives up on
# it. What the server holds of it would carry the time of the cut, and the next "/Overwrite older"
# would keep it: the run removes it and says so, and the next run sends the file whole.
@pytest.mark.parametrize("server_name", list(SERVERS))
def test_an_upload_given_up_part_way_is_removed_and_sent_again(brev, server_name):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with SERVERS[server_name]() as server:
        with FaultProxy(server.port, Fault("STOR", "421", times=-1, after=CUT)) as proxy:
            # The server may not have stored a byte when the reconnect looks: the run knows from
            # its first look that the file was not there before, so what is there is its own.
            first = upload(brev, local, proxy.url("pub/"), "/Overwrite", "older")
        out = text(first)
        assert first.returncode == 28, out
        assert len(proxy.sent("STOR")) == 2, out  # the first try and one resume
        assert "'/pub/f.bin' is incomplete: removing it from the server" in out, out
        assert not (server.pub / "f.bin").exists(), out
        again = upload(brev, local, server.url("pub/"), "/Overwrite", "older")
        assert again.returncode == 0, text(again)
        assert (server.pub / "f.bin").read_bytes() == DATA


OLD = 1_000_000_000  # 2001-09-09
KEPT = os.urandom(300_000)


def refusing(kind):
    """A server that refuses an upload part way and keeps the file it had."""
    if kind == "proftpd":
        # Uploads go to a hidden file first; one over the limit is dropped, the old file stays.
        return Proftpd(anon_extra="  HiddenStores on\n  MaxStoreFileSize 100 Kb\n")
    return PyFtpd("store451")


def sync(brev, port, direction="upload", retries=0):
    """/QuickSync of ./site with the server's /pub on `port`, through a stored session."""
    folder = brev.home / "conf"
    folder.mkdir(exist_ok=True)
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={port}", "User Name=anonymous", "Password=guest@")
    assert stored.returncode == 0, stored.stderr
    return brev.run("/F", folder, "/NoPrompt", "/RetryCount", str(retries), "/RetryDelay", "0",
                    "/QuickSync", "./site", "/S", "/Work/Site", "/pub", direction, timeout=60)


# The server took the upload aside and refused it (proftpd's hidden stores over a size limit, a
# scripted 150 then 451): its old, whole file is what the server holds, and it stays.
@pytest.mark.parametrize("kind", ["proftpd", "pyftpdlib"])
@pytest.mark.parametrize("how", ["command-line", "command-line-unasked", "quicksync"])
def test_a_refused_upload_never_removes_a_file_it_did_not_write(brev, kind, how):
    configure(brev)
    local = brev.cwd / "site" / "f.bin"
    local.parent.mkdir()
    local.write_bytes(DATA)
    with refusing(kind) as server:
        old = server.pub / "f.bin"
        old.write_bytes(KEPT)
        old.chmod(0o666)
        os.utime(old, (OLD, OLD))
        if how == "command-line":
            result = upload(brev, local, server.url("pub/"), "/Overwrite", "older", retries=0)
        elif how == "command-line-unasked":  # overwritten unasked: nothing known of the file
            result = upload(brev, local, server.url("pub/"), retries=0)
        else:
            result = sync(brev, server.port)
        out = text(result)
        assert result.returncode == 28, out
        assert old.read_bytes() == KEPT, out
        assert "removing it from the server" not in out, out
        assert "'/pub/f.bin' was left on the server" in out, out


# A server that takes uploads aside loses the session in the middle of each, with no reply: its old
# file stays whole. The synchronize's compare knew that file's size before the upload, so the
# removal sees it unchanged and keeps it, even where it is shorter than what was sent.
@pytest.mark.parametrize("old_size", [300_000, 500_000], ids=["shorter-than-sent", "longer"])
def test_a_lost_upload_never_removes_a_file_a_synchronize_knew(brev, old_size):
    configure(brev)
    local = brev.cwd / "site" / "f.bin"
    local.parent.mkdir()
    local.write_bytes(DATA)
    kept = KEPT[:old_size] if old_size <= len(KEPT) else os.urandom(old_size)
    with PyFtpd("storedrop", env={"DROP_AFTER": "400000"}) as server:
        old = server.pub / "f.bin"
        old.write_bytes(kept)
        os.utime(old, (OLD, OLD))
        result = sync(brev, server.port)
        out = text(result)
        assert result.returncode == 28, out
        assert old.read_bytes() == kept, out
        assert "removing it from the server" not in out, out
        assert "'/pub/f.bin' was left on the server" in out, out


# A relay between brevcmd and the server passes only the first CUT bytes of an upload's data and
# then ends the data flow cleanly, dropping the rest: every send succeeds and the server stores a
# short file with 226. A synchronize asks the stored size and takes a difference for a cut: the
# file resumes (the relay cut once) or, once the retries are used up, fails and its partial copy
# goes, so the next mirror never fetches it back over the whole local file.
@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("shorts, whole", [(1, True), (-1, False)],
                         ids=["short-once", "short-every-time"])
def test_a_short_upload_never_passes_for_whole(brev, server_name, shorts, whole):
    configure(brev)
    local = brev.cwd / "site" / "f.bin"
    local.parent.mkdir()
    local.write_bytes(DATA)
    with SERVERS[server_name]() as server:
        stored = server.pub / "f.bin"
        with FaultProxy(server.port, Fault("STOR", "short", times=shorts, after=CUT)) as proxy:
            first = sync(brev, proxy.port, retries=1)
        out = text(first)
        assert "transferred in" not in out or whole, out
        if whole:
            assert first.returncode == 0, out
            if server_name != "pyftpdlib":  # which reads "LIST -L f.bin" as a path: not there
                assert proxy.sent("REST") == [f"REST {CUT}"], out  # only the rest came again
            assert stored.read_bytes() == DATA, out
        else:
            assert first.returncode == 28, out
            assert len(proxy.sent("STOR")) == 2, out
            assert not stored.exists(), out
        again = sync(brev, server.port, "mirror")
        assert again.returncode == 0, text(again)
        assert local.read_bytes() == DATA and stored.read_bytes() == DATA



# proftpd stores uploads aside first and drops what it holds of one cut part way: the session is
# lost after CUT_LATE bytes, and the server's file is still the old, shorter one. Nothing was known
# of it before (the upload overwrites unasked), so its size after the loss tells nothing of what
# the run wrote: the old file is never removed, and the run fails with the warning or sends the
# file whole.
CUT_LATE = 400_000


def test_a_file_stored_aside_is_never_removed_after_a_cut(brev):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with Proftpd(anon_extra="  HiddenStores on\n") as server:
        old = server.pub / "f.bin"
        old.write_bytes(KEPT)
        old.chmod(0o666)
        os.utime(old, (OLD, OLD))
        with FaultProxy(server.port, Fault("STOR", "kill", after=CUT_LATE)) as proxy:
            result = upload(brev, local, proxy.url("pub/"))
        out = text(result)
        assert proxy.sent("DELE") == [], out
        if result.returncode == 0:
            assert old.read_bytes() == DATA, out
        else:
            assert result.returncode == 28, out
            assert old.read_bytes() == KEPT, out
            assert "'/pub/f.bin' was left on the server" in out, out


# A synchronize's upload that the server took whole (every byte sent, 226) is asked the size it
# stored. Ctrl-C while that answer is still to come cuts no upload: the file stays on the server
# whole, nothing calls it incomplete, and no command goes out while the answer is awaited.
def test_ctrl_c_while_a_whole_upload_is_checked_keeps_it(brev):
    configure(brev)
    local = brev.cwd / "site" / "big.bin"
    local.parent.mkdir()
    local.write_bytes(DATA)
    with Vsftpd() as server:
        with FaultProxy(server.port, Fault("SIZE", "mute", match="big.bin")) as proxy:
            folder = brev.home / "conf"
            folder.mkdir()
            stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                                  f"Host Port={proxy.port}", "User Name=anonymous",
                                  "Password=guest@")
            assert stored.returncode == 0, stored.stderr
            proc = subprocess.Popen(
                [str(_brevcmd_path()), "/F", str(folder), "/NoPrompt", "/RetryCount", "0",
                 "/QuickSync", "./site", "/S", "/Work/Site", "/pub", "upload"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=brev.cwd, env=brev.env)
            try:
                deadline = time.monotonic() + 30
                while not proxy.sent("SIZE") and time.monotonic() < deadline:
                    time.sleep(0.02)
                assert proxy.sent("STOR"), proxy.commands
                asked = len(proxy.commands)
                proc.send_signal(signal.SIGINT)
                stdout, stderr = proc.communicate(timeout=60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        out = stdout.decode("utf-8", "replace") + stderr.decode("utf-8", "replace")
        assert proxy.commands[asked:] in ([], ["QUIT"]), out
        assert "incomplete" not in out, out
        assert (server.pub / "big.bin").read_bytes() == DATA, out


# A copy given up part way whose removal cannot be done (the session dies at DELE) is named with
# the reason, so that the user removes it by hand.
def test_a_cut_upload_that_cannot_be_removed_is_named(brev):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with Vsftpd() as server:
        faults = (Fault("STOR", "421", times=-1, after=CUT), Fault("DELE", "close"))
        with FaultProxy(server.port, *faults) as proxy:
            result = upload(brev, local, proxy.url("pub/"))
        out = text(result)
        assert result.returncode == 28, out
        assert proxy.sent("DELE") == ["DELE f.bin"], out
        assert "'/pub/f.bin' could not be removed from the server (" in out, out
        assert (server.pub / "f.bin").exists(), out


# The removal of a cut copy goes into its folder first: where the server refuses that, the copy
# is named, and nothing of that name elsewhere (the login folder's) is touched.
def test_a_cut_upload_whose_folder_is_refused_is_named(brev):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with PyFtpd() as server:
        unrelated = server.anon / "f.bin"
        unrelated.write_bytes(KEPT)
        # The first session goes into /pub and the reconnect goes back there: the third time
        # is the removal's.
        faults = (Fault("STOR", "421", times=-1, after=CUT),
                  Fault("CWD", "refuse", match="/pub", skip=2))
        with FaultProxy(server.port, *faults) as proxy:
            result = upload(brev, local, proxy.url("pub/"), retries=0)
        out = text(result)
        assert result.returncode == 28, out
        assert proxy.sent("DELE") == [], out
        assert unrelated.read_bytes() == KEPT, out
        assert (server.pub / "f.bin").exists(), out
    stderr = result.stderr.decode().splitlines()
    assert stderr[-2:] == [
        "The incomplete upload '/pub/f.bin' could not be removed from the server (550 Permission "
        "denied.).  Remove it by hand: a later run would take it for the newer copy.",
        "Result code 0xE000001C."], out
