"""FTP-level firewall logins of the FTP connection: type 3 through the real ftp-proxy, types 2,
4, 5 and 6 through the scripted relay, which records every command line it gets; type 0 goes
straight to the server. No secret ever reaches the protocol log."""

import pytest

from peers import FtpProxy, PyFtpd
from relay import Relay
from test_ftp_connection import drive

SECRETS = ("12345", "fwpass", "wrong")


@pytest.fixture(scope="module")
def server():
    with PyFtpd() as s:
        (s.user_dir / "hello.txt").write_bytes(b"hello through the firewall\n")
        yield s


def firewall_options(port, kind, password="12345"):
    return ["--user", "user", "--password", password, "--firewall", f"127.0.0.1:{port}",
            "--firewall-type", kind, "--firewall-user", "fwuser", "--firewall-password",
            "fwpass"]


def assert_no_secret(run):
    for secret in SECRETS:
        assert secret not in run.log, run.log


def test_type_3_through_ftp_proxy(tmp_path, server):
    with FtpProxy(target=1) as proxy:
        run = drive(tmp_path, server.port, "list", "-", "get", "hello.txt", tmp_path / "h.txt",
                    options=firewall_options(proxy.port, 3))
    assert run.ok("login") == ""
    assert f"\n2 USER user@127.0.0.1:{server.port}\n" in run.log
    assert run.ok("list") == "1"
    assert (tmp_path / "h.txt").read_bytes() == b"hello through the firewall\n"
    assert_no_secret(run)


@pytest.mark.parametrize("kind, expected", [
    (2, ["OPEN 127.0.0.1", "USER user", "PASS 12345"]),
    (4, ["USER user@127.0.0.1 {port}", "PASS 12345"]),
    (5, ["USER fwuser", "PASS fwpass", "USER user@127.0.0.1 {port}", "PASS 12345"]),
    (6, ["USER user@127.0.0.1:{port} fwuser", "PASS 12345", "ACCT fwpass"]),
])
def test_login_forms_through_the_relay(tmp_path, server, kind, expected):
    with Relay(kind, server.port) as relay:
        run = drive(tmp_path, server.port, "list", "-", "get", "hello.txt", tmp_path / "h.txt",
                    options=firewall_options(relay.port, kind))
        lines = relay.commands()
    assert run.ok("login") == "", run.stdout
    login = [line.format(port=server.port) for line in expected]
    assert lines[:len(login)] == login
    assert lines[len(login)] == "SYST"
    assert run.ok("list") == "1"
    assert (tmp_path / "h.txt").read_bytes() == b"hello through the firewall\n"
    assert_no_secret(run)


def test_type_5_retry_repeats_the_firewalls_login_form(tmp_path, server):
    with Relay(5, server.port) as relay:
        run = drive(tmp_path, server.port, "pwd",
                    options=[*firewall_options(relay.port, 5, password="wrong"), "--retry", 1,
                             "--retry-delay", 0])
        lines = relay.commands()
    target = f"USER user@127.0.0.1 {server.port}"
    assert lines == ["USER fwuser", "PASS fwpass", target, "PASS wrong", target, "PASS wrong"]
    assert run.code("login") == "0xE000000A"  # asked again, nothing answered: still refused
    assert_no_secret(run)


def test_type_0_goes_straight_to_the_server(tmp_path, server):
    with Relay(4, server.port) as relay:
        run = drive(tmp_path, server.port, "pwd", options=firewall_options(relay.port, 0))
        assert relay.sessions == 0
    assert run.ok("login") == ""
    assert "\n2 USER user\n" in run.log
    assert_no_secret(run)
