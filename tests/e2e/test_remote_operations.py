"""/Delete and /Rename against real servers: a file, a mask, a name whose "*" or "?" is escaped in
the URL (that one file, also downloaded), a tree holding a link to a folder outside it (which
survives), the items that would empty a whole folder (refused), a rename, and a rename of several
items onto one name (a usage error)."""

import os
import pathlib

import pytest

from peers import Proftpd, PureFtpd, PyFtpd, Vsftpd

SERVERS = {"pyftpdlib": PyFtpd, "vsftpd": Vsftpd}


def run(brev, *args):
    return brev.run("/RetryCount", "0", "/NoPrompt", *args)


def text(result):
    return result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")


def last_line(result):
    """The last line of stderr, where a failing run ends with its result code."""
    return result.stderr.decode("utf-8", "replace").rstrip("\n").splitlines()[-1]


def write(path: pathlib.Path, data=b"x"):
    # The anonymous user of vsftpd is not the test's user: everything is open to it, so that
    # whatever survives survives because brevcmd left it alone.
    path.parent.mkdir(parents=True, exist_ok=True)
    for parent in [path.parent, *path.parent.parents]:
        if parent.name in ("pub", "anon"):
            break
        parent.chmod(0o777)
    path.write_bytes(data)
    path.chmod(0o666)


def folder(path: pathlib.Path):
    path.mkdir(parents=True, exist_ok=True)
    path.chmod(0o777)


@pytest.fixture(params=list(SERVERS))
def server(request):
    with SERVERS[request.param]() as peer:
        yield peer


def test_delete_of_one_file(brev, server):
    write(server.pub / "gone.txt")
    write(server.pub / "kept.txt")
    result = run(brev, "/Delete", server.url("pub/gone.txt"))
    assert result.returncode == 0, text(result)
    assert not (server.pub / "gone.txt").exists()
    assert (server.pub / "kept.txt").exists()


def test_delete_of_a_missing_file_fails(brev, server):
    result = run(brev, "/Delete", server.url("pub/none.txt"))
    assert result.returncode == 0x50, text(result)
    assert last_line(result) == "Result code 0xE0000550."


# A delete in a folder that does not exist fails as a missing file does, whether the server
# refuses the change into the folder or the command itself.
@pytest.mark.parametrize("name", ["nosuchdir/x.txt", "nosuchdir/*.txt"], ids=["file", "mask"])
@pytest.mark.parametrize("peer", [PyFtpd, Vsftpd, Proftpd, PureFtpd],
                         ids=["pyftpdlib", "vsftpd", "proftpd", "pure-ftpd"])
def test_a_delete_in_a_missing_folder_fails(brev, peer, name):
    with peer() as server:
        result = run(brev, "/Q", "/Delete", server.url("pub/" + name))
    assert result.returncode == 0x50, text(result)
    assert last_line(result) == "Result code 0xE0000550."


def test_a_mask_deletes_matching_entries_folders_with_their_trees(brev, server):
    for name in ("a.tmp", "b.tmp", "keep.txt", "dir.tmp/inner.tmp", "dir.tmp/sub/inner.txt",
                 "keep/c.tmp", "outside/precious.txt"):
        write(server.pub / name)
    os.symlink("outside", server.pub / "link.tmp")
    result = run(brev, "/Delete", server.url("pub/*.tmp"))
    assert result.returncode == 0, text(result)
    left = sorted(str(p.relative_to(server.pub)) for p in server.pub.rglob("*"))
    # A matching link goes alone; what it points to stays.
    assert left == ["keep", "keep.txt", "keep/c.tmp", "outside", "outside/precious.txt"], \
        text(result)


# An escaped "*" or "?" is part of the name; only a bare one makes a mask. The other names are
# what the bare mask would match.
@pytest.mark.parametrize("name, escaped", [("*", "%2A"), ("?", "%3f"), ("a*b?", "a%2Ab%3F")],
                         ids=["star", "question", "both"])
