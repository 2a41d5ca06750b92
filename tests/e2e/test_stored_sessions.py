"""Stored sessions as endpoints: a session saved with sessiondrive in folders of a configuration
folder's session database is used by `/S` with its login, port and data connection type; its
password is only stored scrambled; a session path the database does not hold fails clearly."""

import os
import pathlib
import re
import resource
import signal
import subprocess

import pytest

import session_damage_table
from conftest import ROOT, _brevcmd_path
from peers import PyFtpd


def _sessiondrive_path():
    path = os.environ.get("SESSIONDRIVE")
    if path:
        return pathlib.Path(path)
    return ROOT / "build" / "tools" / "sessiondrive" / "sessiondrive"


def _file_size_limit(limit):
    """A child whose files cannot grow past `limit` bytes: a full disk, as far as it can tell."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def sessiondrive(brev, folder, *args, file_limit=None):
    return subprocess.run([str(_sessiondrive_path()), str(folder), *[str(a) for a in args]],
                          capture_output=True, env=brev.env, cwd=brev.cwd, timeout=60,
                          preexec_fn=_file_size_limit(file_limit) if file_limit else None)


def out(result):
    return result.stdout.decode("utf-8", "replace")


def last_line(text):
    return text.rstrip("\n").splitlines()[-1]


@pytest.mark.parametrize("data_type, command, other", [(1, "PORT", "PASV"), (2, "PASV", "PORT")])
def test_a_stored_session_downloads_with_its_login_port_and_data_connection(
        brev, data_type, command, other):
    folder = brev.home / "conf"
    folder.mkdir()
    data = os.urandom(70000)
    with PyFtpd(env={"PEER_PASSWORD": "s3cret"}) as server:
        (server.user_dir / "dir").mkdir()
        (server.user_dir / "dir" / "file.bin").write_bytes(data)
        stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", "User Name=user", "Password=s3cret",
                              f"Data Connection Type={data_type}")
        assert stored.returncode == 0, stored.stderr
        listed = sessiondrive(brev, folder, "list")
        assert listed.returncode == 0
        assert out(listed) == "/Work/Site A\n"
        files = sorted(p.name for p in folder.iterdir())
        assert files == ["Brevant.dat", "Brevant.idx"]
        for path in folder.iterdir():
            assert b"s3cret" not in path.read_bytes(), path

        result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A",
                          "/dir/file.bin", "./")
        text = out(result)
        assert result.returncode == 0, text
        assert (brev.cwd / "file.bin").read_bytes() == data
        log = server.log()
    assert "USER user" in log and "230 Login successful" in log, log
    assert f"<- {command}" in log and f"<- {other}" not in log, log


def test_a_session_path_the_database_does_not_hold(brev):
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1")
    assert stored.returncode == 0, stored.stderr
    result = brev.run("/F", folder, "/S", "/Work/Site B", "/x", "dir")
    text = result.stderr.decode("utf-8", "replace")
    assert "'/Work/Site B' was not found in the session database." in text
    assert result.returncode == 28
    assert last_line(text) == "Result code 0xE000001C."


@pytest.mark.parametrize("damage", ["a flipped bit", "a zeroed record"])
@pytest.mark.parametrize("between", [None, "dump", "list"])
def test_a_damaged_setting_is_named_before_its_default_stands_in(brev, damage, between):
    """A value record that fails its check, or whose bytes are all zeros, is lost to damage: the
    run says which setting of which session, on stderr, before it connects with the default (port
    21 for a stored 2121); so does every later run, also after sessiondrive dropped the damaged
    record (its dump and list repair the database), until the setting is written again."""
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1",
                          "Host Port=2121", "User Name=user")
    assert stored.returncode == 0, stored.stderr
    data = bytearray((folder / "Brevant.dat").read_bytes())
    name = data.index(b"Host Port\0")
    value = name + len(b"Host Port\0")
    if damage == "a flipped bit":
        data[value] ^= 0x01
    else:
        # The slot: its 16-byte header, then type, parent, name, NUL and the value.
        data[name - 5 - 16:value + 4] = bytes(value + 4 - (name - 5 - 16))
    (folder / "Brevant.dat").write_bytes(bytes(data))
    for run in range(3):
        if run == 1 and between:
            assert sessiondrive(brev, folder, between).returncode == 0
        result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A", "/x", "./")
        errors = result.stderr.decode("utf-8", "replace")
        warning = ('The session database is damaged: the setting "Host Port" of the stored '
                   "session /Work/Site A could not be read, and its default is used.")
        assert warning in errors, errors
        assert errors.index(warning) < errors.index("Result code"), errors
        assert "port 21" in out(result) + errors
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Port=2121")
    assert stored.returncode == 0, stored.stderr
    result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A", "/x", "./")
    errors = result.stderr.decode("utf-8", "replace")
    assert "could not be read" not in errors, errors
    assert "port 2121" in out(result) + errors


def test_sessiondrive_refuses_what_it_cannot_store(brev):
    folder = brev.home / "conf"
    folder.mkdir()
    assert sessiondrive(brev, folder, "set", "/Work", "Host Address=h").returncode == 0
    cases = [
        (["set", "/Work/Site", "Host Address=h"], 1),   # /Work is a session, not a folder
        (["set", "Work", "Host Address=h"], 2),         # not a session path
        (["set", "/A//B", "Host Address=h"], 2),
        (["set", "/A", "Host Port=twenty"], 2),
        (["set", "/A", "no equals sign"], 2),
        (["list", "extra"], 2),
    ]
    for args, status in cases:
        assert sessiondrive(brev, folder, *args).returncode == status, args
    assert out(sessiondrive(brev, folder, "list")) == "/Work\n"


def test_sessiondrive_refuses_values_and_names_it_cannot_store(brev):
    """Each is refused with status 1 and a message that names it, and nothing is stored."""
    folder = brev.home / "conf"
    folder.mkdir()
    long_name = "x" * 239
    assert sessiondrive(brev, folder, "set", "/Work/" + long_name + "A", "Host Address=h").returncode == 0
    before = out(sessiondrive(brev, folder, "dump"))
    cases = [
        ("/New/Site", "Host Port=70000", "70000"),      # stored wrapped as 4464
        ("/New/Site", "Host Port=65536", "65536"),      # as 0
        ("/New/Site", "Host Port=-1", "-1"),            # as 65535
        ("/New/Site", "Host Port=0", "Host Port=0"),
        ("/New/Site", "Hots Port=21", "Hots Port"),     # a name it does not know, dropped
        ("/New/Site", "Remote Directory=/pub", "Remote Directory"),
        ("/New/Bad\nName", "Host Address=h", "Bad\\nName"),  # list would print two lines
        ("/New\tFolder/Site", "Host Address=h", "New\\tFolder"),
        # dump separates values with " | ", one key a line
        ("/New/Site", "Host Address=a | Host Port=9", "a | Host Port=9"),
        ("/New/Site", "Description=one\ntwo", "one\\ntwo"),
        ("/New/Site", "Initial Directory=/a\r", "/a\\r"),
        # The store tells names apart by their first 239 bytes.
        ("/Work/" + long_name + "B", "Host Address=h", long_name + "B"),
    ]
    for path, setting, named in cases:
        result = sessiondrive(brev, folder, "set", path, "Host Address=h", setting)
        error = result.stderr.decode("utf-8", "replace")
        assert result.returncode == 1, (path, setting, error)
        assert named in error, (path, setting, error)
        assert "was not saved" not in error, (path, setting, error)
    assert out(sessiondrive(brev, folder, "dump")) == before


@pytest.mark.parametrize("system", [12, 99, -1])
def test_a_stored_system_type_out_of_range_is_asked_for_anew(brev, system):
    # A damaged database, or one written by a newer client: the type is found out with SYST.
    folder = brev.home / "conf"
    folder.mkdir()
    with PyFtpd() as server:
        (server.anon / "file.txt").write_bytes(b"content")
        stored = sessiondrive(brev, folder, "set", "/Site", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", "User Name=anonymous", "Password=guest@",
                              f"Operating System={system}")
        assert stored.returncode == 0, stored.stderr
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/F", folder, "/S", "/Site",
                          "/file.txt", "./", timeout=10)
        log = server.log()
    assert result.returncode == 0, out(result)
    assert (brev.cwd / "file.txt").read_bytes() == b"content"
    assert "<- SYST" in log and log.count("<- PWD") <= 1, log


def test_a_save_that_does_not_fit_on_the_disk_fails_and_changes_nothing(brev):
    folder = brev.home / "conf"
    folder.mkdir()
    with PyFtpd() as server:
        (server.anon / "file.txt").write_bytes(b"kept")
        stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", "Password=me@example.org")
        assert stored.returncode == 0, stored.stderr
        description = "Description=" + "d" * 100000
        for path in ["/Work/Site", "/New/Site"]:
            assert out(sessiondrive(brev, folder, "list")) == "/Work/Site\n"
            # The data file may grow by a little only: the description does not fit, the host
            # address (written in place) would.
            limit = (folder / "Brevant.dat").stat().st_size + 2048
            failed = sessiondrive(brev, folder, "set", path, "Host Address=changed.invalid",
                                  description, file_limit=limit)
            assert failed.returncode == 1, path
            assert b"the session was not saved" in failed.stderr, failed.stderr
        assert out(sessiondrive(brev, folder, "list")) == "/Work/Site\n"
        result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site", "/file.txt", "./")
        assert result.returncode == 0, out(result)
    assert (brev.cwd / "file.txt").read_bytes() == b"kept"


@pytest.mark.parametrize("damage", ["the first sector zeroed", "a bit in the folder's name",
                                    "the file cut short"])
def test_a_damaged_database_still_serves_the_sessions_it_holds(brev, damage):
    """Zeros over the store's first records (its root, the id counter, "FTP Sites", the first
    folder), a flipped bit in a folder's name, or a file cut before its first record: brevcmd
    still finds what the database holds under its own name, and sessiondrive can store again."""
    folder = brev.home / "conf"
    folder.mkdir()
    data = os.urandom(3000)
    with PyFtpd(env={"PEER_PASSWORD": "s3cret"}) as server:
        (server.user_dir / "file.bin").write_bytes(data)
        login = ["Host Address=127.0.0.1", f"Host Port={server.port}", "User Name=user",
                 "Password=s3cret"]
        # New keys take the small slots freed near the start: /Work/Site A comes last.
        for path in ("/Other/Site B", "/Other/Site C", "/Other/Site D", "/Work/Site X",
                     "/Work/Site Y", "/Work/Site A"):
            stored = sessiondrive(brev, folder, "set", path, *login)
            assert stored.returncode == 0, stored.stderr
        dat = folder / "Brevant.dat"
        content = bytearray(dat.read_bytes())
        if damage == "the first sector zeroed":
            assert min(content.index(b"Work\0"), content.index(b"Site A\0")) > 16384 + 512
            content[16384:16384 + 512] = bytes(512)
        elif damage == "a bit in the folder's name":
            content[content.index(b"Work\0") + 1] ^= 0x01
        else:
            del content[4096:]
        dat.write_bytes(bytes(content))
        if damage == "the file cut short":
            # Every session is gone with the records: the next writer makes the database
            # usable again and says so.
            stored = sessiondrive(brev, folder, "set", "/Work/Site A", *login)
            assert stored.returncode == 0, stored.stderr
            assert b"root folder was lost and is made anew" in stored.stderr, stored.stderr
        result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A",
                          "/file.bin", "./")
        text = out(result) + result.stderr.decode("utf-8", "replace")
        assert result.returncode == 0, text
        assert (brev.cwd / "file.bin").read_bytes() == data
    listed = sessiondrive(brev, folder, "list")
    assert listed.returncode == 0
    assert "/Work/Site A\n" in out(listed)
    assert sessiondrive(brev, folder, "set", "/Work/Site C", "Host Address=h").returncode == 0


# Every value a save writes, as the loader names each one it lacks.
SAVED_VALUES = ["Operating System", "Time Zone", "Host Address", "Host Port", "Use Firewall",
                "Description", "User Name", "Password", "Account", "Initial Directory",
                "Save Last Directory", "Last Directory", "Initial Local Directory",
                "Default Download Directory", "File System Case", "File Creation Mask",
                "Use Disable Directory Tree Detection", "Disable Directory Tree Detection",
                "Use Verify Retrieve File Status", "Verify Retrieve File Status",
                "Connection Protocol ID", "Password Valid", "Use Data Connection Type",
                "Data Connection Type", "LIST Options", "Restart Parameters",
                "Transfer Restart Parameters"]


def damaged_setting(path, name):
    return ('The session database is damaged: the setting "%s" of the stored session %s could '
            "not be read, and its default is used." % (name, path))


def stored_pair(brev, *settings):
    """/Work/Site A and /Work/Site B stored with the settings: the configuration folder, the
    data file's bytes, its records ((position, size, (type, parent, name, own id)) each) and
    Site A's key record."""
    folder = brev.home / "conf"
    folder.mkdir()
    for path in ("/Work/Site A", "/Work/Site B"):
        stored = sessiondrive(brev, folder, "set", path, "Host Address=127.0.0.1",
                              "Host Port=2121", *settings)
        assert stored.returncode == 0, stored.stderr
    data = bytearray((folder / "Brevant.dat").read_bytes())
    found = session_damage_table.records(data)
    key = next(r for r in found if r[2][0] == "K" and r[2][2] == "Site A")
    return folder, data, found, key


