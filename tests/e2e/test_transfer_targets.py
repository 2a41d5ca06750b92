"""Where a transfer writes: several sources, or a destination ending in "/", name a folder (made
when missing, refused before a byte moves when it is something else); a local target that is a
symbolic link is never written through, whatever the overwrite rule; a source "." uploads the
entries of its folder, not the folder."""

import os
import stat
from contextlib import nullcontext

import pytest

from peers import PyFtpd, Vsftpd
from test_transfers import configure, run, text

SERVERS = {"vsftpd": Vsftpd, "pyftpdlib": PyFtpd}
FILES = {"f1.bin": b"first", "f2.bin": b"second file"}


def tree(root):
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None)
            for p in root.rglob("*")}


# sources: how many of FILES move; existing: what the destination is before the run (None:
# absent, bytes: a file); made: the files then found below the destination, None when the run
# must fail with nothing moved.
@pytest.mark.parametrize("server_name", list(SERVERS))
@pytest.mark.parametrize("direction", ["download", "upload", "between servers"])
@pytest.mark.parametrize("sources, destination, existing, made", [
    (2, "got", None, ["got/f1.bin", "got/f2.bin"]),
    (1, "got/", None, ["got/f1.bin"]),
    (2, "got", b"keep", None),
    (2, "none/got", None, None),
], ids=["several-missing", "slash-missing", "several-onto-file", "parent-missing"])
def test_several_sources_or_a_trailing_slash_name_a_folder(
        brev, server_name, direction, sources, destination, existing, made):
    configure(brev)
    names = list(FILES)[:sources]
    between = direction == "between servers"
    with SERVERS[server_name]() as server, (PyFtpd() if between else nullcontext()) as other:
        if direction == "download":
            for name in names:
                (server.anon / name).write_bytes(FILES[name])
            root = brev.cwd / "side"
            root.mkdir()
            # Joined as text: a path object would drop the trailing "/".
            args = [server.url(name + ";type=i") for name in names] + [f"{root}/{destination}"]
        else:
            for name in names:
                (other.anon if between else brev.cwd).joinpath(name).write_bytes(FILES[name])
            root = server.pub
            args = [other.url(name + ";type=i") for name in names] if between else names
            args.append(server.url("pub/" + destination + ";type=i"))
        if existing is not None:
            (root / destination).write_bytes(existing)
        before = tree(root)
        result = run(brev, *args)
        after = tree(root)
    if made is None:
        assert result.returncode == 28, text(result)
        assert after == before, text(result)
        return
    assert result.returncode == 0, text(result)
    files = {k: v for k, v in after.items() if v is not None}
    assert files == {path: FILES[path.rsplit("/", 1)[1]] for path in made}, text(result)


def snapshot(root):
    return {str(p.relative_to(root)): (p.read_bytes(), p.stat().st_mtime_ns)
            for p in root.rglob("*") if p.is_file()}


# The link sits where the download writes: the file's own name, or a folder of the tree.
@pytest.mark.parametrize("action", ["always", "never", "older"])
@pytest.mark.parametrize("link", ["dangling", "to a file", "to a folder"])
def test_a_local_target_that_is_a_link_is_never_followed(brev, action, link):
    configure(brev)
    outside = brev.home / "outside"
    outside.mkdir()
    (outside / "old.bin").write_bytes(b"outside")
    os.utime(outside / "old.bin", (1_000_000_000, 1_000_000_000))
    target = brev.cwd / "target"
    target.mkdir()
    if link == "to a folder":
        (target / "d").symlink_to(outside)
    else:
        (target / "f.bin").symlink_to(outside / ("new.bin" if link == "dangling" else "old.bin"))
    before = snapshot(outside)
    with PyFtpd() as server:
        (server.anon / "d").mkdir()
        for folder in (server.anon, server.anon / "d"):
            (folder / "f.bin").write_bytes(b"from the server")
        source = server.url("d/" if link == "to a folder" else "f.bin;type=i")
        result = run(brev, "/Overwrite", action, source, target)
    assert snapshot(outside) == before, text(result)
    assert all(p.is_symlink() for p in target.iterdir()), text(result)
    assert "is a symbolic link" in text(result)
    assert result.returncode == 28, text(result)


# "." (or a path ending in it) stands for the contents of the folder it names, which go into the
# destination themselves; ".." likewise for the folder it names, the parent.
@pytest.mark.parametrize("source, cwd", [
    (".", "up"),
    ("./", "up"),
    ("up/.", ""),
    ("..", "up/sub"),
])
def test_a_dot_source_uploads_the_folders_entries(brev, source, cwd):
    configure(brev)
    up = brev.cwd / "up"
    (up / "sub").mkdir(parents=True)
    (up / "a.txt").write_bytes(b"alpha")
    (up / "sub" / "b.txt").write_bytes(b"beta")
    brev.cwd = brev.cwd / cwd
    with PyFtpd() as server:
        result = run(brev, source, server.url("pub/"))
        assert result.returncode == 0, text(result)
        assert tree(server.pub) == {"a.txt": b"alpha", "sub": None, "sub/b.txt": b"beta"}, text(result)


# Another local user who may write in the destination swaps a folder for a link to a folder of
# theirs at an exact moment, from the scripted server: when brevcmd asks for a file (RETR), or
# when the server says that the file went whole (226, before its times are set). Nothing made or
# met below the destination is followed: the folder outside stays as it was, and the file is
# skipped with a message.
@pytest.mark.parametrize("source, swapped, moment, name, before", [
    ("tree/", "dl/tree/sub", "RETR", "b.bin", False),
    ("tree/", "dl/tree/sub", "226", "b.bin", False),
    ("tree/", "dl/tree", "RETR", "b.bin", False),
    ("tree/", "dl/tree/sub", "RETR", "b.bin", True),
    ("tree/sub/b.bin", "dl/new", "RETR", "b.bin", False),
], ids=["made-subfolder", "made-subfolder-at-226", "made-top-folder", "existing-subfolder",
        "made-destination-folder"])