def test_an_escaped_wildcard_names_one_file(brev, server, name, escaped):
    others = {"a", "ab", "axbc"}
    for n in {name} | others:
        write(server.pub / n, n.encode())
    got = run(brev, server.url("pub/" + escaped), brev.cwd)
    assert got.returncode == 0, text(got)
    assert os.listdir(brev.cwd) == [name], text(got)
    assert (brev.cwd / name).read_bytes() == name.encode()
    gone = run(brev, "/Delete", server.url("pub/" + escaped))
    assert gone.returncode == 0, text(gone)
    assert set(os.listdir(server.pub)) == others, text(gone)


def test_a_mask_that_also_holds_an_escaped_wildcard_is_refused(brev, server):
    for n in ("a*b", "a*bc", "axb"):
        write(server.pub / n)
    result = run(brev, "/Delete", server.url("pub/a%2Ab*"))
    assert result.returncode == 28, text(result)
    assert "escaped" in text(result)
    assert set(os.listdir(server.pub)) == {"a*b", "a*bc", "axb"}


def test_a_tree_goes_but_not_what_its_link_points_to(brev, server):
    write(server.pub / "outside" / "precious.txt", b"keep me")
    write(server.pub / "outside" / "deeper" / "also.txt")
    for name in ("tree/top.txt", "tree/sub/one.txt", "tree/sub/deep/two.txt", "tree/full/plain"):
        write(server.pub / name)
    os.symlink("../../outside", server.pub / "tree" / "sub" / "link")
    os.symlink("../outside/precious.txt", server.pub / "tree" / "filelink")
    folder(server.pub / "tree" / "empty")
    result = run(brev, "/Delete", server.url("pub/tree"))
    assert result.returncode == 0, text(result)
    assert not os.path.lexists(server.pub / "tree")
    assert (server.pub / "outside" / "precious.txt").read_bytes() == b"keep me"
    assert (server.pub / "outside" / "deeper" / "also.txt").exists()


def test_a_link_named_at_the_top_goes_alone(brev, server):
    write(server.pub / "outside" / "precious.txt")
    os.symlink("outside", server.pub / "shortcut")
    result = run(brev, "/Delete", server.url("pub/shortcut"))
    assert result.returncode == 0, text(result)
    assert not os.path.lexists(server.pub / "shortcut")
    assert (server.pub / "outside" / "precious.txt").exists()


def test_a_tree_without_end_stops_the_delete_at_the_depth_limit(brev):
    # Every folder of this server lists a folder "a": the delete goes 64 levels down, then
    # fails with a message; nothing runs away.
    with PyFtpd("endlesstree") as server:
        folder(server.pub / "deep")
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Delete", server.url("pub/deep"),
                          timeout=60)
        deepest = (server.root / "deepest").read_text()
    assert result.returncode == 28, text(result)
    assert last_line(result) == "Result code 0xE000001C."
    assert "deeper than 64 levels" in text(result)
    assert deepest == "/pub/deep" + "/a" * 63, deepest  # 64 folders entered, deep the first


# A failed delete tells why on stderr: in the reply to the command that failed, never in the
# reply to a probe made after it, or in its own words where the walk itself stopped.
def test_a_missing_file_is_told_in_the_reply_to_its_dele(brev):
    with Vsftpd() as server:
        result = run(brev, "/Delete", server.url("pub/missing.txt"))
    assert result.returncode == 0x50, text(result)
    assert result.stderr.decode() == ("The delete of '/pub/missing.txt' failed: 550 Delete "
                                      "operation failed.\n"
                                      "Result code 0xE0000550.\n")


def test_a_delete_stopped_at_the_depth_limit_says_so_on_stderr(brev):
    with PyFtpd("endlesstree") as server:
        folder(server.pub / "deep")
        result = run(brev, "/Q", "/Delete", server.url("pub/deep"))
    assert result.returncode == 28
    assert result.stdout == b""
    assert result.stderr.decode() == ("Cannot delete '/pub/deep" + "/a" * 64 + "': the folder tree "
                                      "is deeper than 64 levels.\nResult code 0xE000001C.\n")


