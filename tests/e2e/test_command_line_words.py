"""Words the command line cannot use (misspelt switches, Linux-style switches, URLs of schemes
brevcmd does not speak) end the run before anything moves, and connect failures say what went
wrong in words. Texts are checked on stdout and stderr together: which stream a failure line uses
is decided elsewhere."""

import os
import socket
import time

import pytest

import private_etc
from conftest import ROOT, _brevcmd_path
from peers import PyFtpd, free_port

NOWHERE = "ftp://127.0.0.1:1/x"
# RFC 6761: names under .invalid never resolve.
MISSING_HOST = "brevcmd-e2e-no-such-host.invalid"


def both(result):
    return (result.stdout + result.stderr).decode("utf-8", "replace")


@pytest.mark.parametrize(
    "args, word",
    [
        (["/Overwirte", "always", "a.txt", NOWHERE], "/Overwirte"),
        (["--overwrite", "always", NOWHERE, "dir"], "--overwrite"),
        (["/bogus", NOWHERE, "dir"], "/bogus"),
        (["a.txt", "-x", NOWHERE], "-x"),
        (["--", NOWHERE, "dir"], "--"),
        (["/Delete", NOWHERE, "/Quiet"], "/Quiet"),
    ],
    ids=lambda v: " ".join(v) if isinstance(v, list) else None,
)
def test_unknown_switch_is_a_usage_error_that_names_it(brev, args, word):
    (brev.cwd / "a.txt").write_bytes(b"a")
    result = brev.run("/RetryCount", "0", *args)
    assert both(result) == f"Unknown option: {word}\n"
    assert result.returncode == 1
    assert sorted(p.name for p in brev.cwd.iterdir()) == ["a.txt"]


def test_the_usage_says_what_the_readme_says_of_its_options(brev):
    usage = " ".join(brev.run("/?").stdout.decode().split())
    readme = " ".join((ROOT / "README.md").read_text().split())
    # /QuickSync takes the session with or without /S; /F names the session database's folder.
    assert "/QuickSync localpath [/S] sessionpath remotepath direction" in usage
    assert "`/QuickSync localpath [/S] sessionpath remotepath direction`" in readme
    assert "/F folder Folder of the session database that /S reads" in usage
    assert "`/F folder`" in readme
    # /I and /P do nothing; /Q silences standard output only.
    assert "/I file Accepted and ignored" in usage and "/P passphrase Accepted and ignored" in usage
    assert "`/I` and `/P` are accepted and ignored" in readme
    assert "/Q No progress on stdout; errors and result code on stderr" in usage
    assert "`/Q` silences stdout only: errors and the result code still reach stderr" in readme


@pytest.mark.parametrize("args", [["-h"], ["--help"], ["-h", NOWHERE, "dir"],
                                  [NOWHERE, "dir", "--help"], ["/Q", "--help"]], ids=" ".join)
def test_help_switches_print_the_usage(brev, args):
    usage = brev.run("/?")
    result = brev.run(*args)
    assert result.returncode == usage.returncode == 1
    assert both(result) == both(usage)
    assert "/RetryDelay seconds" in result.stdout.decode()
    assert result.stderr == usage.stderr == b""
    assert list(brev.cwd.iterdir()) == []


@pytest.mark.parametrize("url, scheme", [
    ("ftps://127.0.0.1:1/x", "ftps"),
    ("gopher://joe:secret@127.0.0.1/x", "gopher"),
])
def test_url_of_an_unknown_scheme_is_refused_not_read_as_a_path(brev, url, scheme):
    result = brev.run(url, "dir")
    assert both(result) == f"Unsupported URL scheme '{scheme}': brevcmd speaks ftp:// only.\n"
    assert result.returncode == 1
    assert list(brev.cwd.iterdir()) == []


def test_url_of_a_known_scheme_other_than_ftp_is_refused_as_a_source(brev):
    result = brev.run("/RetryCount", "0", "sftp://127.0.0.1:1/x", "dir")
    assert both(result) == "Only ftp:// URLs are supported.\nResult code 0xE000001C.\n"
    assert result.returncode == 28


def test_existing_absolute_paths_and_dash_values_still_work(brev):
    # Absolute local paths are the normal case; a switch's value may start with '-'.
    (brev.cwd / "up.bin").write_bytes(b"payload")
    with PyFtpd() as server:
        result = brev.run("/RetryCount", "0", "/Log", "-run.log", brev.cwd / "up.bin",
                          server.url("pub/"))
        assert result.returncode == 0, both(result)
        assert (server.pub / "up.bin").read_bytes() == b"payload"
    assert (brev.cwd / "-run.log").exists()


def _name_is_missing_at_once(name):
    start = time.monotonic()
    try:
        socket.getaddrinfo(name, 21, socket.AF_INET)
    except socket.gaierror as error:
        return error.errno == socket.EAI_NONAME and time.monotonic() - start < 2
    return False


def test_missing_host_fails_at_once_naming_it(brev):
    if not _name_is_missing_at_once(MISSING_HOST):
        pytest.skip("this machine's resolver does not answer 'no such name' at once")
    start = time.monotonic()
    result = brev.run("/RetryCount", "3", "/RetryDelay", "10", f"ftp://{MISSING_HOST}/x", "dir")
    elapsed = time.monotonic() - start
    text = both(result)
    assert elapsed < 5, text
    assert f"Could not connect to {MISSING_HOST}: the host name does not exist.\n" in text
    assert "Waiting to retry" not in text
    assert text.endswith("Result code 0x00002AF9.\n")
    assert result.returncode == 0xF9


