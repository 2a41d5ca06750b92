"""Start-up paths of brevcmd: usage, command-line errors, the log file, quiet mode, exit status."""

import os
import pathlib
import stat

import pytest

import private_etc
from conftest import _brevcmd_path
from peers import PyFtpd

USAGE_FIRST = "brevcmd version 2.2B5 (build 188)"
BANNER = "brevcmd version 2.2.0.188 (Beta Release - November 25, 2003)"
USAGE_SYNTAX = "brevcmd [options] source [source [...]] destination"


def out(result):
    return result.stdout.decode("utf-8", "replace")


def err(result):
    return result.stderr.decode("utf-8", "replace")


# A run sent to port 1, where nothing listens, ends with this error line.
REFUSED = "Could not connect to 127.0.0.1 port 1: connection refused."

NAMED_MISTAKES = {
    ("/RetryCount", "-1", "ftp://h/x", "dir"): "Invalid value for /RetryCount: -1",
    ("/RetryCount", "99999999999", "ftp://h/x", "dir"):
        "Invalid value for /RetryCount: 99999999999",
    ("/Overwrite", "sometimes", "ftp://h/x", "dir"): "Invalid value for /Overwrite: sometimes",
    ("ftp://h/x", "dir", "/Log"): "Missing value for /Log",
    ("/QuickSync", "/l", "site", "/r", "sideways"): "Invalid value for /QuickSync: sideways",
    ("/Rename", "/S", "/site", "/a.txt"): "Missing destination after /S /site /a.txt",
    ("only-one-local-path",): "Missing destination after only-one-local-path",
}


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["/?"],
        ["-?"],
        ["/RetryCount", "-1", "ftp://h/x", "dir"],
        ["/RetryCount", "99999999999", "ftp://h/x", "dir"],
        ["/Overwrite", "sometimes", "ftp://h/x", "dir"],
        ["ftp://h/x", "dir", "/Log"],
        ["/QuickSync", "/l", "site", "/r", "sideways"],
        ["/Rename", "/S", "/site", "/a.txt"],
        ["only-one-local-path"],
    ],
    ids=lambda a: " ".join(a) or "no-args",
)
def test_usage_text_and_status_1(brev, args):
    result = brev.run(*args)
    # Asked for, the usage is the answer (stdout); after a wrong command line it is the error.
    asked = args[:1] in (["/?"], ["-?"])
    text, other = (out(result), err(result)) if asked else (err(result), out(result))
    assert result.returncode == 1
    assert other == ""
    # A value that its option does not take, or what the command line lacks, is named first.
    if tuple(args) in NAMED_MISTAKES:
        named, text = text.split("\n", 1)
        assert named == NAMED_MISTAKES[tuple(args)]
    assert text.startswith(USAGE_FIRST + "\n\n")
    assert USAGE_SYNTAX in text
    assert "  /RetryDelay seconds   Time to wait between connection retries\n" in text
    assert "\r" not in text
    assert not brev.user_hive.exists()


def test_usage_and_session_banner_name_one_version(brev):
    usage_first = err(brev.run()).splitlines()[0]
    log = brev.home / "run.log"
    with PyFtpd() as server:
        (server.anon / "f.bin").write_bytes(b"data")
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, server.url("f.bin"),
                          brev.cwd)
    assert result.returncode == 0, out(result)
    for name, text in (("console", out(result)), ("log", log.read_text())):
        banners = [line.split(": ", 1)[1] for line in text.splitlines() if " version " in line]
        assert banners == [BANNER], (name, text)
    assert usage_first == USAGE_FIRST


@pytest.mark.parametrize(
    "args, message",
    [
        (["/Delete", "/tmp/x.txt"], "Deleting local files is not supported."),
        (["/Rename", "/S", "/site", "/a*.txt", "b.txt"], "Rename does not support wildcard characters."),
        (["a.txt", "b"], "Copying local files is not supported."),
    ],
)
def test_validation_errors(brev, args, message):
    result = brev.run(*args)
    assert result.returncode == 1
    assert err(result) == message + "\n"
    assert out(result) == ""
    assert not brev.user_hive.exists()