@pytest.mark.parametrize("path", ["", "%2F", "pub/.", "pub/..", "pub/sub/..", "."])
def test_items_that_name_a_whole_folder_are_refused(brev, server, path):
    write(server.pub / "sub" / "file.txt")
    write(server.anon / "top.txt")
    result = run(brev, "/Delete", server.url(path))
    assert result.returncode == 28, text(result)
    assert last_line(result) == "Result code 0xE000001C."
    assert "Refusing to delete" in text(result) or "No remote item" in text(result)
    assert (server.pub / "sub" / "file.txt").exists()
    assert (server.anon / "top.txt").exists()


def test_rename_of_one_file(brev, server):
    write(server.pub / "old.txt", b"content")
    result = run(brev, "/Rename", server.url("pub/old.txt"), "new.txt")
    assert result.returncode == 0, text(result)
    assert not (server.pub / "old.txt").exists()
    assert (server.pub / "new.txt").read_bytes() == b"content"


def test_rename_of_several_items_onto_one_name_is_a_usage_error(brev, server):
    write(server.pub / "one.txt", b"1")
    write(server.pub / "two.txt", b"2")
    result = run(brev, "/Rename", server.url("pub/one.txt"), server.url("pub/two.txt"), "new.txt")
    assert result.returncode == 1, text(result)
    assert "/Rename remotesource newname" in text(result)
    assert (server.pub / "one.txt").read_bytes() == b"1"
    assert (server.pub / "two.txt").read_bytes() == b"2"
    assert not (server.pub / "new.txt").exists()


def test_a_tree_goes_when_pwd_names_its_folder_without_quotes(brev):
    # The first word of a 257 reply without quotes is the folder.
    with PyFtpd("barepwd") as server:
        for name in ("tree/top.txt", "tree/sub/one.txt"):
            write(server.pub / name)
        write(server.pub / "kept.txt")
        result = run(brev, "/Delete", server.url("pub/tree"))
        assert result.returncode == 0, text(result)
        assert not os.path.lexists(server.pub / "tree")
        assert (server.pub / "kept.txt").exists()


def test_a_tree_goes_when_the_server_refuses_pwd(brev):
    # Without a folder name to come back to, each folder is entered by name and left with CDUP
    # before its RMD.
    with PyFtpd("nopwd") as server:
        for name in ("tree/top.txt", "tree/sub/one.txt", "tree/sub/deep/two.txt"):
            write(server.pub / name)
        folder(server.pub / "tree" / "empty")
        write(server.pub / "kept.txt")
        write(server.pub / "sub" / "namesake.txt")
        result = run(brev, "/Delete", server.url("pub/tree"))
        left = sorted(str(p.relative_to(server.pub)) for p in server.pub.rglob("*"))
    assert result.returncode == 0, text(result)
    assert left == ["kept.txt", "sub", "sub/namesake.txt"], text(result)


# A server that refuses PWD and takes the walk physically through links: a folder of the tree
# that is a link shown as a folder, or one swapped for a link between its listing and the change
# into it, leads into the link's target, whose parent holds namesakes of the tree's entries. What
# the server showed as a folder may be emptied through the link; nothing outside the tree goes.
@pytest.mark.parametrize("swap", [False, True], ids=["listed-link", "swapped-link"])
def test_a_walk_by_names_never_leaves_the_tree(brev, swap):
    env = {"SWAP_PATH": "anon/pub/tree/sub", "SWAP_TARGET": "../elsewhere/target",
           "SWAP_WHEN": "CWD", "SWAP_NAME": "sub"} if swap else {}
    with PyFtpd("physical", env=env) as server:
        write(server.pub / "elsewhere" / "target" / "t.txt")
        outside = ["elsewhere/lnk", "elsewhere/sub", "elsewhere/z.txt"]
        folder(server.pub / "elsewhere" / "lnk")
        folder(server.pub / "elsewhere" / "sub")
        write(server.pub / "elsewhere" / "z.txt")
        write(server.pub / "tree" / "sub" / "one.txt")
        write(server.pub / "tree" / "z.txt")
        if not swap:
            os.symlink("../elsewhere/target", server.pub / "tree" / "lnk")
        result = run(brev, "/Delete", server.url("pub/tree"))
        left = {str(p.relative_to(server.pub)) for p in server.pub.rglob("*")}
    # Back in the tree by its path, the server refuses RMD of the link: the walk stops there.
    assert result.returncode == 0x50, text(result)
    assert "CWD /pub/tree\n" in text(result)
    assert set(outside) <= left, text(result)


