"""The FTP connection against real servers through the conndrive driver: connect and login with
the steps after it (SYST, PWD, SITE umask), listings read into file records, transfers, SIZE,
rename, delete, directories and permissions; wrong passwords with 0, 1 and 2 retries; a refused
greeting; a stalled transfer; and the protocol table's folder of plug-ins."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

from peers import REPO, PyFtpd, Proftpd, Vsftpd

CONNDRIVE = pathlib.Path(
    os.environ.get("CONNDRIVE", REPO / "build" / "tools" / "conndrive" / "conndrive"))
BREVCMD = pathlib.Path(os.environ.get("BREVCMD", REPO / "build" / "brevcmd"))


class Run:
    """One conndrive run: status codes, step results, listing lines, prompts, the protocol log."""

    def __init__(self, completed, log_path):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode(errors="replace")
        self.statuses = []
        self.results = []
        self.lines = []
        self.prompts = []
        for line in self.stdout.splitlines():
            if line.startswith("  | "):
                self.lines.append(line[4:])
            elif line.startswith("status "):
                self.statuses.append(line.split()[1])
            elif line.startswith("prompt "):
                self.prompts.append(line.split()[1])
            elif line:
                verb, _, rest = line.partition(" ")
                code, _, detail = rest.partition(" ")
                self.results.append((verb, code, detail))
        self.log = log_path.read_text(errors="replace") if log_path.exists() else ""

    def result(self, verb, index=0):
        found = [r for r in self.results if r[0] == verb]
        assert len(found) > index, f"no result {index} for {verb}:\n{self.stdout}\n{self.log}"
        return found[index]

    def code(self, verb, index=0):
        return self.result(verb, index)[1]

    def ok(self, verb, index=0):
        _, code, detail = self.result(verb, index)
        assert code == "0x00000000", f"{verb} failed with {code}:\n{self.stdout}\n{self.log}"
        return detail


def drive(tmp_path, port, *steps, options=(), timeout=60):
    """Runs conndrive against 127.0.0.1:port with private hives; steps are strings or paths."""
    log = tmp_path / "protocol.log"
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "BREVANT_USER_HIVE": str(tmp_path / "hives" / "user.reg"),
        "BREVANT_MACHINE_HIVE": str(tmp_path / "hives" / "machine.reg"),
    }
    command = [str(CONNDRIVE), "--log", str(log), *[str(o) for o in options],
               "127.0.0.1", str(port), *[str(s) for s in steps]]
    completed = subprocess.run(command, capture_output=True, timeout=timeout, cwd=tmp_path,
                               env=env)
    return Run(completed, log)


def user_lines(server_log):
    """The USER commands a pyftpdlib server received."""
    return re.findall(r"<- USER (\S+)", server_log)


# ---- Operations against each server ----

SERVERS = {"pyftpdlib": PyFtpd, "vsftpd": Vsftpd, "proftpd": Proftpd}


@pytest.fixture(params=list(SERVERS), scope="module")
def server(request):
    with SERVERS[request.param]() as s:
        yield s


def login_options(server):
    if isinstance(server, PyFtpd):
        return ["--user", "user", "--password", "12345"], server.user_dir, "."
    return ["--user", "anonymous", "--password", "guest@"], server.pub, "pub"


def test_login_and_operations(tmp_path, server):
    options, home, where = login_options(server)
    (home / "hello.txt").write_bytes(b"hello, world\n")
    local = tmp_path / "local.bin"
    local.write_bytes(os.urandom(70_000))
    run = drive(tmp_path, server.port,
                "pwd", "cd", where, "list", "-",
                "put", local, "up.bin", "size", "up.bin",
                "get", "up.bin", tmp_path / "back.bin",
                "rename", "up.bin", "moved.bin", "stat", "moved.bin",
                "chmod", "640", "moved.bin",
                "mkdir", "new dir", "list", "-", "rmdir", "new dir",
                "delete", "moved.bin", "list", "-",
                options=[*options, "--mask", "022"])
    assert run.ok("login") == ""
    # Greeting, login, system type, umask, ready.
    for status in ("0xE0000040", "0xE0000042", "0xE0000043", "0xE0000044", "0xE0000046",
                   "0xE0000047"):
        assert status in run.statuses, run.stdout
    assert run.statuses[-1] == "0x00000000"
    assert "\n2 SYST\n" in run.log and "\n2 SITE umask 022\n" in run.log
    run.ok("pwd")
    run.ok("cd")
    assert run.ok("list", 0) == "1"
    assert "f 13 hello.txt" in run.lines
    assert run.ok("put") == "70000"
    assert run.ok("size") == "70000"
    assert run.ok("get") == "70000"
    assert (tmp_path / "back.bin").read_bytes() == local.read_bytes()
    run.ok("rename")
    assert run.ok("stat") == "f 70000 moved.bin"
    if isinstance(server, Vsftpd):
        # vsftpd lets no anonymous user change permissions; the refusal comes back as such.
        assert run.code("chmod") == "0xE0000550"
    else:
        run.ok("chmod")
    run.ok("mkdir")
    assert run.ok("list", 1) == "3"
    assert any(line.startswith("d ") and line.endswith(" new dir") for line in run.lines)
    run.ok("rmdir")
    run.ok("delete")
    assert run.ok("list", 2) == "1"
    assert not (home / "moved.bin").exists()
    assert "PASS ****" in run.log or isinstance(server, Vsftpd)  # vsftpd needs no PASS
    assert "12345" not in run.log and "guest@" not in run.log


# ---- Hostile listings ----

def test_listed_names_that_are_paths_never_reach_the_caller(tmp_path):
    """A server lists paths, a name with NUL, a name with an escape sequence and a line without
    a name: only the plain names come out, and each refused name but ".." is one warning in the log."""
    with PyFtpd("hostile") as server:
        run = drive(tmp_path, server.port, "list", "-",
                    options=["--user", "user", "--password", "12345"])
    # A name holding an escape sequence is one plain name: kept, and shown escaped.
    assert run.ok("list") == "3"
    assert run.lines == ["f 12 plain.txt", "d 4096 folder", "f 12 esc\\x1B[2Jname"]
    warnings = [line for line in run.log.splitlines() if line.startswith("warning ")]
    assert len(warnings) == 4, run.log
    for name in ("../../etc/passwd", "/root/.ssh/authorized_keys", "sub/dir", "nul\\x00name"):
        assert sum(f'"{name}"' in w for w in warnings) == 1, (name, warnings)


# ---- Wrong passwords, refused greetings, stalls ----

@pytest.mark.parametrize("attempts", [0, 1, 2])
def test_wrong_password_is_retried_as_configured(tmp_path, attempts):
    with PyFtpd() as server:
        run = drive(tmp_path, server.port, "pwd",
                    options=["--user", "user", "--password", "wrong", "--retry", attempts,
                             "--retry-delay", 0])
        server_log = server.log()
    assert user_lines(server_log) == ["user"] * (attempts + 1)
    assert run.statuses.count("0xE0000041") == attempts
    if attempts < 2:
        # With the retries used up the user is asked again; with no answer the login ends
        # refused (PASS refused), never as cancelled.
        assert run.prompts == ["user"]
        assert run.code("login") == "0xE000000A"
    else:
        # pyftpdlib hangs up after a third failed login: the close uses up the retries, and
        # the login ends as the refusal it followed, not as a lost or a clean disconnect.
        assert "Disconnecting" in run.log
        assert run.prompts == []
        assert run.code("login") == "0xE000000A"
    assert not any(r[0] == "disconnect" for r in run.results)
    assert run.returncode == 1
    assert "wrong" not in run.log


def test_wrong_password_then_the_answer_to_the_prompt_logs_in(tmp_path):
    with PyFtpd() as server:
        (server.user_dir / "x.txt").write_text("x")
        run = drive(tmp_path, server.port, "list", "-",
                    options=["--user", "user", "--password", "wrong", "--retry", 0,
                             "--prompt", "user=user", "--prompt", "password=12345"])
        server_log = server.log()
    assert run.prompts == ["user", "password"]
    assert run.ok("login") == ""
    assert run.ok("list") == "1"
    assert user_lines(server_log) == ["user", "user"]
    assert "12345" not in run.log


@pytest.mark.parametrize("attempts", [0, 1])
def test_refused_greeting(tmp_path, attempts):
    with PyFtpd("greeting421") as server:
        run = drive(tmp_path, server.port, "pwd",
                    options=["--retry", attempts, "--retry-delay", 0])
    assert run.code("login") == "0xE0000421"
    assert run.statuses.count("0xE0000041") == attempts
    assert run.statuses.count("0xE000000D") == attempts
    assert run.log.count("421 Too many connections") == attempts + 1
    # A close before the login completed is never a clean disconnect.
    assert not any(r[0] == "disconnect" for r in run.results)
    assert run.returncode == 1


def test_stalled_transfer_is_cut_off(tmp_path):
    # The throttled server pauses for up to two seconds between bursts; with a "Timeout" of one
    # second the transfer is cut off in the first pause (by the stall timer, or by the engine's
    # reply time-out, which follows the same setting and usually acts first).
    with PyFtpd("slow") as server:
        (server.user_dir / "big.bin").write_bytes(os.urandom(400_000))
        run = drive(tmp_path, server.port, "get", "big.bin", tmp_path / "big.bin",
                    options=["--user", "user", "--password", "12345", "--timeout", 1])
    assert run.ok("login") == ""
    assert run.code("disconnect") == "0xE0000016", run.stdout
    assert (tmp_path / "big.bin").stat().st_size < 400_000
    assert run.returncode == 1


# ---- The protocol table ----

MARKER_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
static void mark(const char* name) {
    const char* path = getenv(name);
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) { fputs("loaded\n", f); fclose(f); }
}
__attribute__((constructor)) static void on_load(void) { mark("MARKER_LOADED"); }
int LoadProtocol_Brevant(const void* host, void* entry) { mark("MARKER_CALLED"); return 0; }
"""


