"""What a transfer may do with the copy at its target rests on what the run knows it held before
and what the run itself wrote there: a reconnect never joins a file the server kept whole, a
restart the server refuses starts the file again, a STOR whose start reply was lost is taken as
written, and a copy whose source refuses the file fails at once, saying why."""

import os

import pytest

from fault_proxy import Fault, FaultProxy
from peers import Proftpd, PyFtpd, Vsftpd
from test_cut_uploads import upload
from test_older_copies import REAL, proxied_url
from test_server_to_server import configure as configure_pair
from test_transfers import configure, text

FAILED = 28
DATA = os.urandom(600_000)
KEPT = os.urandom(300_000)


def send(brev, how, target_server, target_url, *extra, retries=1):
    """Sends DATA as f.bin to `target_url`: uploaded, or copied from a plain pyftpdlib source
    directly between the servers or relayed."""
    if how == "upload":
        configure(brev)
        local = brev.cwd / "f.bin"
        local.write_bytes(DATA)
        return upload(brev, local, target_url, *extra, retries=retries)
    configure_pair(brev, disable=how == "relay")
    with PyFtpd() as source:
        (source.pub / "f.bin").write_bytes(DATA)
        return upload(brev, source.url("pub/f.bin"), target_url, *extra, retries=retries)


# A server that stores an upload aside keeps its old file whole while the session that sent it is
# lost; it honours REST on that old file. The run wrote nothing there that it knows of, so the
# reconnect sends the file from its start: the old head and the new tail are never joined.
@pytest.mark.parametrize("how", ["upload", "direct", "relay"])
@pytest.mark.parametrize("retries", [1, 0])
def test_a_reconnect_never_joins_a_file_the_server_kept_whole(brev, how, retries):
    with PyFtpd("storedrop", env={"DROP_AFTER": "400000", "DROP_TIMES": "1"}) as target:
        (target.pub / "f.bin").write_bytes(KEPT)
        result = send(brev, how, target, target.url("pub/"), retries=retries)
        out = text(result)
        assert (result.returncode, (target.pub / "f.bin").read_bytes() == DATA) == (0, True), out
        assert "REST " not in target.log(), out


# proftpd with hidden stores, an older file at the target, the upload (or copy) cut mid-file: the
# old file stays whole, and the reconnect sends the file from its start; or proftpd puts what it
# got in place, and the REST that resumes it is refused in the answer to STOR ("501 REST not
# compatible with server configuration"), so the file starts again. Either way it ends whole.
@pytest.mark.parametrize("how", ["upload", "direct", "relay"])
def test_a_cut_upload_onto_hidden_stores_ends_whole(brev, how):
    with Proftpd(anon_extra="  HiddenStores on\n") as target:
        old = target.pub / "f.bin"
        old.write_bytes(KEPT)
        old.chmod(0o666)
        with FaultProxy(target.port, Fault("STOR", "kill", after=200_000)) as proxy:
            result = send(brev, how, target, proxy.url("pub/"))
        out = text(result)
        assert (result.returncode, old.read_bytes() == DATA) == (0, True), out


# A server that refuses every REST ("501 REST not compatible with server configuration", as
# proftpd with hidden stores says) cuts the file once after the run's own bytes: the restart it
# refuses means "start again", and the file ends whole.
@pytest.mark.parametrize("how", ["upload", "direct", "relay"])
def test_a_refused_restart_sends_the_file_from_its_start(brev, how):
    with PyFtpd("rest501", env={"DROP_AFTER": "200000", "DROP_TIMES": "1"}) as target:
        result = send(brev, how, target, target.url("pub/"))
        out = text(result)
        assert "501 REST not compatible with server configuration" in out, out
        assert (result.returncode, (target.pub / "f.bin").read_bytes() == DATA) == (0, True), out


# The session dies as the server's 150 to STOR arrives, on the try and the retry: the server has
# truncated its old file to 0 bytes. The run knew what was there before (it looked before its
# first write), so the empty file is its own doing and goes, as a cut upload's copy does.
@pytest.mark.parametrize("server_name", list(REAL))
def test_an_upload_whose_start_reply_was_lost_removes_its_empty_copy(brev, server_name):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with REAL[server_name]() as server:
        old = server.pub / "f.bin"
        old.write_bytes(KEPT)
        old.chmod(0o666)
        with FaultProxy(server.port, Fault("STOR", "lose-start", times=-1)) as proxy:
            result = upload(brev, local, proxied_url(server, proxy, "pub/"))
        out = text(result)
        assert result.returncode == FAILED, out
        assert len(proxy.sent("STOR")) == 2, out
        assert "'/pub/f.bin' is incomplete: removing it from the server" in out, out
        assert not old.exists(), out


# As above on a server that tells no size (SIZE answered 502, one-file listings refused): nothing is
# known of what it held before, so the copy the lost STOR may have left stays, and is named.
def test_an_upload_whose_start_reply_was_lost_names_a_copy_it_cannot_tell(brev):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with PyFtpd("unlisted", env={"SIZE_REPLY": "502 Command not implemented."}) as server:
        (server.pub / "f.bin").write_bytes(KEPT)
        with FaultProxy(server.port, Fault("STOR", "lose-start", times=-1)) as proxy:
            result = upload(brev, local, proxy.url("pub/"))
        err = result.stderr.decode()
        assert result.returncode == FAILED, text(result)
        assert len(proxy.sent("STOR")) == 2, text(result)
        assert ("The incomplete upload '/pub/f.bin' was left on the server (nothing is known of "
                "what the server held there before)") in err, text(result)