def load_site_a(brev, folder):
    """brevcmd's run of /Work/Site A: the result, its stderr and the damage warnings in it."""
    result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A", "/x", "./")
    errors = result.stderr.decode("utf-8", "replace")
    return result, errors, [line for line in errors.splitlines() if "could not be read" in line]


@pytest.mark.parametrize("damage", ["its records zeroed", "the file cut after its key"])
def test_a_session_that_lost_all_its_values_is_named_and_never_connects(brev, damage):
    """The key of /Work/Site A is whole, its values and its "Connection Configuration" are not:
    every load names each value a save writes, and brevcmd fails before it connects anywhere."""
    folder, data, found, key = stored_pair(brev, "User Name=user")
    site = key[2][3]
    settings = next(r for r in found if r[2][0] == "K" and r[2][1] == site)
    if damage == "its records zeroed":
        for pos, size, (kind, parent, name, own) in found:
            if parent in (site, settings[2][3]) or pos == settings[0]:
                data[pos:pos + size] = bytes(size)
    else:
        del data[key[0] + key[1]:]
    (folder / "Brevant.dat").write_bytes(bytes(data))
    expected = [damaged_setting("/Work/Site A", name) for name in SAVED_VALUES]
    for run in range(2):
        result, errors, warned = load_site_a(brev, folder)
        assert sorted(warned) == sorted(expected), errors
        assert "'/Work/Site A' has no host address in the session database." in errors, errors
        assert "Connecting" not in out(result) and "connect to" not in errors, out(result)
        assert result.returncode == 28, errors
        assert last_line(errors) == "Result code 0xE000001C."
        if run == 0:
            listed = sessiondrive(brev, folder, "list")
            assert listed.returncode == 0, listed.stderr
            assert "/Work/Site A\n" in out(listed)
            said = listed.stderr.decode("utf-8", "replace").splitlines()
            assert ["sessiondrive: warning: " + text for text in expected] == [
                line for line in said if "/Work/Site A could not be read" in line], said