# A folder the mask takes is a link the server follows: its reply names the target, not a folder
# of the name entered (also where the target's name ends in it, "xdir.tmp" for "dir.tmp"), so no
# way back out can be named and the delete stops there.
@pytest.mark.parametrize("target", ["target", "xdir.tmp"])
def test_a_mask_walked_by_names_never_leaves_its_folder(brev, target):
    with PyFtpd("physical") as server:
        write(server.anon / "a.tmp")
        write(server.anon / "z.tmp")
        write(server.anon / "elsewhere" / target / "t.txt")
        folder(server.anon / "elsewhere" / "dir.tmp")
        write(server.anon / "elsewhere" / "z.tmp")
        os.symlink("elsewhere/" + target, server.anon / "dir.tmp")
        result = run(brev, "/Delete", server.url("*.tmp"))
        left = {str(p.relative_to(server.anon)) for p in server.anon.rglob("*")}
    assert result.returncode == 28, text(result)
    assert result.stderr.decode() == (
        "Cannot delete 'dir.tmp': the server names no current folder, so the way back out of "
        "this folder cannot be told; the delete stops.\nResult code 0xE000001C.\n")
    assert {"elsewhere/dir.tmp", "elsewhere/z.tmp", "z.tmp"} <= left, text(result)


def test_a_listed_name_holding_a_line_break_is_skipped_never_sent(brev):
    with PyFtpd("linebreak") as server:  # lists the name as it is
        write(server.pub / "t" / "f")
        write(server.pub / "t" / "a\rDELE f")
        result = run(brev, "/Delete", server.url("pub/t"))
        assert not (server.pub / "t" / "f").exists(), text(result)
        assert (server.pub / "t" / "a\rDELE f").exists(), text(result)
    assert result.returncode == 28, text(result)
    assert result.stderr.decode() == ("Skipping delete: the name 'a\\x0DDELE f' holds a line break "
                                      "or NUL, which cannot be sent to the server.\n"
                                      "Result code 0xE000001C.\n")


# A mask that matches none of the listed names says so, whatever the operation; the run stays a
# success, as nothing was asked of it that failed.
def _mask_run(brev, server, how):
    (brev.cwd / "up").mkdir()
    for name in "abcd":
        (brev.cwd / "up" / f"{name}.txt").write_bytes(b"x")
        (server.pub / f"{name}.txt").write_bytes(b"x")
    if how == "download":
        return brev.run("/RetryCount", "0", server.url("pub/*.zzz"), f"{brev.cwd}/")
    if how == "upload":
        return brev.run("/RetryCount", "0", brev.cwd / "up" / "*.zzz", server.url("pub/"))
    return brev.run("/RetryCount", "0", "/Delete", server.url("pub/*.zzz"))


@pytest.mark.parametrize("how", ["download", "upload", "delete"])
def test_a_mask_that_matches_nothing_says_so(brev, how):
    with PyFtpd() as server:
        result = _mask_run(brev, server, how)
        assert sorted(p.name for p in server.pub.iterdir()) == [f"{n}.txt" for n in "abcd"]
    out = result.stdout.decode()
    assert result.returncode == 0, out + result.stderr.decode()
    assert result.stderr == b""
    assert "No name matched the mask '*.zzz'.\n" in out, out
    assert "0 directory entries retrieved" not in out, out
