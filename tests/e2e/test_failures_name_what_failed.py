"""A failure names what failed and why, on stderr, with the run's status: the remote file a server
refused in a tree transfer, a delete or a rename; a question that nobody could answer; a mistake
on the command line; a session path that names a folder; a folder the server would not make; a
missing folder of /QuickSync; the settings that could not be saved; a source that is no regular
file."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from conftest import _brevcmd_path
from fault_proxy import Fault, FaultProxy
from peers import PureFtpd, PyFtpd, Vsftpd
from test_stored_sessions import sessiondrive
from test_transfers import GLOBAL

FAILED, CANCELLED, INVALID_ITEM = 28, 21, 15


def err(result):
    return result.stderr.decode("utf-8", "replace")


def both(result):
    return (result.stdout + result.stderr).decode("utf-8", "replace")


def run(brev, *args, **kw):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", *args, timeout=60,
                    **kw)


def open_to_all(path: pathlib.Path, data=None):
    """A file or folder the anonymous user of vsftpd may change."""
    if data is None:
        path.mkdir(parents=True, exist_ok=True)
        path.chmod(0o777)
    else:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(0o666)


# ---- A refused file names its remote path ----

def test_a_file_refused_in_a_tree_download_is_named(brev):
    with Vsftpd() as server:
        tree = server.anon / "t"
        tree.mkdir()
        (tree / "a.txt").write_bytes(b"a")
        (tree / "b.txt").write_bytes(b"b")
        (tree / "b.txt").chmod(0)
        result = run(brev, "/Q", server.url("t/"), brev.cwd)
    assert result.returncode == FAILED, both(result)
    assert err(result) == ("File could not be opened by server.\n\n/t/b.txt\n\n"
                           "550 Failed to open file.\n\nThe file will not be transferred.\n"
                           "Result code 0xE000001C.\n")
    assert (brev.cwd / "t" / "a.txt").read_bytes() == b"a"


def test_a_file_refused_in_a_tree_upload_is_named(brev):
    tree = brev.cwd / "t"
    tree.mkdir()
    (tree / "a.txt").write_bytes(b"a")
    (tree / "b.txt").write_bytes(b"b")
    with Vsftpd() as server:
        # A folder where the file should go: vsftpd answers STOR with 553.
        open_to_all(server.pub / "t" / "b.txt")
        open_to_all(server.pub / "t")
        result = run(brev, "/Q", tree, server.url("pub/"))
        assert (server.pub / "t" / "a.txt").read_bytes() == b"a"
    assert result.returncode == FAILED, both(result)
    assert err(result) == ("File could not be opened by server.\n\n/pub/t/b.txt\n\n"
                           "553 Could not create file.\n\nThe file will not be transferred.\n"
                           "Result code 0xE000001C.\n")


def test_a_failed_delete_of_several_sources_names_its_item(brev):
    with Vsftpd() as server:
        open_to_all(server.pub / "here.txt", b"x")
        result = run(brev, "/Q", "/Delete", server.url("pub/missing.txt"),
                     server.url("pub/here.txt"))
        assert not (server.pub / "here.txt").exists()
    assert result.returncode == 0x50, both(result)
    assert err(result) == ("The delete of '/pub/missing.txt' failed: 550 Delete operation "
                           "failed.\nResult code 0xE0000550.\n")


def test_a_failed_rename_names_its_item(brev):
    with PyFtpd() as server:
        result = run(brev, "/Q", "/Rename", server.url("pub/missing.txt"), "new.txt")
    assert result.returncode == 0x50, both(result)
    # No PWD was needed: the path is the URL's, from the login folder.
    assert err(result) == ("The rename of 'pub/missing.txt' failed: 550 No such file or "
                           "directory.\nResult code 0xE0000550.\n")


# ---- A question nobody can answer says which and why ----

UNANSWERED = [
    # (id, switches, how the run is left without answers, the reason)
    ("input-ended", [], b"", "standard input has ended"),
    ("noprompt", ["/NoPrompt"], b"", "/NoPrompt was given"),
]


@pytest.mark.parametrize("switches, stdin, why", [c[1:] for c in UNANSWERED],
                         ids=[c[0] for c in UNANSWERED])
def test_an_overwrite_question_nobody_can_answer_is_named(brev, switches, stdin, why):
    (brev.cwd / "f.txt").write_bytes(b"old")
    with Vsftpd() as server:
        (server.anon / "f.txt").write_bytes(b"new")
        result = brev.run("/RetryCount", "0", *switches, "/DefaultType", "binary", "/Overwrite",
                          "prompt", server.url("f.txt"), brev.cwd, stdin=stdin)
    assert result.returncode == CANCELLED, both(result)
    assert err(result) == (f"Whether to overwrite '{brev.cwd / 'f.txt'}' cannot be asked: "
                           f"{why}.\nResult code 0xE0000015.\n")
    assert (brev.cwd / "f.txt").read_bytes() == b"old"


@pytest.mark.parametrize("switches, stdin, why", [c[1:] for c in UNANSWERED],
                         ids=[c[0] for c in UNANSWERED])
def test_a_transfer_type_question_nobody_can_answer_is_named(brev, switches, stdin, why):
    with Vsftpd() as server:
        (server.anon / "f.qqq").write_bytes(b"new")
        result = brev.run("/RetryCount", "0", *switches, "/DefaultType", "prompt",
                          server.url("f.qqq"), brev.cwd, stdin=stdin)
    assert result.returncode == CANCELLED, both(result)
    assert err(result) == (f"The transfer type of 'f.qqq' cannot be asked: {why}.\n"
                           "Result code 0xE0000015.\n")


def test_a_transfer_type_question_of_quick_sync_nobody_can_answer_is_named(brev):
    # The compare asks for the type a file pair would move in, to size both sides.
    (brev.cwd / "site").mkdir()
    (brev.cwd / "site" / "f.qqq").write_bytes(b"here")
    with Vsftpd() as server:
        open_to_all(server.pub / "f.qqq", b"there")
        folder = quick_site(brev, server)
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "prompt", "/F", folder,
                          "/QuickSync", "./site", "/S", "/Work/Site", "/pub", "upload")
    assert result.returncode == CANCELLED, both(result)
    assert err(result) == ("The transfer type of 'f.qqq' cannot be asked: /NoPrompt was given.\n"
                           "Result code 0xE0000015.\n")


# ---- A command-line mistake is named before the usage ----

NOWHERE = "ftp://joe:Secret-9@127.0.0.1:1/x"
MISTAKES = [
    ("no-destination", [NOWHERE], "Missing destination after ftp://joe:****@127.0.0.1:1/x"),
    ("log-without-value", [NOWHERE, "dir", "/Log"], "Missing value for /Log"),
    ("overwrite-without-value", [NOWHERE, "dir", "/Overwrite"], "Missing value for /Overwrite"),
    ("sideways", ["/QuickSync", ".", "/S", "/site", "/", "sideways"],
     "Invalid value for /QuickSync: sideways"),
    ("quicksync-short", ["/QuickSync", ".", "/site"], "Missing value for /QuickSync"),
    ("s-without-session", [NOWHERE, "/S"], "Missing value for /S"),
    ("s-without-remote-path", ["/S", "/site"], "Missing remote path after /S /site"),
    ("s-source-without-remote-path", ["/Delete", "/S", "/site", ""],
     "Missing remote path after /S /site"),
    ("session-without-destination", ["/S", "/site", "/x"], "Missing destination after /S /site /x"),
    ("rename-without-new-name", ["/Rename", NOWHERE],
     "Missing destination after ftp://joe:****@127.0.0.1:1/x"),
]


@pytest.mark.parametrize("args, line", [c[1:] for c in MISTAKES], ids=[c[0] for c in MISTAKES])
def test_a_command_line_mistake_is_named_before_the_usage(brev, args, line):
    usage = brev.run("/?")
    result = brev.run(*args)
    assert result.returncode == 1
    assert result.stdout == b""
    assert err(result) == line + "\n" + usage.stdout.decode()
    assert "Secret-9" not in err(result)


# ---- A session path that names a folder says so ----

@pytest.mark.parametrize("command", ["transfer", "quicksync"])
def test_a_session_path_naming_a_folder_says_so(brev, command):
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          "Host Port=1")
    assert stored.returncode == 0, stored.stderr
    (brev.cwd / "site").mkdir()
    said = "'/Work' is a folder of the session database, not a session.\n"
    if command == "transfer":
        result = run(brev, "/F", folder, "/S", "/Work", "/x", "dir")
        status, said = FAILED, said + "Result code 0xE000001C.\n"
    else:
        result = run(brev, "/F", folder, "/QuickSync", "./site", "/S", "/Work", "/", "upload")
        status, said = INVALID_ITEM, said + "Invalid session path: /Work\nResult code 0xE000000F.\n"
    assert result.returncode == status, both(result)
    assert err(result) == said
    assert "Could not connect" not in both(result)


# ---- A folder the server would not make quotes its reply ----

def test_a_refused_mkd_quotes_the_reply(brev):
    tree = brev.cwd / "t"
    (tree / "sub").mkdir(parents=True)
    (tree / "sub" / "a.txt").write_bytes(b"a")
    with Vsftpd() as server:  # the anonymous root is not writable
        result = run(brev, "/Q", tree, server.url(""))
    assert result.returncode == FAILED, both(result)
    assert err(result).startswith(
        "Permission to create the destination directory was denied by the FTP server.\n\n"
        "/t\n\n550 Create directory operation failed.\n\n"
        "The directory will not be transferred.\n"), err(result)
    assert "not yet supported" not in both(result)


# ---- A missing folder of /QuickSync is named with the reason ----

def quick_site(brev, server):
    folder = brev.home / "conf"
    folder.mkdir(exist_ok=True)
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={server.port}", "User Name=anonymous", "Password=guest@")
    assert stored.returncode == 0, stored.stderr
    return folder


def test_quick_sync_to_a_missing_remote_folder_names_it_and_the_reply(brev):
    (brev.cwd / "site").mkdir()
    (brev.cwd / "site" / "a.txt").write_bytes(b"a")
    with Vsftpd() as server:
        folder = quick_site(brev, server)
        result = run(brev, "/Q", "/F", folder, "/QuickSync", "./site", "/S", "/Work/Site",
                     "/pub/missing", "upload")
    assert result.returncode == FAILED, both(result)
    assert err(result) == ("Invalid target root item specified.  It will be skipped.\n\n"
                           "/pub/missing\n\n550 Failed to change directory.\n"
                           "Result code 0xE000001C.\n")


@pytest.mark.parametrize("direction", ["upload", "download"])
def test_quick_sync_with_a_missing_local_folder_says_so_before_logging_in(brev, direction):
    with Vsftpd() as server:
        folder = quick_site(brev, server)
        result = run(brev, "/F", folder, "/QuickSync", "./gone", "/S", "/Work/Site", "/pub",
                     direction)
        # No session at all leaves no log.
        log = server.log() if (server.root / "vsftpd.log").exists() else ""
    assert result.returncode == INVALID_ITEM, both(result)
    assert err(result) == (f"Invalid local path: '{brev.cwd / 'gone'}': No such file or "
                           "directory.\nResult code 0xE000000F.\n")
    assert "USER" not in both(result) and "USER" not in log


# ---- Settings that could not be saved: once, before the result, when there was something ----

def as_nobody():
    os.setgid(65534)
    os.setuid(65534)


@pytest.fixture
def open_folder():
    """A folder that user nobody can reach (pytest's own folders are closed to it)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="brev-nobody-", dir="/tmp"))
    folder.chmod(0o777)
    yield folder
    for path in folder.rglob("*"):
        if path.is_dir():
            path.chmod(0o700)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def run_as_nobody(open_folder):
    """Runs brevcmd as user nobody, from a copy in `open_folder`: the build may lie under a folder
    that nobody cannot enter (/root, a home made 0700, a mktemp -d folder)."""
    program = open_folder / "bin" / "brevcmd"
    program.parent.mkdir()
    shutil.copy(_brevcmd_path(), program)
    program.chmod(0o755)

    def run(cwd, env, *args):
        return subprocess.run([str(program), "/RetryCount", "0", *[str(a) for a in args]],
                              cwd=cwd, env=env, capture_output=True, timeout=60,
                              preexec_fn=as_nobody)
    return run


def nobody_env(home, **more):
    return {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8", **more}


def test_unsaved_settings_are_told_once_before_the_result(open_folder, run_as_nobody):
    hive = open_folder / "hives" / "user.reg"
    hive.parent.mkdir()
    hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + GLOBAL + '"Timeout"=dword:000000b4\n')
    hive.chmod(0o666)
    hive.parent.chmod(0o555)
    env = nobody_env(open_folder, BREVANT_USER_HIVE=str(hive), TMPDIR=str(open_folder),
                     BREVANT_MACHINE_HIVE=str(open_folder / "machine.reg"))
    result = run_as_nobody(open_folder, env, "ftp://127.0.0.1:1/x", "dir")
    assert err(result).splitlines()[-2:] == [
        f"brevcmd: the settings could not be saved to {hive}.", "Result code 0x0000274D."]
    assert err(result).count("could not be saved") == 1


def test_a_user_without_a_writable_home_is_not_told_on_every_run(open_folder, run_as_nobody):
    # A service user (nobody, home /nonexistent) that has never had settings: nothing of its own
    # was to be saved, so a cron job's successful run stays silent.
    env = nobody_env("/nonexistent", TMPDIR=str(open_folder))
    with PyFtpd() as server:
        (server.anon / "f.txt").write_bytes(b"x")
        results = [run_as_nobody(open_folder, env, "/Q", server.url("f.txt"),
                                 open_folder / f"f{i}.txt") for i in range(2)]
    assert not os.path.exists("/nonexistent")
    for result in results:
        assert result.returncode == 0, both(result)
        assert result.stderr == b""


# ---- A source that is no regular file says so ----

def fifo(brev):
    os.mkfifo(brev.cwd / "fifo")
    return str(brev.cwd / "fifo")


def link_to_zero(brev):
    os.symlink("/dev/zero", brev.cwd / "zero")
    return str(brev.cwd / "zero")


@pytest.mark.parametrize("source", [lambda brev: "/dev/zero", link_to_zero, fifo],
                         ids=["dev-zero", "link-to-dev-zero", "fifo"])
def test_a_source_that_is_no_regular_file_says_so(brev, source):
    path = source(brev)
    with Vsftpd() as server:
        result = run(brev, "/Q", path, server.url("pub/"))
        assert list(server.pub.iterdir()) == []
    assert result.returncode == FAILED, both(result)
    assert err(result) == (f"Source path '{path}' is not a regular file.\n\nIt will be skipped.\n"
                           "Result code 0xE000001C.\n")


# ---- A command that the lost connection left unanswered quotes no earlier reply ----

LOST = "The connection was lost before the server answered."


def lost_upload_folder(brev, proxy):
    (brev.cwd / "a.txt").write_bytes(b"a")
    return run(brev, brev.cwd / "a.txt", proxy.url("pub/new/", "user", "12345"))


def lost_delete(brev, proxy):
    return run(brev, "/Delete", proxy.url("pub/here.txt", "user", "12345"))


def lost_quick_sync_root(brev, proxy):
    (brev.cwd / "site").mkdir()
    (brev.cwd / "site" / "a.txt").write_bytes(b"a")
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={proxy.port}", "User Name=user", "Password=12345")
    assert stored.returncode == 0, stored.stderr
    return run(brev, "/F", folder, "/QuickSync", "./site", "/S", "/Work/Site", "/pub", "upload")


# What the run did, the command at which the session dies, and how stderr begins.
UNANSWERED_COMMANDS = [
    ("upload-folder", lost_upload_folder, "CWD",
     f"The destination folder 'pub/new' does not exist and could not be created: {LOST}\n"),
    ("delete", lost_delete, "DELE", f"The delete of '/pub/here.txt' failed: {LOST}\n"),
    ("quick-sync-root", lost_quick_sync_root, "CWD",
     "Invalid target root item specified.  It will be skipped.\n\n/pub\n"),
]


@pytest.mark.parametrize("how, verb, start", [c[1:] for c in UNANSWERED_COMMANDS],
                         ids=[c[0] for c in UNANSWERED_COMMANDS])
def test_a_command_the_lost_connection_left_unanswered_quotes_no_earlier_reply(brev, how, verb,
                                                                              start):
    with PureFtpd(login=True) as server:
        (server.pub / "here.txt").write_bytes(b"x")
        with FaultProxy(server.port, Fault(verb, "close")) as proxy:
            result = how(brev, proxy)
        assert proxy.sent(verb), both(result)
    assert result.returncode != 0, both(result)
    assert err(result).startswith(start), err(result)
    # The replies before the lost command (to SYST, PWD, CWD...) are no reason for its failure.
    assert not re.search(r"\b[1-5]\d\d ", err(result)), err(result)
