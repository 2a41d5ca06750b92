"""Transfers of a tree from a server that refuses PWD, shows links to folders as folders and moves
physically through them: the walk moves by name, and a folder of the tree that is such a link leads
into its target, whose parent holds namesakes of the tree's entries. What the server shows as a
folder may be read or written through; after it the walk goes on in the tree, never beside the
link's target (a download reads nothing there, an upload or a copy writes and makes nothing)."""

import os
import pathlib

import pytest

from peers import PyFtpd
from test_transfers import configure, run, text


def files(root: pathlib.Path):
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}


def linked_source(pub: pathlib.Path, swap=False):
    """pub/tree holds two links to folders outside it, each beside a namesake of the other; with
    swap, the first is a folder until the change into it."""
    (pub / "elsewhere" / "t1").mkdir(parents=True)
    (pub / "elsewhere" / "t2").mkdir()
    (pub / "elsewhere" / "t1" / "a.txt").write_bytes(b"a")
    (pub / "elsewhere" / "t2" / "b.txt").write_bytes(b"b")
    for name in ("l1", "l2"):
        (pub / "elsewhere" / name).mkdir()
        (pub / "elsewhere" / name / "outside.txt").write_bytes(b"outside")
    (pub / "tree").mkdir()
    if swap:
        (pub / "tree" / "l1").mkdir()
    else:
        os.symlink("../elsewhere/t1", pub / "tree" / "l1")
    os.symlink("../elsewhere/t2", pub / "tree" / "l2")


def linked_target(pub: pathlib.Path):
    """pub/dest/tree holds two links to empty folders outside it."""
    (pub / "elsewhere" / "t1").mkdir(parents=True)
    (pub / "elsewhere" / "t2").mkdir()
    (pub / "dest" / "tree").mkdir(parents=True)
    os.symlink("../../elsewhere/t1", pub / "dest" / "tree" / "l1")
    os.symlink("../../elsewhere/t2", pub / "dest" / "tree" / "l2")


SOURCE_TREE = {"tree/l1/a.txt": b"a", "tree/l2/b.txt": b"b"}
# What the target's links lead to once both files are through; nothing else appears beside them.
LANDED = {"t1/a.txt": b"a", "t2/b.txt": b"b"}


# With SWAP, tree/l1 is swapped for a link between the listing of tree and the change into l1.
SWAP = {"SWAP_PATH": "anon/pub/tree/l1", "SWAP_TARGET": "../elsewhere/t1", "SWAP_WHEN": "CWD",
        "SWAP_NAME": "l1"}


@pytest.mark.parametrize("swap", [False, True], ids=["listed-link", "swapped-link"])
def test_a_download_by_names_reads_nothing_beside_a_link_target(brev, swap):
    configure(brev)
    with PyFtpd("physical", env=SWAP if swap else None) as server:
        linked_source(server.pub, swap)
        got = brev.cwd / "got"
        got.mkdir()
        result = run(brev, server.url("pub/tree"), str(got))
    assert result.returncode == 0, text(result)
    assert files(got) == SOURCE_TREE, text(result)


def test_an_upload_by_names_writes_nothing_beside_a_link_target(brev):
    configure(brev)
    local = brev.cwd / "tree"
    for name, data in (("l1/a.txt", b"a"), ("l2/b.txt", b"b")):
        (local / name).parent.mkdir(parents=True, exist_ok=True)
        (local / name).write_bytes(data)
    with PyFtpd("physical") as server:
        linked_target(server.pub)
        result = run(brev, str(local), server.url("pub/dest/"))
        landed = files(server.pub / "elsewhere")
        beside = sorted(p.name for p in (server.pub / "elsewhere").iterdir())
    assert result.returncode == 0, text(result)
    assert beside == ["t1", "t2"], text(result)
    assert landed == LANDED, text(result)


@pytest.mark.parametrize("physical", ["source", "target"])
def test_a_copy_by_names_between_servers_stays_in_both_trees(brev, physical):
    configure(brev)
    with PyFtpd("physical" if physical == "source" else "plain") as source, \
            PyFtpd("physical" if physical == "target" else "plain") as target:
        if physical == "source":
            linked_source(source.pub)
        else:
            for name, data in (("l1/a.txt", b"a"), ("l2/b.txt", b"b")):
                (source.pub / "tree" / name).parent.mkdir(parents=True, exist_ok=True)
                (source.pub / "tree" / name).write_bytes(data)
            linked_target(target.pub)
        result = run(brev, source.url("pub/tree/"), target.url("pub/dest/"))
        copied = files(target.pub / "dest")
        landed = files(target.pub / "elsewhere") if physical == "target" else {}
        beside = sorted(p.name for p in (target.pub / "elsewhere").iterdir()) \
            if physical == "target" else []
    assert result.returncode == 0, text(result)
    if physical == "source":
        assert copied == SOURCE_TREE, text(result)
    else:
        assert beside == ["t1", "t2"], text(result)
        assert landed == LANDED, text(result)


def test_a_download_by_names_that_skips_a_folder_reads_on_from_the_level_it_was_in(brev):
    # The local target of tree/sub is a link, which is never written through: sub was entered on
    # the server and is skipped, and z.txt is read from tree, not from sub's namesake.
    configure(brev)
    with PyFtpd("physical") as server:
        (server.pub / "tree" / "sub").mkdir(parents=True)
        (server.pub / "tree" / "sub" / "z.txt").write_bytes(b"inner")
        (server.pub / "tree" / "z.txt").write_bytes(b"top")
        got = brev.cwd / "got"
        (got / "tree").mkdir(parents=True)
        (brev.cwd / "aside").mkdir()
        os.symlink(brev.cwd / "aside", got / "tree" / "sub")
        result = run(brev, server.url("pub/tree"), str(got))
    assert result.returncode == 28, text(result)
    assert "is a symbolic link, which is never followed" in text(result)
    assert (got / "tree" / "z.txt").read_bytes() == b"top", text(result)
    assert not any((brev.cwd / "aside").iterdir()), text(result)