def test_a_folder_swapped_for_a_link_mid_run_is_never_written_through(
        brev, source, swapped, moment, name, before):
    configure(brev)
    outside = brev.home / "outside"
    outside.mkdir()
    (outside / "b.bin").write_bytes(b"theirs")
    os.utime(outside / "b.bin", (1_000_000_000, 1_000_000_000))
    (brev.cwd / "dl").mkdir()
    if before:
        (brev.cwd / swapped).mkdir(parents=True)
    destination = "dl/new/" if swapped == "dl/new" else "dl/"
    env = {"SWAP_WHEN": moment, "SWAP_NAME": name, "SWAP_PATH": str(brev.cwd / swapped),
           "SWAP_TARGET": str(outside)}
    with PyFtpd("swap", env=env) as server:
        (server.anon / "tree" / "sub").mkdir(parents=True)
        for file in ("a.bin", "b.bin"):
            (server.anon / "tree" / "sub" / file).write_bytes(b"from the server " + file.encode())
        snapshot_before = snapshot(outside)
        result = run(brev, server.url(source), destination)
    assert (brev.cwd / swapped).is_symlink(), text(result)
    assert snapshot(outside) == snapshot_before, text(result)
    assert "symbolic link" in text(result), text(result)
    assert result.returncode == 28, text(result)


# A FIFO where a download writes, there before the run or put there by another local user at an
# exact moment (from the scripted server: when brevcmd asks for the file, or when it resumes the
# file after a lost connection). Opening it to write would wait for a reader for ever: the file is
# skipped with a message, the FIFO stays, and the rest arrives. A hang fails at the time-out.
@pytest.mark.parametrize("source, fifo, env", [
    ("f.bin;type=i", "f.bin", None),
    ("d/", "d/f.bin", None),
    ("f.bin;type=i", "f.bin", {"FIFO_WHEN": "RETR"}),
    ("f.bin;type=i", "f.bin", {"FIFO_WHEN": "REST", "DROP_TIMES": "1", "DROP_AFTER": "50000"}),
], ids=["file", "file-in-a-tree", "put-there-at-RETR", "put-there-at-resume"])
def test_a_fifo_at_the_target_is_skipped_without_waiting(brev, source, fifo, env):
    configure(brev)
    dl = brev.cwd / "dl"
    dl.mkdir()
    target = dl / fifo
    if env is None:
        target.parent.mkdir(parents=True, exist_ok=True)
        os.mkfifo(target)
    data = os.urandom(200_000)
    with PyFtpd("fifo" if env else "plain", env=dict(env or {}, FIFO_PATH=str(target))) as server:
        (server.anon / "d").mkdir()
        for path in ("f.bin", "d/f.bin", "d/g.bin"):
            (server.anon / path).write_bytes(data)
        result = brev.run("/RetryCount", "1", "/RetryDelay", "0", "/NoPrompt", server.url(source),
                          f"{dl}/", timeout=20)
    assert stat.S_ISFIFO(target.lstat().st_mode), text(result)
    assert "is a FIFO or socket" in text(result), text(result)
    assert result.returncode == 28, text(result)
    if source == "d/":
        assert (dl / "d" / "g.bin").read_bytes() == data, text(result)


# A remote folder whose local place holds a file of its name: the run says the file is in the way
# (not that a folder does not exist, nor a path with the name twice), leaves the file alone and
# fails.
IN_THE_WAY = "a file of that name is in the way."
FILE_IN_THE_WAY = [
    ("folder into its parent", "pub/afile.txt/", "", "afile.txt",
     f"Skipping transfer: the local folder '{{w}}/afile.txt' cannot be made: {IN_THE_WAY}"),
    ("folder onto a file's name", "pub/d/", "afile.txt", "afile.txt",
     f"Skipping transfer: the local folder '{{w}}/afile.txt' cannot be made: {IN_THE_WAY}"),
    ("mask onto a file's name", "pub/d/*", "afile.txt", "afile.txt",
     f"Terminating transfer: the local destination folder '{{w}}/afile.txt' cannot be used: "
     f"{IN_THE_WAY}"),
    ("folder onto a file named as a folder", "pub/d/", "afile.txt/", "afile.txt",
     "The destination '{w}/afile.txt/' is not a folder."),
]


@pytest.mark.parametrize("source, destination, local, line", [c[1:] for c in FILE_IN_THE_WAY],
                         ids=[c[0] for c in FILE_IN_THE_WAY])
def test_a_file_in_the_way_of_a_downloaded_folder_is_named(brev, source, destination, local,
                                                          line):
    (brev.cwd / local).write_bytes(b"local")
    with PyFtpd() as server:
        for folder in ("afile.txt", "d"):
            (server.pub / folder).mkdir()
            (server.pub / folder / "y.bin").write_bytes(b"y")
        result = brev.run("/RetryCount", "0", "/Q", server.url(source),
                          f"{brev.cwd}/{destination}")
    assert result.returncode == 28
    assert result.stdout == b""
    assert result.stderr.decode() == line.format(w=brev.cwd) + "\nResult code 0xE000001C.\n"
    assert (brev.cwd / local).read_bytes() == b"local"