@pytest.mark.parametrize("between", ["dump", "list", "set", "delete", "a writer killed"])
def test_a_lost_setting_is_named_at_every_load_whichever_program_opened_the_store(brev, between):
    """One bit flipped in the records of "Transfer Restart Parameters" and "Data Connection Type"
    (stored active, 1): every load names both, also after another program opened the store and
    wrote its index, until they are written again."""
    folder, data, found, key = stored_pair(brev, "Data Connection Type=1")
    for pos, size, (kind, parent, name, own) in found:
        if parent == key[2][3] and name in ("Transfer Restart Parameters", "Data Connection Type"):
            data[pos + 16 + 5 + 2] ^= 0x01
    (folder / "Brevant.dat").write_bytes(bytes(data))
    expected = [damaged_setting("/Work/Site A", "Data Connection Type"),
                damaged_setting("/Work/Site A", "Transfer Restart Parameters")]
    opener = {"dump": ["dump"], "list": ["list"], "delete": ["delete", "/Work/Site B"],
              "set": ["set", "/Other/Site C", "Host Address=h"]}.get(between)
    refused = "Could not connect to 127.0.0.1 port 2121: connection refused."
    for run in range(3):
        if run == 1 and opener:
            opened = sessiondrive(brev, folder, *opener)
            assert opened.returncode == 0, opened.stderr
        elif run == 1:
            # Killed mid-change, it leaves the store marked dirty: the next reader has the
            # index written anew from the records.
            killed = subprocess.run(
                ["strace", "-f", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                 "inject=fdatasync:signal=SIGKILL:when=2", str(_sessiondrive_path()),
                 str(folder), "set", "/Other/Site C", "Host Address=h"],
                capture_output=True, env=brev.env, timeout=60)
            assert killed.returncode == -signal.SIGKILL, killed
        result, errors, warned = load_site_a(brev, folder)
        assert warned == expected, (run, errors)
        assert refused in errors, errors
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Data Connection Type=1")
    assert stored.returncode == 0, stored.stderr
    result, errors, warned = load_site_a(brev, folder)
    assert warned == [] and refused in errors, errors


