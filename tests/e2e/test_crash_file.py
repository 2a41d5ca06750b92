"""The crash file: a fault signal leaves Brevant.dmp in the user's state folder (mode 0600, the
version and the signal inside) and the process still dies of that signal. The crash is a plain
`kill` while brevcmd waits for a server that never greets, so the program needs no test hook."""

import os
import pathlib
import resource
import signal
import socket
import stat
import struct
import subprocess

import pytest

from conftest import _brevcmd_path, build_version

MACHINE_GLOBAL = "[HKEY_LOCAL_MACHINE\\Software\\Zandrell\\Brevant\\Global]\n"


def crash(brev, sig, env=None, login="", args=(), target=None, preexec_fn=None):
    """Starts a download from a silent server, sends `sig` once connected, returns the status."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        port = listener.getsockname()[1]
        full_env = dict(brev.env)
        full_env.update(env or {})
        proc = subprocess.Popen(
            [str(_brevcmd_path()), "/RetryCount", "0", "/NoPrompt", *args,
             f"ftp://{login}127.0.0.1:{port}/f", str(target or brev.cwd)],
            cwd=brev.cwd, env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=preexec_fn)
        try:
            conn, _ = listener.accept()  # start-up is over: the handler is in place
            with conn:
                proc.send_signal(sig)
                return proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def read_crash_file(path):
    data = path.read_bytes()
    (kind, version_size) = struct.unpack_from("<II", data, 0)
    version = data[8:8 + version_size]
    (info_size,) = struct.unpack_from("<I", data, 8 + version_size)
    (signo,) = struct.unpack_from("<i", data, 12 + version_size)
    return kind, version, info_size, signo


@pytest.mark.parametrize(
    "case, sig",
    [
        ("default folder", signal.SIGSEGV),
        ("XDG_STATE_HOME", signal.SIGSEGV),
        ("abort", signal.SIGABRT),
        ("older file replaced", signal.SIGBUS),
        ("symbolic link not followed", signal.SIGSEGV),
        ("policy 1", signal.SIGFPE),
    ],
)
def test_crash_file_written(brev, case, sig):
    env = {}
    folder = brev.home / ".local" / "state" / "brevant"
    if case == "XDG_STATE_HOME":
        env["XDG_STATE_HOME"] = str(brev.home / "state")
        folder = brev.home / "state" / "brevant"
    dump = folder / "Brevant.dmp"
    victim = brev.home / "victim"
    if case == "older file replaced":
        folder.mkdir(parents=True)
        dump.write_bytes(b"old crash")
        dump.chmod(0o644)
    if case == "symbolic link not followed":
        folder.mkdir(parents=True)
        victim.write_bytes(b"keep me")
        dump.symlink_to(victim)
    if case == "policy 1":
        brev.machine_hive.parent.mkdir(parents=True, exist_ok=True)
        brev.machine_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + MACHINE_GLOBAL +
                                     '"Create Dump File"=dword:00000001\n')

    assert crash(brev, sig, env) == -sig  # still killed by the signal

    st = os.lstat(dump)
    assert stat.S_ISREG(st.st_mode)
    assert stat.S_IMODE(st.st_mode) == 0o600
    kind, version, info_size, signo = read_crash_file(dump)
    assert kind == 2
    assert version == build_version()[0].encode() + b"\0\0"
    assert info_size >= 12
    assert signo == sig
    if case == "symbolic link not followed":
        assert victim.read_bytes() == b"keep me"
    # Nothing beside the program.
    assert not (_brevcmd_path().parent / "Brevant.dmp").exists()


def test_policy_off_writes_no_crash_file(brev):
    brev.machine_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.machine_hive.write_text("BREVANT REGISTRY HIVE 1\n\n" + MACHINE_GLOBAL +
                                 '"Create Dump File"=dword:00000000\n')
    assert crash(brev, signal.SIGSEGV) == -signal.SIGSEGV
    assert not (brev.home / ".local" / "state" / "brevant" / "Brevant.dmp").exists()


def test_a_linked_state_folder_is_never_followed(brev):
    elsewhere = brev.home / "elsewhere"
    elsewhere.mkdir()
    state = brev.home / ".local" / "state"
    state.mkdir(parents=True)
    (state / "brevant").symlink_to(elsewhere)
    assert crash(brev, signal.SIGSEGV) == -signal.SIGSEGV
    assert list(elsewhere.iterdir()) == []
    assert (state / "brevant").is_symlink()


def test_no_argument_or_environment_text_in_a_crash_file(brev):
    # Where the stack ends, the program's arguments and environment begin: the copied stack
    # must stop below them, wherever they fall in their page.
    marks = {"password": "pw-Mark-5f1c", "passphrase": "pp-Mark-93ab", "variable": "env-Mark-77de",
             "path": "path-Mark-c0de"}
    dump = brev.home / ".local" / "state" / "brevant" / "Brevant.dmp"
    for run in range(40):
        # Moving the strings by a few bytes each run moves them within their page.
        pad = "x" * (run * 97 % 4096)
        assert crash(brev, signal.SIGSEGV, env={"BREV_MARK": marks["variable"], "PAD": pad},
                     login=f"user:{marks['password']}@", args=["/P", marks["passphrase"]],
                     target=brev.cwd / marks["path"]) == -signal.SIGSEGV
        data = dump.read_bytes()
        for what, mark in marks.items():
            assert mark.encode() not in data, (run, what)


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def cores_are_written_into(folder):
    """Whether this system writes a crashing process's core into its working folder."""
    pattern = pathlib.Path("/proc/sys/kernel/core_pattern").read_text().strip()
    if pattern.startswith("|") or "/" in pattern:
        return False
    subprocess.run(["/usr/bin/python3", "-c", "import os, signal; os.kill(os.getpid(), 11)"],
                   cwd=folder, preexec_fn=unlimited_cores)
    cores = list(folder.glob("core*"))
    for core in cores:
        core.unlink()
    return bool(cores)


def test_a_crash_leaves_no_core_that_holds_the_password(brev):
    # The crash file is the program's own record; a core would hold the password in clear.
    if not cores_are_written_into(brev.cwd):
        pytest.skip("this system writes no core into the crashing process's folder")
    status = crash(brev, signal.SIGSEGV, login="user:pw-Core-5f1c@", preexec_fn=unlimited_cores)
    assert status == -signal.SIGSEGV
    assert list(brev.cwd.glob("core*")) == []
    assert (brev.home / ".local" / "state" / "brevant" / "Brevant.dmp").exists()