@pytest.fixture(scope="module")
def marker_library(tmp_path_factory):
    base = tmp_path_factory.mktemp("plugin")
    source = base / "marker.c"
    source.write_text(MARKER_SOURCE)
    library = base / "marker.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    return library


def test_protocol_table_finds_ftp_in_any_case_and_loads_no_plugin(tmp_path, marker_library):
    folder = tmp_path / "app" / "Connection Protocols"
    folder.mkdir(parents=True)
    shutil.copy(marker_library, folder / "marker.so")
    env = dict(os.environ, MARKER_LOADED=str(tmp_path / "loaded"),
               MARKER_CALLED=str(tmp_path / "called"))
    check = subprocess.run([str(CONNDRIVE), "protocols", str(tmp_path / "app"), "ftp", "FTP",
                            "Ftp", "marker"], capture_output=True, env=env, timeout=30)
    out = check.stdout.decode()
    assert check.returncode == 0, out
    assert out.splitlines() == ["count 1", "entry 0 FTP", "find ftp 0", "find FTP 0",
                                "find Ftp 0", "find marker -1"]
    assert not (tmp_path / "loaded").exists()

    # The same library, were its digest accepted, would load and be called: the check above
    # is not empty.
    accepted = subprocess.run([str(CONNDRIVE), "protocols", str(tmp_path / "app"), "--accept-all",
                               "marker"], capture_output=True, env=env, timeout=30)
    assert accepted.stdout.decode().splitlines()[:3] == ["count 2", "entry 0 FTP",
                                                         "entry 1 marker"]
    assert (tmp_path / "loaded").exists() and (tmp_path / "called").exists()


def test_brevcmd_loads_no_plugin_from_beside_the_program(brev, tmp_path, marker_library):
    bin_dir = tmp_path / "bin"
    (bin_dir / "Connection Protocols").mkdir(parents=True)
    shutil.copy(BREVCMD, bin_dir / "brevcmd")
    shutil.copy(marker_library, bin_dir / "Connection Protocols" / "marker.so")
    marker = tmp_path / "loaded"
    result = subprocess.run([str(bin_dir / "brevcmd"), "/RetryCount", "0", "ftp://127.0.0.1:1/x", "dir"],
                            capture_output=True, cwd=brev.cwd, timeout=60,
                            env=dict(brev.env, MARKER_LOADED=str(marker),
                                     MARKER_CALLED=str(marker)))
    assert result.returncode != 0
    assert not marker.exists()