@pytest.mark.parametrize(
    "url, shown",
    [
        ("ftp://joe:Se/cret10@127.0.0.1/x", "ftp://joe:****@127.0.0.1/x"),
        ("ftp://joe:secret@127.0.0.1:99999/x", "ftp://joe:****@127.0.0.1:99999/x"),
        ("ftp://127.0.0.1:21a/x", "ftp://127.0.0.1:21a/x"),
        ("ftp://us%zzer@127.0.0.1/x", "ftp://us%zzer@127.0.0.1/x"),
        ("FTP://", "FTP://"),
    ],
)
def test_malformed_url_is_a_command_line_error(brev, url, shown):
    result = brev.run(url, "dir")
    assert result.returncode == 1
    assert err(result) == f"Invalid URL: {shown}\n"
    assert out(result) == ""
    assert list(brev.cwd.iterdir()) == []
    assert not brev.user_hive.exists()


def test_log_in_missing_folder(brev):
    missing = brev.home / "no-such-folder" / "run.log"
    result = brev.run("/Log", missing, "ftp://h/x", "dir")
    assert result.returncode == 1
    assert err(result) == f"Unable to open log file: {missing}\n"
    assert not brev.user_hive.exists()
    assert not missing.parent.exists()


# A log on a FIFO or a device: a FIFO that nothing reads would hold the open for ever, so it is
# refused at once; /dev/stderr and a FIFO with a reader take the log.
@pytest.mark.parametrize("where", ["fifo-nobody-reads", "fifo-with-reader", "dev-stderr"])
def test_log_on_a_fifo_or_device_never_waits_in_the_open(brev, where):
    fifo = brev.home / "log.fifo"
    target = "/dev/stderr" if where == "dev-stderr" else fifo
    reader = None
    if where != "dev-stderr":
        os.mkfifo(fifo)
    if where == "fifo-with-reader":
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        result = brev.run("/Log", target, "/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir",
                          timeout=20)
        logged = b""
        while reader is not None:
            chunk = os.read(reader, 65536)
            if not chunk:
                break
            logged += chunk
    finally:
        if reader is not None:
            os.close(reader)
    if where == "fifo-nobody-reads":
        assert result.returncode == 1, err(result)
        assert err(result) == f"Unable to open log file: {fifo}\n"
        return
    assert REFUSED in err(result), err(result)
    assert "Unable to open log file" not in err(result), err(result)
    shown = err(result) if where == "dev-stderr" else logged.decode()
    # The command line goes to the log alone.
    assert "ftp://127.0.0.1:1/x" in shown, shown


def test_log_file_gets_masked_command_line_and_quiet_hides_console(brev):
    log = brev.home / "run.log"
    result = brev.run("/Q", "/Log", log, "/P", "phrase", "/RetryCount", "0", "ftp://joe:secret@127.0.0.1:1/x", "dir")
    assert out(result) == ""
    assert result.returncode not in (0, 1)
    text = log.read_text()
    first = text.splitlines()[0]
    assert "ftp://joe:****@127.0.0.1:1/x" in first
    assert "/P ****" in first
    assert "secret" not in text and "phrase" not in text
    assert stat.S_IMODE(os.stat(log).st_mode) == 0o600
    assert text.endswith("\n\n")


def test_log_appends_second_run(brev):
    log = brev.home / "run.log"
    brev.run("/Log", log, "/RetryCount", "0", "ftp://127.0.0.1:1/a", "dir")
    first = log.read_text()
    brev.run("/Log", log, "/RetryCount", "0", "ftp://127.0.0.1:1/b", "dir")
    both = log.read_text()
    assert both.startswith(first)
    assert len(both) > len(first)


def test_quick_sync_with_an_unknown_session_fails_clearly(brev):
    (brev.cwd / "site").mkdir()
    result = brev.run("/QuickSync", "site", "/S", "/No Such", "/www", "upload")
    text = err(result)
    assert result.returncode not in (0, 1)
    assert "Invalid session path: /No Such" in text
    assert text.rstrip().splitlines()[-1] == "Result code 0xE000000F."


@pytest.mark.parametrize(
    "args",
    [
        ["/Delete", "ftp://127.0.0.1:1/x"],
        ["/Rename", "ftp://127.0.0.1:1/x", "y"],
    ],
    ids=["delete", "rename"],
)
def test_delete_and_rename_on_a_refused_connection_fail_clearly(brev, args):
    result = brev.run("/RetryCount", "0", *args)
    text = err(result)
    assert result.returncode == 0x274D & 0xFF
    assert text.rstrip().splitlines()[-1] == "Result code 0x0000274D."


