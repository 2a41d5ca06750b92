"""Connections through a command-template proxy: the scripted proxy prints a prompt, takes
"connect HOST PORT" and then relays. A login, a listing and a download pass through it (the data
connection too); a host that would add a line of its own to the command is refused before
anything reaches the proxy."""

import subprocess

import pytest

from command_proxy import CommandProxy
from peers import PyFtpd
from test_ftp_connection import CONNDRIVE, Run, drive

TEMPLATE = "connect %h %p\\r\\n"


@pytest.fixture(scope="module")
def server():
    with PyFtpd() as s:
        (s.user_dir / "hello.txt").write_bytes(b"hello through the proxy\n")
        yield s


def proxy_options(port, prompt="proxy> "):
    return ["--user", "user", "--password", "12345", "--generic-proxy", f"127.0.0.1:{port}",
            "--proxy-prompt", prompt, "--proxy-command", TEMPLATE]


@pytest.mark.parametrize("prompt", [b"proxy> ", b""], ids=["prompt", "no-prompt"])
def test_login_listing_and_download_through_the_proxy(tmp_path, server, prompt):
    with CommandProxy(prompt) as proxy:
        run = drive(tmp_path, server.port, "list", "-", "get", "hello.txt", tmp_path / "h.txt",
                    options=proxy_options(proxy.port, prompt.decode()))
        commands = proxy.recorded()
    assert run.ok("login") == "", run.stdout
    assert run.ok("list") == "1"
    assert any("hello.txt" in line for line in run.lines), run.stdout
    assert (tmp_path / "h.txt").read_bytes() == b"hello through the proxy\n"
    # The control connection first, then one data connection per transfer, each to the server.
    assert commands[0] == f"connect 127.0.0.1 {server.port}\r\n".encode()
    assert len(commands) == 3
    assert all(c.startswith(b"connect 127.0.0.1 ") and c.endswith(b"\r\n") for c in commands)


@pytest.mark.parametrize("host", ["127.0.0.1\r\nconnect 127.0.0.1 22", "127.0.0.1;id",
                                  "$(id)"], ids=["line-end", "semicolon", "substitution"])
def test_an_injected_host_is_refused(tmp_path, server, host):
    with CommandProxy() as proxy:
        log = tmp_path / "protocol.log"
        completed = subprocess.run(
            [str(CONNDRIVE), "--log", str(log), *proxy_options(proxy.port), "--retry", "0",
             host, str(server.port), "pwd"],
            capture_output=True, timeout=60, cwd=tmp_path,
            env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path),
                 "BREVANT_USER_HIVE": str(tmp_path / "user.reg"),
                 "BREVANT_MACHINE_HIVE": str(tmp_path / "machine.reg")})
        run = Run(completed, log)
        assert proxy.sessions == 0
        assert proxy.recorded() == []
    assert run.code("login") != "0x00000000", run.stdout