def test_a_host_name_without_an_ipv4_address_fails_at_once_naming_it(brev):
    # The name server answers the name with an IPv6 address and no IPv4 one: no retry can help.
    if not private_etc.available(dns=True):
        pytest.skip("no private mount and network namespaces here")
    start = time.monotonic()
    result = private_etc.run(
        [_brevcmd_path(), "/RetryCount", "3", "/RetryDelay", "10", "/Q", "ftp://v6only.test/x",
         "dir"], env=brev.env, cwd=brev.cwd, dns={"v6only.test": "2001:db8::1"})
    assert time.monotonic() - start < 8
    assert result.stdout == b""
    assert result.stderr.decode() == ("Could not connect to v6only.test: the host name has no IPv4 "
                                      "address.\nResult code 0x00002AFC.\n")
    assert result.returncode == 0xFC


def test_refused_port_is_retried_and_told_in_words(brev):
    port = free_port()
    start = time.monotonic()
    result = brev.run("/RetryCount", "1", "/RetryDelay", "1", f"ftp://127.0.0.1:{port}/x", "dir")
    assert time.monotonic() - start < 10
    text = both(result)
    assert text.count("Waiting to retry connection...") == 1
    assert f"Could not connect to 127.0.0.1 port {port}: connection refused.\n" in text
    assert text.endswith("Result code 0x0000274D.\n")
    assert result.returncode == 0x4D


# A value the option does not take is named, as the option was written, before the usage text.
# A count or a number of seconds is digits alone: anything after them is a mistake, not a unit.
@pytest.mark.parametrize("option, value", [
    ("/Overwrite", "nevr"),
    ("/DefaultType", "text"),
    ("-retrycount", "40000"),
    ("/RetryDelay", "soon"),
    ("/RetryCount", "1e3"),
    ("/RetryCount", "0x10"),
    ("/RetryCount", "1x"),
    ("/RetryCount", "1.5"),
    ("/RetryDelay", "1e3"),
    ("/RetryDelay", "0x10"),
    ("-retrydelay", "7s"),
    ("/RetryDelay", "1.5"),
], ids=lambda v: v)
def test_a_wrong_option_value_is_named_before_the_usage(brev, option, value):
    usage = brev.run("/?").stdout.decode()
    result = brev.run(option, value, NOWHERE, "dir")
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == f"Invalid value for {option}: {value}\n" + usage
    assert list(brev.cwd.iterdir()) == []


def test_the_last_word_of_a_download_is_its_destination_even_when_it_looks_like_a_switch(brev):
    # "/new-name.txt" names no switch and no existing path: as the last word of a transfer from a
    # server it is the local destination. The server has no such file, so nothing is written.
    with PyFtpd() as server:
        result = brev.run("/RetryCount", "0", "/Q", server.url("missing.txt"),
                          "/brev-e2e-new-name.txt")
    assert result.returncode == 28
    assert result.stdout == b""
    assert result.stderr.decode() == ("File could not be opened by server.\n\n"
                                      "/missing.txt\n\n"
                                      "550 No such file or directory.\n\n"
                                      "The file will not be transferred.\n"
                                      "Result code 0xE000001C.\n")
    assert not os.path.lexists("/brev-e2e-new-name.txt")


def test_an_empty_command_line_writes_the_usage_to_stderr(brev):
    usage = brev.run("/?").stdout.decode()
    result = brev.run()
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == usage


# A command line that names no operation it can run says what it lacks or has too much of before
# the usage, as the written option and the word in question.
@pytest.mark.parametrize("args, line", [
    (["/Delete"], "Missing remote source after /Delete"),
    (["-delete", "/Q"], "Missing remote source after -delete"),
    (["/Rename"], "Missing remote source after /Rename"),
    (["/Rename", "ftp://127.0.0.1:1/a", "ftp://127.0.0.1:1/b", "c"],
     "/Rename renames one remote source at a time: ftp://127.0.0.1:1/b is a second one"),
    (["/Rename", "/S", "site", "/a", "/S", "other", "/b"],
     "Invalid new name for /Rename: /S /other /b (a new name is a plain name)"),
    (["/QuickSync", "l", "site", "/r", "upload", "ftp://u:pw@127.0.0.1:1/x"],
     "/QuickSync takes no other source or destination: ftp://u:****@127.0.0.1:1/x"),
    (["/RegServer", "ftp://127.0.0.1:1/x"],
     "/RegServer takes no source or destination: ftp://127.0.0.1:1/x"),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_a_command_line_without_an_operation_names_its_mistake_before_the_usage(brev, args,
                                                                               line):
    usage = brev.run("/?").stdout.decode()
    result = brev.run(*args)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == line + "\n" + usage
    assert list(brev.cwd.iterdir()) == []


@pytest.mark.parametrize("args, shown", [
    (["ftp://alice:pw@/x", "dir"], "ftp://alice:****@/x"),
    (["ftp:///x", "dir"], "ftp:///x"),
    (["ftp://:21/x", "dir"], "ftp://:21/x"),
    (["a.txt", "ftp://alice@/pub/"], "ftp://alice@/pub/"),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_a_url_that_names_no_host_says_so(brev, args, shown):
    (brev.cwd / "a.txt").write_bytes(b"a")
    result = brev.run("/RetryCount", "0", *args)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == f"The URL names no host: {shown}\n"
    assert sorted(p.name for p in brev.cwd.iterdir()) == ["a.txt"]