def test_no_configuration_path(brev):
    # A stored database path without any folder part leaves no configuration path.
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(
        "BREVANT REGISTRY HIVE 1\n\n"
        "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
        '"Session Database Path"="sites"\n'
    )
    before = brev.user_hive.read_bytes()
    result = brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    assert result.returncode == 0x10
    text = err(result)
    assert "A configuration path has not been specified." in text
    # Like every other failing run, the whole code is the last line.
    assert text.endswith("\nResult code 0xE1050010.\n")
    assert out(result) == ""
    assert brev.user_hive.read_bytes() == before


def test_without_home_the_password_database_names_the_home_folder(brev):
    # A service or cron entry may have no HOME: the home folder in the password database stands
    # in for it. The database is replaced for this run only, with a home of the test's own.
    if not private_etc.available():
        pytest.skip("no private mount namespace here")
    home = brev.home / "from-passwd"
    home.mkdir()
    uid = os.getuid()
    entries = []
    for line in pathlib.Path("/etc/passwd").read_text().splitlines():
        fields = line.split(":")
        if len(fields) == 7 and fields[2] == str(uid):
            fields[5] = str(home)
        entries.append(":".join(fields))
    passwd = brev.home / "passwd"
    passwd.write_text("\n".join(entries) + "\n")
    env = {k: v for k, v in brev.env.items() if k not in ("HOME", "XDG_DATA_HOME")}
    with PyFtpd() as server:
        (server.anon / "f.bin").write_bytes(b"data")
        result = private_etc.run([_brevcmd_path(), "/RetryCount", "0", "/Q",
                                  server.url("f.bin"), brev.cwd],
                                 env=env, cwd=brev.cwd, binds={passwd: "/etc/passwd"})
    assert (result.returncode, err(result), out(result)) == (0, "", "")
    assert (brev.cwd / "f.bin").read_bytes() == b"data"
    database = home / ".local" / "share" / "Zandrell" / "Brevant" / "Brevant"
    assert hive_global_values(brev)["Session Database Path"] == f'"{database}"'


def hive_global_values(brev):
    """The "Global" section of the user hive as {name: raw text}."""
    values = {}
    section = None
    for line in brev.user_hive.read_text().splitlines():
        if line.startswith("["):
            section = line
        elif section and section.endswith("\\Brevant\\Global]") and line.startswith('"'):
            name, _, raw = line.partition("=")
            values[name.strip('"')] = raw
    return values


def test_fresh_home_writes_defaults_and_overrides_are_not_saved(brev):
    brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    first = hive_global_values(brev)
    expected_db = f'"{brev.home}/data/Zandrell/Brevant/Brevant"'
    assert first["Session Database Path"] == expected_db
    assert first["Timeout"] == "dword:000000b4"
    assert os.stat(brev.user_hive).st_mode & 0o777 == 0o600
    # Values the command line forces for a run are never written, not even as defaults.
    for forced in ("Retry Attempts", "Retry Delay", "Enable Log File", "Log File",
                   "Transfer Type", "Overwrite Action"):
        assert forced not in first

    brev.user_hive.write_text(
        brev.user_hive.read_text().replace(
            '"Timeout"=dword:000000b4',
            '"Timeout"=dword:000000b4\n"Retry Attempts"=dword:00000003\n"Log File"="keep.log"',
        )
    )
    brev.run("/RetryCount", "5", "/RetryDelay", "0", "/Log", brev.home / "f.log",
             "ftp://127.0.0.1:1/x", "dir")
    second = hive_global_values(brev)
    assert second["Retry Attempts"] == "dword:00000003"
    assert second["Log File"] == '"keep.log"'
    assert "Enable Log File" not in second
    assert (brev.home / "f.log").exists()


