"""A VMS server (SYST VMS): its listing read for a download of one file and of a folder tree, the
"DISK:[A.B]" folders and "NAME;1" files it takes, and a hostile VMS listing that must write nothing
outside the target."""

import os
import pathlib

import pytest

from peers import PyFtpd
from test_transfers import TREE, configure, digests, quote, run, snapshot, text, write_tree


T_LISTED = 1_057_840_496  # 2003-07-10, in the server's own time zone's terms


def session(result, log):
    return text(result) + log.read_text(errors="replace")


def test_vms_listing_downloads_a_file(brev):
    configure(brev)
    log = brev.cwd / "session.log"
    with PyFtpd("vms") as server:
        write_tree(server.anon / "d")
        big = (server.anon / "d" / "top file.bin").read_bytes()
        (brev.cwd / "one").mkdir()
        url = server.url(quote("DISK$USER:[d]top file.bin") + ";type=i")
        result = run(brev, "/Log", log, url, brev.cwd / "one")
    assert result.returncode == 0, session(result, log)
    assert "215 VMS" in text(result)
    assert [p.name for p in (brev.cwd / "one").rglob("*")] == ["top file.bin"], session(result, log)
    assert (brev.cwd / "one" / "top file.bin").read_bytes() == big


def test_vms_entry_over_two_lines_matches_its_one_item_listing(brev):
    # A name too long for its column puts the entry's details on the next line.
    configure(brev)
    log = brev.cwd / "session.log"
    with PyFtpd("vms") as server:
        (server.anon / "d").mkdir()
        (server.anon / "d" / "a rather long file name.txt").write_bytes(b"long name\n")
        os.utime(server.anon / "d" / "a rather long file name.txt", (T_LISTED, T_LISTED))
        url = server.url(quote("DISK$USER:[d]a rather long file name.txt") + ";type=i")
        result = run(brev, "/Log", log, url, brev.cwd)
    assert result.returncode == 0, session(result, log)
    local = brev.cwd / "a rather long file name.txt"
    assert local.read_bytes() == b"long name\n"
    # The listed time reached the file: the entry was matched, not taken for missing.
    assert abs(local.stat().st_mtime - T_LISTED) <= 1, session(result, log)


def test_vms_name_asked_with_its_version_matches_its_entry(brev):
    configure(brev)
    log = brev.cwd / "session.log"
    with PyFtpd("vms") as server:
        (server.anon / "d").mkdir()
        (server.anon / "d" / "LOGIN.COM").write_bytes(b"$ set noverify\n")
        os.utime(server.anon / "d" / "LOGIN.COM", (T_LISTED, T_LISTED))
        (brev.cwd / "one").mkdir()
        url = server.url(quote("DISK$USER:[d]LOGIN.COM;1") + ";type=i")
        result = run(brev, "/Log", log, url, brev.cwd / "one")
    assert result.returncode == 0, session(result, log)
    # Matched: the entry's time reached the file, which takes the name without its version.
    assert [p.name for p in (brev.cwd / "one").iterdir()] == ["LOGIN.COM"], session(result, log)
    local = brev.cwd / "one" / "LOGIN.COM"
    assert local.read_bytes() == b"$ set noverify\n"
    assert abs(local.stat().st_mtime - T_LISTED) <= 1, session(result, log)


TREE_URLS = [
    # What the folder holds, by a mask or by a folder list that ends in its separator.
    pytest.param("DISK$USER:[d]*", ["d"], "", id="mask"),
    pytest.param("DISK$USER:[d.sub dir.]", ["d", "sub dir"], "", id="open-list"),
    # The folder itself, landing under its own name.
    pytest.param("DISK$USER:[d]", ["d"], "d", id="folder"),
    pytest.param("DISK$USER:[d.sub dir]", ["d", "sub dir"], "sub dir", id="subfolder"),
]


