"""Copies between two servers: files and trees byte for byte with the servers exchanging the
data directly (either server listening) and relayed through brevcmd, the fallback ladder from one
to the next, the global switch that disables direct exchanges, a server that names another host
in its passive reply, a refused download that must not touch the target, a relay whose source
breaks off while the target is slow, servers that send what is no reply (lines without a reply
code, a 200 to REST) while the other waits, and the transfer type a source URL asks for."""

import os
import time

import pytest

from fault_proxy import Fault, FaultProxy
from peers import PyFtpd, Vsftpd
from test_transfers import GLOBAL, digests, text, write_tree

FAILED = 28  # 0xE000001C


def configure(brev, disable=False, timeout=10):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL +
                              '"Data Connection Type"=dword:00000002\n'
                              f'"Timeout"=dword:{timeout:08x}\n'
                              '"Overwrite Action"=dword:00000001\n'
                              f'"Disable Server To Server Transfers"=dword:{int(disable):08x}\n')


def run(brev, *args):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", *args, timeout=90)


def fill(server, kind):
    """Source data below the anonymous root: a file or a tree; returns (url path, local root)."""
    if kind == "file":
        (server.anon / "d").mkdir()
        (server.anon / "d" / "f.bin").write_bytes(os.urandom(300000))
        return "d/f.bin", server.anon / "d"
    write_tree(server.anon / "t")
    return "t/", server.anon / "t"


# (source, target, disable, the line that tells the data path)
LADDER = {
    "target-listens": (("plain",), ("plain",), False, "PORT 127,0,0,1"),
    "source-listens": (("plain",), ("pasv502",), False, "asking the source"),
    "relay-by-fallback": (("pasv502",), ("pasv502",), False, "relaying the data"),
    "relay-disabled": (("plain",), ("plain",), True, None),
}


