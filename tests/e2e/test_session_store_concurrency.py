"""The session database used by processes started together, as scripts (cron) start brevcmd:
runs that read a stored session wait while a writer holds the database and all succeed; runs
that find no database yet all create or open the same one."""

import os
import subprocess
import threading

from conftest import _brevcmd_path
from peers import PyFtpd
from test_stored_sessions import sessiondrive


def start_brevcmd(brev, cwd, *args):
    return subprocess.Popen([str(_brevcmd_path()), *[str(a) for a in args]], cwd=cwd,
                            env=brev.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def test_readers_and_a_writer_at_once_all_succeed(brev):
    folder = brev.home / "conf"
    folder.mkdir()
    data = os.urandom(20000)
    with PyFtpd(env={"PEER_PASSWORD": "s3cret"}) as server:
        (server.user_dir / "file.bin").write_bytes(data)
        stored = sessiondrive(brev, folder, "set", "/Work/Site A", "Host Address=127.0.0.1",
                              f"Host Port={server.port}", "User Name=user", "Password=s3cret")
        assert stored.returncode == 0, stored.stderr

        # A writer saving sessions over and over (the stored one too) while the readers run.
        writes = []
        stop = threading.Event()

        def write_loop():
            round_ = 0
            while not stop.is_set() and round_ < 200:
                writes.append(sessiondrive(brev, folder, "set", f"/Work/Site {round_ % 7}",
                                           "Host Address=127.0.0.2", f"Description=round {round_}"))
                writes.append(sessiondrive(brev, folder, "set", "/Work/Site A",
                                           f"Description=saved {round_}"))
                round_ += 1

        writer = threading.Thread(target=write_loop)
        writer.start()
        runs = []
        try:
            for i in range(8):
                cwd = brev.cwd / f"run{i}"
                cwd.mkdir()
                runs.append((cwd, start_brevcmd(brev, cwd, "/RetryCount", "0", "/F", folder, "/S",
                                                "/Work/Site A", "/file.bin", "./")))
            results = [(cwd, run.communicate(timeout=120)[0], run.returncode) for cwd, run in runs]
        finally:
            stop.set()
            writer.join(timeout=120)
    for cwd, output, status in results:
        assert status == 0, output.decode("utf-8", "replace")
        assert (cwd / "file.bin").read_bytes() == data
    assert len(writes) >= 2
    for result in writes:
        assert result.returncode == 0, result.stderr
    listed = sessiondrive(brev, folder, "list")
    assert listed.returncode == 0
    assert "/Work/Site A\n" in listed.stdout.decode()


def test_first_runs_started_together_all_open_the_new_database(brev):
    folder = brev.home / "conf"
    folder.mkdir()
    runs = [start_brevcmd(brev, brev.cwd, "/F", folder, "/S", "/Site", "/x", "dir")
            for _ in range(6)]
    for run in runs:
        output = run.communicate(timeout=60)[0].decode("utf-8", "replace")
        assert "'/Site' was not found in the session database." in output, output
        assert run.returncode == 28, output
    assert sorted(p.name for p in folder.iterdir()) == ["Brevant.dat", "Brevant.idx"]
