"""Servers that list in another family's form: a Windows server's IIS listing (SYST Windows_NT)
read for a download of one file and of a folder tree, and a hostile IIS listing that must write
nothing outside the target; sizes written with digit groups as dir writes them."""

import pathlib

import pytest

from conftest import ROOT
from peers import PyFtpd
from test_transfers import TREE, configure, digests, quote, run, snapshot, text, write_tree


def test_iis_listing_downloads_a_file_and_a_tree(brev):
    configure(brev)
    with PyFtpd("iis") as server:
        write_tree(server.anon / "d")
        big = server.anon / "d" / "top file.bin"
        target = brev.cwd / "one"
        target.mkdir()
        result = run(brev, server.url(quote("d/top file.bin") + ";type=i"), target)
        assert result.returncode == 0, text(result)
        assert (target / "top file.bin").read_bytes() == big.read_bytes()
        tree = brev.cwd / "tree"
        tree.mkdir()
        result = run(brev, server.url("d/"), tree)
        assert result.returncode == 0, text(result)
        expected = digests(server.anon / "d")
    assert "215 Windows_NT" in text(result)
    assert len(expected) == len(TREE)
    assert digests(tree / "d") == expected, text(result)


def test_hostile_iis_listing_stays_in_the_target(brev):
    configure(brev)
    target = brev.cwd / "target"
    target.mkdir()
    skip = [target, brev.home / "hives", brev.home / "config", brev.home / "data",
            brev.home / "cache", brev.home / "tmp"]
    before = snapshot(brev.home, skip)
    with PyFtpd("iishostile") as server:
        (server.anon / "d").mkdir()
        (server.anon / "d" / "plain.txt").write_bytes(b"plain\n")
        result = run(brev, server.url("d/"), target)
        root = server.root
    assert snapshot(brev.home, skip) == before, text(result)
    for p in target.rglob("*"):
        assert p.resolve().is_relative_to(target.resolve()), p
    assert not list(pathlib.Path("/tmp").glob("escaped.txt"))
    assert not list(root.rglob("escaped.txt"))
    assert [p.name for p in target.rglob("*") if p.is_file()] == ["plain.txt"], text(result)
    # What can never be taken safely is left out by design, each with its line on stderr; the
    # run that took the rest succeeds, as the README says.
    assert result.returncode == 0, text(result)
    assert result.stderr.decode() == "".join(
        f'Listing entry skipped: "{name}" is no plain file name.\n'
        for name in ("..\\../escaped.txt", "../../escaped.txt", "/tmp/escaped.txt", "nul\\x00name"))
    readme = " ".join((ROOT / "README.md").read_text().split())
    assert ("A successful run writes nothing to stderr but warnings: that a settings file was "
            "left alone or not saved") in readme
    assert ("and one line for each entry it leaves out because it can never be taken "
            "safely") in readme


@pytest.mark.parametrize("separator", [",", "."])
def test_iis_sizes_with_digit_groups_are_read_whole(brev, separator):
    configure(brev)
    with PyFtpd("iis", env={"IIS_SIZE_GROUPS": separator}) as server:
        (server.anon / "d").mkdir()
        data = bytes(range(256)) * 4823  # 1,234,688 bytes
        (server.anon / "d" / "comma.bin").write_bytes(data)
        tree = brev.cwd / "tree"
        tree.mkdir()
        result = run(brev, server.url("d/"), tree)
    assert (result.returncode, result.stderr) == (0, b""), text(result)
    assert (tree / "d" / "comma.bin").read_bytes() == data