def test_unknown_values_survive_byte_for_byte(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(
        "BREVANT REGISTRY HIVE 1\n\n"
        "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
        '"Local ListView State v2"="garbage that no parser reads,,,"\n'
        '"Some Future Value"=hex:01,02,03\n\n'
        "[HKEY_CURRENT_USER\\Software\\Other\\Program]\n"
        '"Theirs"="untouched"\n'
    )
    brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    text = brev.user_hive.read_text()
    assert '"Local ListView State v2"="garbage that no parser reads,,,"' in text
    assert '"Some Future Value"=hex:01,02,03' in text
    assert '"Theirs"="untouched"' in text
    assert '"Timeout"=dword:000000b4' in text


def baseline_status(tmp_path):
    """The exit status of the run below with a fresh, writable settings folder."""
    from conftest import Brev

    return Brev(tmp_path / "baseline").run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir").returncode


GLOBAL_HIVE = (
    "BREVANT REGISTRY HIVE 1\n\n"
    "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
    '"Timeout"=dword:000000b4\n'
)


def not_a_hive(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text("Call the plumber on Monday.\n" + GLOBAL_HIVE)


def read_only_hive(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(GLOBAL_HIVE)
    brev.user_hive.chmod(0o400)


def folder_is_a_file(brev):
    brev.user_hive.parent.write_text("not a folder\n")


def unwritable_folder(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(GLOBAL_HIVE)
    brev.user_hive.parent.chmod(0o500)


def lock_is_a_dangling_link(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(GLOBAL_HIVE)
    brev.user_hive.with_name("user.reg.lock").symlink_to(brev.home / "victim")


@pytest.mark.parametrize(
    "prepare, line",
    [
        (not_a_hive, "{} is not a settings file; it is left unchanged and defaults are used."),
        (lock_is_a_dangling_link, "the settings could not be saved to {}."),
        (read_only_hive,
         "{} is read-only; it is left unchanged and settings of this run are not saved."),
        # No settings file, so nothing but defaults was to be saved: nothing to tell.
        (folder_is_a_file, None),
        pytest.param(unwritable_folder, "the settings could not be saved to {}.",
                     marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes anyway")),
    ],
    ids=["not-a-hive", "lock-link", "read-only", "folder-is-a-file", "unwritable-folder"],
)
def test_settings_left_alone_are_told_once_and_status_is_the_operations(brev, tmp_path, prepare,
                                                                        line):
    prepare(brev)
    before = brev.user_hive.read_bytes() if brev.user_hive.is_file() else None
    mode = brev.user_hive.stat().st_mode if before is not None else None
    result = brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    if brev.user_hive.parent.is_dir():
        brev.user_hive.parent.chmod(0o700)
    # Told once, before the failing run's result code.
    told = ["brevcmd: " + line.format(brev.user_hive)] if line else []
    assert sorted(err(result).splitlines()[:-1]) == sorted([REFUSED, *told])
    assert err(result).splitlines()[-1] == "Result code 0x0000274D."
    assert result.returncode == baseline_status(tmp_path)
    assert "Control connection could not be established" in out(result)
    if before is not None:
        assert brev.user_hive.read_bytes() == before
        assert brev.user_hive.stat().st_mode == mode
    # Nothing is made where a link in the settings folder points.
    assert not (brev.home / "victim").exists()


def test_linked_settings_are_written_through_the_link(brev):
    target = brev.home / "dotfiles" / "brevant.reg"
    target.parent.mkdir(parents=True)
    target.write_text(GLOBAL_HIVE + "; kept by hand\n")
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.symlink_to(os.path.relpath(target, brev.user_hive.parent))
    result = brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    assert err(result) == REFUSED + "\nResult code 0x0000274D.\n"
    assert brev.user_hive.is_symlink()
    text = target.read_text()
    assert '"Session Database Path"=' in text
    assert "; kept by hand\n" in text


def test_database_directly_under_the_root_has_a_configuration_folder(brev, tmp_path):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(
        "BREVANT REGISTRY HIVE 1\n\n"
        "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
        '"Session Database Path"="/Brevant"\n'
    )
    result = brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    assert "A configuration path has not been specified." not in out(result) + err(result)
    assert result.returncode == baseline_status(tmp_path)


def test_recent_file_list_survives_a_run(brev):
    brev.user_hive.parent.mkdir(parents=True)
    brev.user_hive.write_text(
        "BREVANT REGISTRY HIVE 1\n\n"
        "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
        '"Maximum Recent File List Count"=dword:00000002\n\n'
        "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Recent File List]\n"
        '"File1"="/Sites/One"\n'
        '"File2"="/Sites/Two"\n'
        '"File3"="/Sites/Three"\n'
    )
    brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    text = brev.user_hive.read_text()
    assert '"File1"="/Sites/One"' in text
    assert '"File2"="/Sites/Two"' in text
    # The list holds two entries; the name beyond its size is dropped.
    assert "File3" not in text