def test_a_store_another_program_holds_is_named_as_in_use(brev):
    """A writer stopped mid-save holds the store: brevcmd waits for it (30 s), then says the
    store is in use, and leaves it as it was."""
    import fcntl
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1")
    assert stored.returncode == 0, stored.stderr
    before = (folder / "Brevant.dat").read_bytes()
    with open(folder / "Brevant.dat", "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        result = brev.run("/RetryCount", "0", "/F", folder, "/S", "/Work/Site A", "/x", "./",
                          timeout=90)
    errors = result.stderr.decode("utf-8", "replace")
    assert ("Failed to open session database (error code 16):\n\n%s/Brevant\n\nThe session "
            "database is in use by another program.\n" % folder) in errors, errors
    assert result.returncode == 28, errors
    assert last_line(errors) == "Result code 0xE000001C."
    assert (folder / "Brevant.dat").read_bytes() == before


@pytest.mark.parametrize("first_failing_write", [1, 2, 3, 4])
def test_a_repair_that_finds_the_disk_full_says_so(brev, first_failing_write):
    """The store's root record zeroed: the reader has a writer put it back, and every write from
    the n-th on fails with ENOSPC. brevcmd names the full disk, and the session is kept."""
    folder = brev.home / "conf"
    folder.mkdir()
    stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1")
    assert stored.returncode == 0, stored.stderr
    dat = folder / "Brevant.dat"
    data = bytearray(dat.read_bytes())
    root = next(r for r in session_damage_table.records(data)
                if r[2][0] == "K" and r[2][1] == -1)
    data[root[0]:root[0] + root[1]] = bytes(root[1])
    dat.write_bytes(bytes(data))
    result = subprocess.run(
        ["strace", "-f", "-o", "/dev/null", "-e", "trace=pwrite64",
         "-e", "inject=pwrite64:error=ENOSPC:when=%d+" % first_failing_write,
         str(_brevcmd_path()), "/RetryCount", "0", "/F", str(folder), "/S",
         "/Work/Site A", "/x", "./"], capture_output=True, env=brev.env, cwd=brev.cwd, timeout=60)
    errors = result.stderr.decode("utf-8", "replace")
    assert re.search(r"Failed to open session database \(error code -?\d+\):\n\n%s/Brevant\n\n"
                     r"No space left on device\.\n" % re.escape(str(folder)), errors), errors
    assert result.returncode == 28, errors
    assert last_line(errors) == "Result code 0xE000001C."
    # Whatever the failed repair left, the next program finds the session as it was.
    dumped = sessiondrive(brev, folder, "dump")
    assert dumped.returncode == 0, dumped.stderr
    assert "/Work/Site A | " in out(dumped) and "Host Address=127.0.0.1 |" in out(dumped)
