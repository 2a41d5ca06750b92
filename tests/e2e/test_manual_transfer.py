"""Transfer command lines: one operation per source, its exit status, a session path without a
usable session database, and Ctrl-C, which cancels the running source and lets the next one run."""

import os
import signal

import pytest

from peers import PyFtpd


def out(result):
    return result.stdout.decode("utf-8", "replace")


def err(result):
    return result.stderr.decode("utf-8", "replace")


def last_line(text):
    return text.rstrip("\n").splitlines()[-1]


def test_download_of_one_file(brev):
    data = os.urandom(200000)
    with PyFtpd() as server:
        (server.anon / "blob.bin").write_bytes(data)
        result = brev.run("/RetryCount", "0", server.url("blob.bin;type=i"), brev.cwd)
    text = out(result)
    assert result.returncode == 0, text
    assert (brev.cwd / "blob.bin").read_bytes() == data
    assert "Session 00001 established for transfer from " in text
    assert "Result code" not in text


def test_upload_of_local_files_into_a_remote_folder(brev):
    (brev.cwd / "a.bin").write_bytes(b"alpha")
    (brev.cwd / "b.bin").write_bytes(os.urandom(50000))
    with PyFtpd() as server:
        result = brev.run("/RetryCount", "0", "a.bin", brev.cwd / "b.bin",
                          server.url("pub;type=i"))
        text = out(result)
        assert result.returncode == 0, text
        assert (server.pub / "a.bin").read_bytes() == b"alpha"
        assert (server.pub / "b.bin").read_bytes() == (brev.cwd / "b.bin").read_bytes()
    assert "Session 00001 established for transfer to " in text


def test_sources_run_in_turn_and_a_failed_one_sets_the_status(brev):
    with PyFtpd() as server:
        (server.anon / "one.bin").write_bytes(b"first")
        (server.anon / "two.bin").write_bytes(b"second")
        (brev.cwd / "got").mkdir()
        result = brev.run("/RetryCount", "0", server.url("one.bin;type=i"),
                          "sftp://127.0.0.1/x", server.url("two.bin;type=i"), "got")
    text = err(result)
    # The refused source is told and skipped; the others still run.
    assert "Only ftp:// URLs are supported." in text
    assert (brev.cwd / "got" / "one.bin").read_bytes() == b"first"
    assert (brev.cwd / "got" / "two.bin").read_bytes() == b"second"
    assert result.returncode == 28
    assert last_line(text) == "Result code 0xE000001C."


def test_refused_connection_and_session_path_fail_clearly(brev):
    refused = brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir")
    assert refused.returncode == 0x274D & 0xFF
    assert last_line(err(refused)) == "Result code 0x0000274D."

    # On a fresh machine the default database's folders are made (private), as a first run
    # would, and the new database has no such session.
    session = brev.run("/S", "/site", "/x", "dir")
    text = err(session)
    assert "'/site' was not found in the session database." in text
    assert session.returncode == 28
    assert last_line(text) == "Result code 0xE000001C."
    made = brev.home / "data" / "Zandrell"
    for folder in [made, made / "Brevant"]:
        assert folder.is_dir() and folder.stat().st_mode & 0o777 == 0o700, folder
    assert sorted(p.name for p in (made / "Brevant").iterdir()) == ["Brevant.dat", "Brevant.idx"]


def test_ctrl_c_cancels_the_running_source_and_the_next_one_runs(brev):
    with PyFtpd("slow", env={"SLOW_RATE": "20480"}) as server:
        (server.anon / "big.bin").write_bytes(os.urandom(4 * 1024 * 1024))
        (server.anon / "small.bin").write_bytes(b"small")
        partial = brev.cwd / "big.bin"
        result = brev.interrupt("/RetryCount", "0", server.url("big.bin;type=i"),
                                server.url("small.bin;type=i"), brev.cwd, partial=partial)
    assert partial.exists(), "the first download never began"
    text = result.stdout.decode("utf-8", "replace")
    assert (brev.cwd / "small.bin").read_bytes() == b"small", text
    assert result.returncode == 0x15, text
    assert last_line(err(result)) == "Result code 0xE0000015."


# SIGTERM (the system stopping brevcmd) and SIGHUP (its terminal gone) cancel the running file as
# Ctrl-C does, marked older than any listed time, and then end the run: no later source starts.
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_termination_signal_cancels_the_running_file_and_ends_the_run(brev, sig):
    with PyFtpd("slow", env={"SLOW_RATE": "20480"}) as server:
        (server.anon / "big.bin").write_bytes(os.urandom(4 * 1024 * 1024))
        (server.anon / "small.bin").write_bytes(b"small")
        partial = brev.cwd / "big.bin"
        result = brev.interrupt("/RetryCount", "0", server.url("big.bin;type=i"),
                                server.url("small.bin;type=i"), brev.cwd, partial=partial,
                                sig=sig)
    text = result.stdout.decode("utf-8", "replace")
    assert result.returncode == 0x15, text
    assert last_line(err(result)) == "Result code 0xE0000015."
    assert "is incomplete." in text, text
    assert 0 < partial.stat().st_size < 4 * 1024 * 1024, text
    assert partial.stat().st_mtime == 0, text
    assert not (brev.cwd / "small.bin").exists(), text