# Between two servers the target has taken STOR (its old file is now empty) when the source
# refuses RETR. A refusal is no lost connection: the file fails after one try with the source's
# reply, and the target's empty copy goes as a cut upload's does.
@pytest.mark.parametrize("target_server", [Vsftpd, PyFtpd], ids=["vsftpd", "pyftpdlib"])
def test_a_copy_whose_source_refuses_the_file_fails_at_once(brev, target_server):
    configure_pair(brev, timeout=20)
    with PyFtpd("retr550") as source, target_server() as target:
        (source.pub / "f.bin").write_bytes(DATA)
        old = target.pub / "f.bin"
        old.write_bytes(os.urandom(5000))
        old.chmod(0o666)
        with FaultProxy(target.port) as proxy:
            result = brev.run("/RetryCount", "3", "/RetryDelay", "0", "/NoPrompt",
                              "/DefaultType", "binary", source.url("pub/f.bin"),
                              proxy.url("pub/"), timeout=120)
        out = text(result)
        err = result.stderr.decode()
        assert result.returncode == FAILED, out
        assert "550 Permission denied." in err, out
        assert len(proxy.sent("STOR")) == 1, out
        assert "as many bytes as before" not in out, out
        assert "'/pub/f.bin' is incomplete: removing it from the server" in out, out
        assert not old.exists(), out


def send_tree(brev, how, tree_of, target_url, *extra, retries=1):
    """Sends ./tree (tree_of(root) writes it): uploaded, or copied from a plain pyftpdlib source
    directly between the servers or relayed; returns (result, {path in the tree: bytes})."""
    if how == "upload":
        configure(brev)
        tree_of(brev.cwd / "tree")
        return upload(brev, brev.cwd / "tree", target_url, *extra, retries=retries), contents(
            brev.cwd / "tree")
    configure_pair(brev, disable=how == "relay")
    with PyFtpd() as source:
        tree_of(source.anon / "tree")
        return upload(brev, source.url("tree/"), target_url, *extra, retries=retries), contents(
            source.anon / "tree")


def contents(tree):
    return {path.relative_to(tree): path.read_bytes() for path in tree.rglob("*.bin")}


def looks_before_a_write(proxy):
    """The SIZE commands that asked after a file before its first STOR (a copy between servers
    also asks after each file once it is stored)."""
    stored, looks = set(), []
    for line in proxy.commands:
        verb, _, path = line.partition(" ")
        name = path.rsplit("/", 1)[-1]
        if verb.upper() == "STOR":
            stored.add(name)
        elif verb.upper() == "SIZE" and name not in stored:
            looks.append(line)
    return looks


def two_folders(root):
    """tree/a and tree/b with five files each."""
    for folder in ("a", "b"):
        (root / folder).mkdir(parents=True)
        for n in range(5):
            (root / folder / f"{folder}{n}.bin").write_bytes(os.urandom(1000))


# A folder the run made holds nothing the run did not write: its files are known absent without
# a look. A folder that was there before gets one SIZE per file before its first write.
@pytest.mark.parametrize("how", ["upload", "direct", "relay"])
@pytest.mark.parametrize("folders", ["made", "there"])
def test_a_tree_looks_before_a_write_only_where_the_folder_was_there(brev, folders, how):
    with Vsftpd() as target:
        if folders == "there":
            for name in ("tree", "tree/a", "tree/b"):
                (target.pub / name).mkdir()
                (target.pub / name).chmod(0o777)
        with FaultProxy(target.port) as proxy:
            result, sent = send_tree(brev, how, two_folders, proxy.url("pub/"), "/Overwrite",
                                     "always")
        out = text(result)
        assert result.returncode == 0, out
        assert len(proxy.sent("STOR")) == 10, out
        assert len(looks_before_a_write(proxy)) == (0 if folders == "made" else 10), out
        assert contents(target.pub / "tree") == sent, out


# Cut on every try in a folder the run made: no look went before the first write, yet the run
# knows the file was not there, so the copy it leaves is its own and goes.
@pytest.mark.parametrize("how", ["upload", "direct", "relay"])
def test_a_cut_copy_in_a_folder_the_run_made_is_removed(brev, how):
    def one_file(root):
        (root / "a").mkdir(parents=True)
        (root / "a" / "f.bin").write_bytes(DATA)

    with Vsftpd() as target:
        with FaultProxy(target.port, Fault("STOR", "421", times=-1, after=200_000)) as proxy:
            result, _ = send_tree(brev, how, one_file, proxy.url("pub/"))
        out = text(result)
        assert result.returncode == FAILED, out
        assert looks_before_a_write(proxy) == [], out
        assert len(proxy.sent("STOR")) == 2, out
        assert "'/pub/tree/a/f.bin' is incomplete: removing it from the server" in out, out
        assert not (target.pub / "tree" / "a" / "f.bin").exists(), out