@pytest.mark.parametrize("kind", ["file", "tree"])
@pytest.mark.parametrize("path", list(LADDER))
def test_pyftpdlib_pair_down_the_ladder(brev, path, kind):
    source_mode, target_mode, disable, marker = LADDER[path]
    configure(brev, disable)
    with PyFtpd(*source_mode) as source, PyFtpd(*target_mode) as target:
        remote, root = fill(source, kind)
        result = run(brev, source.url(remote), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        copied = target.pub / root.name if kind == "tree" else target.pub
        assert digests(copied) == digests(root), out
        if marker:
            assert marker in out
        else:
            assert "PORT " not in out and "relaying" not in out


@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_type_a_on_the_source_url_copies_as_ascii(brev, disable):
    # The destination URL gives no type: that must not undo the type the source URL gives.
    configure(brev, disable)
    with PyFtpd() as source, PyFtpd() as target:
        (source.anon / "d").mkdir()
        (source.anon / "d" / "t.txt").write_bytes(b"one\r\ntwo\r\n")
        result = run(brev, source.url("d/t.txt;type=a"), target.url("pub/"))
        landed = (target.pub / "t.txt").read_bytes()
    out = text(result)
    assert (result.returncode, result.stderr) == (0, b""), out
    assert landed == b"one\ntwo\n", out  # the target stored ASCII as its own line ends
    assert "TYPE I" not in out and out.count("TYPE A") >= 2, out


@pytest.mark.parametrize("kind", ["file", "tree"])
@pytest.mark.parametrize("direction", ["pyftpdlib-to-vsftpd", "vsftpd-to-pyftpdlib"])
@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_vsftpd_pair(brev, direction, kind, disable):
    configure(brev, disable)
    first, second = (PyFtpd, Vsftpd) if direction.startswith("pyftpdlib") else (Vsftpd, PyFtpd)
    with first() as source, second() as target:
        remote, root = fill(source, kind)
        result = run(brev, source.url(remote), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        copied = target.pub / root.name if kind == "tree" else target.pub
        assert digests(copied) == digests(root), out
        assert ("PORT 127,0,0,1" in out) != disable, out


def test_passive_reply_naming_another_host_is_not_passed_on(brev):
    # The listening server claims 10.255.255.1; the other server is sent to its real address.
    configure(brev)
    with PyFtpd() as source, PyFtpd("pasvlie") as target:
        remote, root = fill(source, "file")
        result = run(brev, source.url(remote), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        assert "PORT 10,255,255,1" not in out and "PORT 127,0,0,1" in out, out
        assert digests(target.pub) == digests(root), out


def test_refused_relayed_download_leaves_the_target_alone(brev):
    # Relaying opens the source first. (A direct exchange sends both transfer commands at once,
    # since the listening server may answer only once data flows.)
    configure(brev, disable=True)
    with PyFtpd("retr550") as source, PyFtpd() as target:
        (source.anon / "f.bin").write_bytes(b"new contents")
        (target.pub / "f.bin").write_bytes(b"old contents, kept")
        result = run(brev, source.url("f.bin"), target.url("pub/"))
        assert result.returncode == FAILED, text(result)
        assert (target.pub / "f.bin").read_bytes() == b"old contents, kept", text(result)


def test_relay_whose_source_breaks_off_claims_nothing(brev):
    configure(brev, disable=True)
    with PyFtpd("drop", env={"DROP_AFTER": "200000"}) as source, \
            PyFtpd("slow", env={"SLOW_RATE": "100000"}) as target:
        data = os.urandom(600000)
        (source.anon / "big.bin").write_bytes(data)
        result = run(brev, source.url("big.bin"), target.url("pub/"))
        out = text(result)
        assert result.returncode == FAILED, out
        assert "Remote files closed." not in out, out
        assert "transferred in" not in out, out
        stored = target.pub / "big.bin"
        assert not stored.exists() or stored.read_bytes() != data


@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_source_lost_mid_file_reconnects_and_resumes(brev, disable):
    # The source drops both its connections once, part-way through the file: both sides log in
    # again and the file continues where the target's copy ends.
    configure(brev, disable)
    with PyFtpd("drop", env={"DROP_AFTER": "200000", "DROP_TIMES": "1"}) as source, \
            PyFtpd() as target:
        data = os.urandom(600000)
        (source.anon / "big.bin").write_bytes(data)
        result = run(brev, source.url("big.bin"), target.url("pub/"))
        out = text(result)
        log = target.log()
        assert result.returncode == 0, out
        assert "Reconnecting..." in out or "Connection terminated abnormally" in out, out
        assert (target.pub / "big.bin").read_bytes() == data, out
        assert "REST " in log, log  # resumed, not sent again whole


# A session lost at a fixed byte of the file, between two vsftpd, each behind a fault proxy; the
# data passes the proxy of whichever server listens (or both, relayed). (data path, side lost,
# whether brevcmd learns of the loss from the data connection first)
LOST_MID_FILE = {
    "relay-target": (True, "target", False),
    "relay-target-seen-in-its-data": (True, "target", True),
    "relay-source": (True, "source", False),
    "direct-target": (False, "target", False),
    # The source's server learns first (its data connection is reset) and refuses the file on
    # its control connection before the target's is seen to close.
    "direct-target-seen-by-the-source": (False, "target", True),
}


@pytest.mark.parametrize("case", list(LOST_MID_FILE))
def test_session_lost_mid_file_is_made_again_and_the_file_resumed(brev, case):
    disable, side, data_first = LOST_MID_FILE[case]
    configure(brev, disable)
    # Far more than the sockets' buffers hold, so the data cannot all be sent when the cut comes.
    data = os.urandom(24 << 20)
    with Vsftpd() as source, Vsftpd() as target:
        (source.pub / "big.bin").write_bytes(data)
        verb = "STOR" if side == "target" else "RETR"
        cut = Fault(verb, "kill", after=1 << 20, data_first=data_first)
        with FaultProxy(source.port, cut) as into, FaultProxy(target.port, cut) as out_of:
            # The target is checked first ("older" asks what it holds): a direct exchange's target
            # may die before its start reply arrives, and only a known start tells its size after
            # the loss for the run's own bytes rather than an older copy's.
            result = run(brev, "/Overwrite", "older", into.url("pub/big.bin"), out_of.url("pub/"))
            out = text(result)
            proxy = out_of if side == "target" else into
            assert proxy.sessions >= 2, out  # the cut happened and the side logged in again
            assert result.returncode == 0, out
            assert (target.pub / "big.bin").read_bytes() == data, out
            if side == "target":
                assert out_of.sent("REST"), out  # resumed, not sent again whole


# The data flow into the target ends early and cleanly (a middlebox that passes the first CUT bytes
# and drops the rest): the target stores a short file and both servers answer 226. The size the
# target then says it stored shows the cut: the copy resumes (cut once) or, once the retries are
# used up, fails. A copy given up part way (cut, or its target's session lost, every time) is
# removed from the target, as a cut upload's partial copy is.
SHORT_CUT = 200_000

# (the proxy's action on the target's side, how often, whether the copy ends whole, the overwrite
# mode asked for: "older" onto a target that is not there yet settles the file without asking the
# source anything, yet the stored size is still checked)
CUT_COPIES = {
    "short-once": ("short", 1, True, None),
    "short-every-time": ("short", -1, False, None),
    "short-every-time-older": ("short", -1, False, "older"),
    "lost-every-time": ("kill", -1, False, None),
}


@pytest.mark.parametrize("case", list(CUT_COPIES))
@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_a_cut_copy_never_passes_for_whole_nor_stays(brev, disable, case):
    action, times, whole, overwrite = CUT_COPIES[case]
    configure(brev, disable)
    data = os.urandom(600_000)
    with Vsftpd() as source, Vsftpd() as target:
        (source.pub / "f.bin").write_bytes(data)
        # A direct exchange's target lost every time may die before its start reply arrives:
        # checked first ("older" asks what it holds), its size after the loss can be told for
        # the run's own bytes, which the resume and the removal need.
        if action == "kill" and not disable:
            overwrite = "older"
        checked = ("/Overwrite", overwrite) if overwrite else ()
        with FaultProxy(target.port, Fault("STOR", action, times=times, after=SHORT_CUT)) as proxy:
            result = brev.run("/RetryCount", "1", "/RetryDelay", "0", "/NoPrompt",
                              "/DefaultType", "binary", *checked, source.url("pub/f.bin"),
                              proxy.url("pub/"), timeout=90)
        out = text(result)
        stored = target.pub / "f.bin"
        if whole:
            assert result.returncode == 0, out
            assert stored.read_bytes() == data, out
            assert proxy.sent("REST") == [f"REST {SHORT_CUT}"], out  # only the rest came again
        else:
            assert result.returncode == FAILED, out
            assert len(proxy.sent("STOR")) == 2, out  # the first try and one resume
            assert "'/pub/f.bin' is incomplete: removing it from the server" in out, out
            assert not stored.exists(), out


def sent_last(out, command):
    """Where brevcmd's trace last shows `command` going out (the order the client sent them)."""
    at = out.rfind(": " + command + " ")
    assert at >= 0, command + " never sent:\n" + out
    return at


def heard(log, command):
    """When a pyftpdlib peer last read `command` (its log's wall-clock stamp)."""
    times = [float(line.split()[0]) for line in log.splitlines() if "<- " + command in line]
    assert times, command + " never arrived:\n" + log
    return times[-1]


def test_resumed_direct_copy_tells_the_listening_target_first(brev):
    # After the source's drop both sides resume with REST; the listening target answers it late.
    # Its STOR must still go before the source's RETR, else the source pushes the data before the
    # target expects it and the copy hangs.
    configure(brev)
    with PyFtpd("drop", env={"DROP_AFTER": "200000", "DROP_TIMES": "1"}) as source, \
            PyFtpd("delay") as target:
        data = os.urandom(600000)
        (source.anon / "big.bin").write_bytes(data)
        result = run(brev, source.url("big.bin"), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        assert (target.pub / "big.bin").read_bytes() == data, out
        assert "<- REST" in target.log(), target.log()
        # The two commands go out back to back, so two servers' clocks cannot order them: the
        # client's own trace does.
        assert sent_last(out, "STOR") < sent_last(out, "RETR"), out


def test_direct_copy_to_a_connecting_target_waits_for_its_start(brev):
    # The source listens; the target (connected to it on PORT already) takes STOR up late. The
    # source is told RETR only once the target answered STOR, else it pushes the data into a
    # connection that the target drops.
    configure(brev)
    with PyFtpd() as source, PyFtpd("delaypasv502", env={"DELAY_COMMANDS": "STOR"}) as target:
        data = os.urandom(300000)
        (source.anon / "f.bin").write_bytes(data)
        result = run(brev, source.url("f.bin"), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        assert "asking the source" in out, out
        assert (target.pub / "f.bin").read_bytes() == data, out
        assert "Reconnecting..." not in out, out
        assert heard(target.log(), "STOR") < heard(source.log(), "RETR"), out


# (source, target) on one server under one login. Each but the last would write onto what it
# reads: nothing is sent and the run fails; the last copies beside the source.
ONTO_ITSELF = {
    "file into its folder": ("pub/d/f.bin", "pub/d/"),
    "file onto its path": ("pub/d/f.bin", "pub/d/f.bin"),
    "pattern into its folder": ("pub/d/*.bin", "pub/d/"),
    "folder into its parent": ("pub/d/", "pub/"),
    "folder into itself": ("pub/d/", "pub/d/"),
    "folder into its subfolder": ("pub/d/", "pub/d/sub/"),
    "folder beside itself": ("pub/d/", "pub/e/"),
}


@pytest.mark.parametrize("case", list(ONTO_ITSELF))
@pytest.mark.parametrize("server", [PyFtpd, Vsftpd], ids=["pyftpdlib", "vsftpd"])
@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_copy_onto_itself_is_refused(brev, server, disable, case):
    configure(brev, disable)
    source, target = ONTO_ITSELF[case]
    with server() as peer:
        tree = peer.pub / "d"
        (tree / "sub").mkdir(parents=True)
        (peer.pub / "e").mkdir()
        (tree / "f.bin").write_bytes(os.urandom(50000))
        (tree / "sub" / "g.bin").write_bytes(os.urandom(20000))
        for path in [peer.pub / "e", tree, tree / "sub"] + list(tree.rglob("*.bin")):
            path.chmod(0o777 if path.is_dir() else 0o666)  # writable by the server's own user
        before = digests(tree)
        result = run(brev, peer.url(source), peer.url(target))
        out = text(result)
        assert digests(tree) == before, out
        if case == "folder beside itself":
            assert result.returncode == 0, out
            assert digests(peer.pub / "e" / "d") == before, out
        else:
            assert result.returncode == FAILED, out
            assert "onto itself" in out, out
            assert "STOR" not in out and "MKD" not in out, out


# The same server named two ways: its address for the source, a name of the host for the
# target. The names differ; the server and the login do not.
ONTO_ITSELF_BY_ALIAS = ["file into its folder", "folder into its parent"]


@pytest.mark.parametrize("case", ONTO_ITSELF_BY_ALIAS)
@pytest.mark.parametrize("disable", [False, True], ids=["direct", "relay"])
def test_copy_onto_itself_through_a_host_alias_is_refused(brev, disable, case):
    configure(brev, disable)
    source, target = ONTO_ITSELF[case]
    with Vsftpd() as peer:
        tree = peer.pub / "d"
        tree.mkdir()
        (tree / "f.bin").write_bytes(os.urandom(50000))
        for path in [peer.pub, tree, tree / "f.bin"]:
            path.chmod(0o777 if path.is_dir() else 0o666)
        before = digests(tree)
        alias = peer.url(target).replace("127.0.0.1", "localhost", 1)
        result = run(brev, peer.url(source), alias)
        out = text(result)
        assert digests(tree) == before, out
        assert result.returncode == FAILED, out
        assert "onto itself" in out, out
        assert "STOR" not in out and "MKD" not in out, out


def test_direct_copy_longer_than_the_timeout_completes(brev):
    # Nothing moves on either control connection until the servers are done: ~5 s from a
    # throttled source against a Timeout of 2 s.
    configure(brev, timeout=2)
    with PyFtpd("slow", env={"SLOW_RATE": "40000"}) as source, PyFtpd() as target:
        data = os.urandom(200000)
        (source.anon / "big.bin").write_bytes(data)
        result = run(brev, source.url("big.bin"), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        assert "PORT 127,0,0,1" in out, out
        assert (target.pub / "big.bin").read_bytes() == data, out
        # In one go: not cut off and resumed.
        assert "Reconnecting..." not in out and "No reply" not in out, out
        assert "REST " not in out, out


# A source that hangs with its connections open: mid-file (the target gives the data connection
# up after 2 s), or once it sent the whole file, before its final reply (the target's own final
# reply starts the Timeout for it). The run ends failed soon after, not when the source wakes.
@pytest.mark.parametrize("mode", ["freeze", "hangatend"], ids=["mid-file", "before-its-reply"])
def test_direct_copy_from_a_source_that_hangs_fails_in_bounded_time(brev, mode):
    configure(brev, timeout=2)
    with PyFtpd(mode, env={"FREEZE_AFTER": "100000", "FREEZE_SECONDS": "60"}) as source, \
            PyFtpd("shortdata", env={"DATA_TIMEOUT": "2"}) as target:
        (source.anon / "big.bin").write_bytes(os.urandom(300000))
        started = time.monotonic()
        result = run(brev, source.url("big.bin"), target.url("pub/"))
        elapsed = time.monotonic() - started
        out = text(result)
        assert result.returncode == FAILED, out
        assert elapsed < 30, out
        assert "Remote files closed." not in out, out


# The same hang before the final reply, where the client reads the hanging server's start reply
# only after the other server's final reply (its control connection is the slower one).
@pytest.mark.parametrize("late", ["source", "target"])
def test_direct_copy_whose_server_starts_after_the_other_ended_fails_in_bounded_time(brev, late):
    configure(brev, timeout=2)
    hang = {"FREEZE_SECONDS": "60"}
    with PyFtpd("hangatend" if late == "source" else "plain", env=hang) as source, \
            PyFtpd("hangatend" if late == "target" else "plain", env=hang) as target:
        (source.anon / "big.bin").write_bytes(os.urandom(300000))
        with FaultProxy(target.port if late == "source" else source.port) as early:
            hold = Fault("RETR" if late == "source" else "STOR", "hold", elsewhere=early)
            with FaultProxy(source.port if late == "source" else target.port, hold) as held:
                into, out_of = (held, early) if late == "source" else (early, held)
                started = time.monotonic()
                result = run(brev, into.url("big.bin"), out_of.url("pub/"))
                elapsed = time.monotonic() - started
                out = text(result)
                assert held.held == 1, out  # the start reply came after the other's end
                assert result.returncode == FAILED, out
                assert elapsed < 30, out
                assert "Remote files closed." not in out, out


# The source starts its download (150) and then sends lines without a reply code, a flood or one
# a second, while the target holds after its own 150: the servers move nothing, and such lines are
# no progress. The run ends within the Timeout, as a download from that server does, its log small.
@pytest.mark.parametrize("every", [0, 1], ids=["flood", "every-second"])
@pytest.mark.parametrize("how", ["direct", "download"])
def test_a_source_that_sends_lines_without_a_reply_code_fails_in_bounded_time(brev, how, every):
    configure(brev, timeout=2)
    log = brev.home / "run.log"
    env = {"CODELESS_WHEN": "RETR", "CODELESS_EVERY": str(every)}
    with PyFtpd("codeless", env=env) as source, PyFtpd() as target:
        (source.anon / "f.bin").write_bytes(os.urandom(300000))
        to = target.url("pub/") if how == "direct" else str(brev.cwd) + "/"
        started = time.monotonic()
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", "/Log", log,
                          source.url("f.bin"), to, timeout=40)
        elapsed = time.monotonic() - started
    out = text(result)
    assert result.returncode == FAILED, out[-3000:]
    assert elapsed < 2 + 6, (elapsed, out[-3000:])
    assert log.stat().st_size < 256 * 1024, log.stat().st_size
    assert "Remote files closed." not in out, out[-3000:]


# A resumed copy whose server answers REST with 200 instead of 350: the restart was not taken, so
# the file cannot go on from there. It fails (tried relayed once more, for a direct copy) instead
# of waiting for a transfer that was never started, as a download from such a server fails.
@pytest.mark.parametrize("how", ["direct", "relay", "download"])
def test_a_rest_answered_without_350_ends_the_file_in_bounded_time(brev, how):
    configure(brev, disable=how == "relay", timeout=2)
    data = os.urandom(600000)
    # The source's session is cut once, part-way; the resume asks the server that lies.
    cut, whole = {"DROP_AFTER": "200000", "DROP_TIMES": "1"}, {"DROP_TIMES": "0"}
    with PyFtpd("rest200" if how == "download" else "drop", env=cut) as source, \
            PyFtpd("rest200" if how != "download" else "plain", env=whole) as target:
        (source.anon / "big.bin").write_bytes(data)
        to = target.url("pub/") if how != "download" else str(brev.cwd) + "/"
        started = time.monotonic()
        result = brev.run("/RetryCount", "1", "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                          "binary", source.url("big.bin"), to, timeout=40)
        elapsed = time.monotonic() - started
        logged = (source if how == "download" else target).log()
    out = text(result)
    assert "<- REST " in logged, out[-3000:]  # the resume was asked for
    assert result.returncode == FAILED, out[-3000:]
    assert elapsed < 2 + 10, (elapsed, out[-3000:])
    assert "File could not be opened by server" in out, out[-3000:]


@pytest.mark.parametrize("target_age", ["older", "newer"])
@pytest.mark.parametrize("server", [PyFtpd, Vsftpd], ids=["pyftpdlib", "vsftpd"])
def test_overwrite_older_compares_the_times(brev, server, target_age):
    # Only a target older than the source is replaced; nobody is asked.
    configure(brev)
    with PyFtpd() as source, server() as target:
        (source.pub / "f.bin").write_bytes(b"the source's contents")
        stored = target.pub / "f.bin"
        stored.write_bytes(b"the target's")
        stored.chmod(0o666)
        shift = -3 * 86400 if target_age == "older" else 3 * 86400
        os.utime(stored, (time.time() + shift, time.time() + shift))
        result = run(brev, "/Overwrite", "older", source.url("pub/f.bin"), target.url("pub/"))
        out = text(result)
        assert result.returncode == 0, out
        if target_age == "older":
            assert stored.read_bytes() == b"the source's contents", out
        else:
            assert stored.read_bytes() == b"the target's", out
            assert "target is not older than the source" in out, out
