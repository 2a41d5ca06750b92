"""The README's exit-status tables, row by row: each row's status and result code come from a run
that the row names, against a real server where one is needed. A row without a run here, or a
run for a row the README no longer has, fails the first test."""

import os
import re
import resource
import signal

import pytest

from conftest import ROOT
from peers import PyFtpd, Vsftpd, free_port
from test_stored_sessions import sessiondrive
from test_transfer_status import run_with_failing_file
from test_transfers import GLOBAL

WRONG = "wrong-pw-5Jq"


def readme_rows():
    """{code or status: status} of the two tables under "## Exit status"."""
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## Exit status", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 2 and cells[0].isdigit():
            rows[cells[0]] = int(cells[0])
        elif len(cells) == 3 and re.fullmatch(r"0x[0-9A-F]{8}", cells[0]):
            rows[cells[0]] = int(cells[1])
    return rows


def err(result):
    return result.stderr.decode("utf-8", "replace")


def both(result):
    return (result.stdout + result.stderr).decode("utf-8", "replace")


def run(brev, *args, **kw):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/Q", *args, timeout=120, **kw)


def hive(brev, extra):
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + extra)


def session(brev, port, **values):
    folder = brev.home / "conf"
    folder.mkdir(exist_ok=True)
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={port}",
                          *[f"{k.replace('_', ' ')}={v}" for k, v in values.items()])
    assert stored.returncode == 0, stored.stderr
    return folder


# ---- One run for each row: (row, id) -> run(brev) -> the finished process ----

def download(brev):
    with Vsftpd() as server:
        (server.anon / "a.txt").write_bytes(b"a")
        result = run(brev, server.url("a.txt"), str(brev.cwd) + "/")
    assert (brev.cwd / "a.txt").read_bytes() == b"a"
    return result


def wrong_switch(brev):
    return run(brev, "/NoSuchSwitch", "ftp://127.0.0.1:1/a", "dir")


def unopenable_log(brev):
    return run(brev, "/Log", brev.home / "missing" / "run.log", "ftp://127.0.0.1:1/a", "dir")


def retr_550(brev):
    with Vsftpd() as server:
        return run(brev, server.url("missing.txt"), str(brev.cwd) + "/")


def stor_553(brev):
    (brev.cwd / "b.txt").write_bytes(b"b")
    with Vsftpd() as server:
        (server.pub / "b.txt").mkdir()  # a folder where the file should go: 553
        (server.pub / "b.txt").chmod(0o777)
        return run(brev, brev.cwd / "b.txt", server.url("pub/"))


def missing_local_source(brev):
    with Vsftpd() as server:
        result = run(brev, brev.cwd / "gone.txt", server.url("pub/"))
    assert "Source path" in err(result) and "does not exist" in err(result), err(result)
    return result


def missing_session_in_a_transfer(brev):
    (brev.home / "conf").mkdir()
    return run(brev, "/F", brev.home / "conf", "/S", "/No Such", "/x.txt", str(brev.cwd) + "/")


def local_disk_error(brev):
    with Vsftpd() as server:
        (server.anon / "big.bin").write_bytes(os.urandom(300_000))
        target = brev.cwd / "big.bin"
        result = run_with_failing_file(brev, target, "write", "/Q", server.url("big.bin"), target)
    assert "Input/output error." in err(result), err(result)
    return result


def unanswerable_prompt(brev):
    (brev.cwd / "a.txt").write_bytes(b"old")
    with Vsftpd() as server:
        (server.anon / "a.txt").write_bytes(b"new")
        return run(brev, "/Overwrite", "prompt", server.url("a.txt"), str(brev.cwd) + "/")


def full_disk(brev):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails instead of the process
        resource.setrlimit(resource.RLIMIT_FSIZE, (100_000, 100_000))

    with Vsftpd() as server:
        (server.anon / "big.bin").write_bytes(os.urandom(300_000))
        return run(brev, server.url("big.bin"), str(brev.cwd) + "/", preexec_fn=limit)


def login_incorrect(brev):
    with Vsftpd() as server:
        return run(brev, server.url("x.txt", "tester", WRONG), str(brev.cwd) + "/")


def quicksync_missing_local(brev):
    with Vsftpd() as server:
        folder = session(brev, server.port, User_Name="anonymous", Password="guest@")
        return run(brev, "/F", folder, "/QuickSync", "./gone", "/S", "/Work/Site", "/pub",
                   "upload")


def quicksync_missing_session(brev):
    (brev.cwd / "site").mkdir()
    (brev.home / "conf").mkdir()
    return run(brev, "/F", brev.home / "conf", "/QuickSync", "./site", "/S", "/No Such", "/",
               "upload")


def no_greeting(brev):
    hive(brev, GLOBAL + '"Timeout"=dword:00000002\n')
    with PyFtpd("codeless", env={"CODELESS_WHEN": "greeting", "CODELESS_EVERY": "1"}) as server:
        return run(brev, server.url("pub/f.bin"), str(brev.cwd) + "/")


def delete_missing(brev):
    with Vsftpd() as server:
        return run(brev, "/Delete", server.url("pub/missing.txt"))


def rename_missing(brev):
    with PyFtpd() as server:
        return run(brev, "/Rename", server.url("pub/missing.txt"), "new.txt")


def wide_tree(brev):
    with PyFtpd("widetree") as server:
        (server.pub / "wide").mkdir()
        return run(brev, "/Delete", server.url("pub/wide"))


def no_configuration_path(brev):
    hive(brev, GLOBAL + '"Session Database Path"="sites"\n')
    return run(brev, "ftp://127.0.0.1:1/x", "dir")


def refused_connection(brev):
    return run(brev, f"ftp://127.0.0.1:{free_port()}/x", "dir")


RUNS = {
    ("0", "download"): download,
    ("1", "unknown-switch"): wrong_switch,
    ("1", "log-file-cannot-be-opened"): unopenable_log,
    ("0xE000001C", "550-to-retr"): retr_550,
    ("0xE000001C", "553-to-stor"): stor_553,
    ("0xE000001C", "missing-local-source"): missing_local_source,
    ("0xE000001C", "missing-session-in-a-transfer"): missing_session_in_a_transfer,
    ("0xE000001C", "local-disk-error"): local_disk_error,
    ("0xE0000015", "prompt-under-noprompt"): unanswerable_prompt,
    ("0xE0000015", "file-size-limit"): full_disk,
    ("0xE0000018", "login-incorrect"): login_incorrect,
    ("0xE000000F", "quicksync-missing-local-folder"): quicksync_missing_local,
    ("0xE000000F", "quicksync-missing-session"): quicksync_missing_session,
    ("0xE0000016", "no-greeting"): no_greeting,
    ("0xE0000550", "delete-missing"): delete_missing,
    ("0xE0000550", "rename-missing"): rename_missing,
    ("0xE0000002", "wide-tree"): wide_tree,
    ("0xE1050010", "no-configuration-path"): no_configuration_path,
    ("0x0000274D", "refused-connection"): refused_connection,
}


def test_every_row_has_a_run():
    assert set(readme_rows()) == {row for row, _ in RUNS}


@pytest.mark.parametrize("row, case", list(RUNS), ids=[f"{r}-{c}" for r, c in RUNS])
def test_a_run_ends_as_its_row_says(brev, row, case):
    result = RUNS[(row, case)](brev)
    out = both(result)
    assert result.returncode == readme_rows()[row], out
    if row.startswith("0x"):
        assert err(result).endswith(f"\nResult code {row}.\n"), out
        assert result.stdout == b"", out  # /Q: the failure is on stderr alone
    elif row == "0":
        assert result.stderr == b"", out
