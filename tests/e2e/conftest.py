"""Fixtures shared by the end-to-end tests: the brevcmd binary and a private environment."""

import os
import pathlib
import re
import signal
import subprocess
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build_version():
    """The program's version and release date, as the build defines them once."""
    build = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(brevcmd VERSION ([0-9.]+)", build)
    date = re.search(r'set\(BREV_RELEASE_DATE "([^"]+)"\)', build)
    return version and version.group(1), date and date.group(1)


def _brevcmd_path():
    path = os.environ.get("BREVCMD")
    if path:
        return pathlib.Path(path)
    return ROOT / "build" / "brevcmd"


class Brev:
    """Runs brevcmd with HOME, the XDG folders and both hives inside a temporary folder."""

    def __init__(self, home: pathlib.Path):
        self.home = home
        self.user_hive = home / "hives" / "user.reg"
        self.machine_hive = home / "hives" / "machine.reg"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_DATA_HOME": str(home / "data"),
            "XDG_CACHE_HOME": str(home / "cache"),
            "TMPDIR": str(home / "tmp"),
            "BREVANT_USER_HIVE": str(self.user_hive),
            "BREVANT_MACHINE_HIVE": str(self.machine_hive),
            "LANG": "C.UTF-8",
        }
        (home / "tmp").mkdir(parents=True, exist_ok=True)
        self.cwd = home / "work"
        self.cwd.mkdir(parents=True, exist_ok=True)

    def run(self, *args, stdin=b"", timeout=60, env=None, preexec_fn=None):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        return subprocess.run(
            [str(_brevcmd_path()), *[str(a) for a in args]],
            input=stdin,
            capture_output=True,
            cwd=self.cwd,
            env=full_env,
            timeout=timeout,
            preexec_fn=preexec_fn,
        )

    def interrupt(self, *args, partial, timeout=60, sig=signal.SIGINT):
        """Runs brevcmd and sends it Ctrl-C (or `sig`) once `partial` holds some bytes (within
        30 s)."""
        proc = subprocess.Popen([str(_brevcmd_path()), *[str(a) for a in args]],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.cwd,
                                env=self.env, preexec_fn=_default_end_signals)
        try:
            def grown():
                return partial.exists() and partial.stat().st_size > 0

            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not grown():
                time.sleep(0.05)
            assert grown(), "the copy never began"
            proc.send_signal(sig)
            stdout, stderr = proc.communicate(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return subprocess.CompletedProcess(args, proc.returncode, stdout, stderr)


def _default_end_signals():
    # brevcmd keeps running where SIGHUP or SIGTERM is ignored (nohup), and a test suite may be
    # started so: the child starts with the default actions the signal tests rely on.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


@pytest.fixture
def brev(tmp_path):
    return Brev(tmp_path)