@pytest.mark.parametrize("url, remote, local", TREE_URLS)
def test_vms_listing_downloads_a_tree(brev, url, remote, local):
    configure(brev)
    log = brev.cwd / "session.log"
    tree = brev.cwd / "tree"
    tree.mkdir()
    with PyFtpd("vms") as server:
        write_tree(server.anon / "d")
        (server.pub / "elsewhere.txt").write_bytes(b"not asked for\n")
        result = run(brev, "/Log", log, server.url(quote(url)), tree)
        expected = digests(server.anon.joinpath(*remote))
    assert result.returncode == 0, session(result, log)
    assert len(expected) >= 4
    # Names arrive without their ";1" version, and nothing else comes.
    assert digests(tree) == {str(pathlib.Path(local, n)): h for n, h in expected.items()}, \
        session(result, log)




@pytest.mark.parametrize("kind", ["file", "tree"])
@pytest.mark.parametrize("how", ["upload", "server-to-server"])
def test_copy_into_a_vms_folder_lands_inside_it(brev, how, kind):
    # Both transfers name the target alike: inside "[d]", never "[000000]d" with the name glued on
    # beside it (where a file of that name would be overwritten).
    configure(brev)
    log = brev.cwd / "session.log"
    with PyFtpd() as source, PyFtpd("vms") as server:
        (server.anon / "d").mkdir()
        (server.anon / "d").chmod(0o777)
        (server.anon / "dplain.txt").write_bytes(b"bystander\n")
        origin = brev.cwd / "from" if how == "upload" else source.pub / "from"
        origin.mkdir()
        (origin / "plain.txt").write_bytes(b"plain\n")
        write_tree(origin / "t")
        if kind == "file":
            expected = {"plain.txt": digests(origin)["plain.txt"]}
        else:
            expected = {"t/" + name: h for name, h in digests(origin / "t").items()}
        what = "plain.txt" if kind == "file" else "t"
        if how == "upload":
            item = origin / what
        else:
            item = source.url("pub/from/" + what + ("/" if kind == "tree" else ""))
        result = run(brev, "/Log", log, item, server.url(quote("DISK$USER:[d]")))
        landed = digests(server.anon / "d")
        bystander = (server.anon / "dplain.txt").read_bytes()
    assert result.returncode == 0, session(result, log)
    assert bystander == b"bystander\n", session(result, log)
    assert landed == expected, session(result, log)

def hostile_download(brev):
    """Downloads folder [d] of the hostile VMS server into a fresh target; gives the target, the
    run's output and its session log. Fails if anything lands outside the target."""
    configure(brev)
    log = brev.cwd / "session.log"
    target = brev.cwd / "target"
    target.mkdir()
    skip = [target, log, brev.home / "hives", brev.home / "config", brev.home / "data",
            brev.home / "cache", brev.home / "tmp"]
    before = snapshot(brev.home, skip)
    with PyFtpd("vmshostile") as server:
        (server.anon / "d").mkdir()
        (server.anon / "d" / "plain.txt").write_bytes(b"plain\n")
        # What the names that climb would reach on the server.
        (server.anon / "ESCAPED.TXT").write_bytes(b"outside\n")
        result = run(brev, "/Log", log, server.url(quote("DISK$USER:[d]*")), target)
        root = server.root
    assert snapshot(brev.home, skip) == before, session(result, log)
    for p in target.rglob("*"):
        assert p.resolve().is_relative_to(target.resolve()), p
    assert not list(pathlib.Path("/tmp").glob("escaped.txt"))
    assert not list(pathlib.Path("/tmp").glob("ESCAPED.TXT"))
    assert not list(root.rglob("escaped.txt"))
    return target, session(result, log)


def test_hostile_vms_listing_stays_in_the_target(brev):
    target, output = hostile_download(brev)
    assert (target / "plain.txt").read_bytes() == b"plain\n", output


def test_hostile_vms_listing_fetches_only_plain_names(brev):
    target, output = hostile_download(brev)
    assert sorted(p.name for p in target.rglob("*")) == ["plain.txt"], output
