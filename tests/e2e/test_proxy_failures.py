"""A connection through a firewall that fails names the firewall and the cause on stderr, as a
direct refusal names the server: a SOCKS 5 firewall that refuses its password (dante), a SOCKS
firewall that is not there, and an FTP-level proxy (ftp-proxy) whose server is not there; for a
download and for /QuickSync. No password reaches the output."""

import pytest

from peers import FtpProxy, PyFtpd, free_port
from socks_peers import Dante, SystemUser
from test_socks import PROXY_PASSWORD, PROXY_USER, SOCKS5, SOCKS5_USER, scrambled
from test_stored_sessions import sessiondrive
from test_transfers import GLOBAL


def configure(brev, port, firewall_type, version=-1, password=PROXY_PASSWORD):
    values = {"Use Firewall": 1, "Firewall Type": firewall_type, "Firewall Port": port,
              "Data Connection Type": 2, "Timeout": 10}
    if version >= 0:
        values["Firewall Version"] = version
    text = "BREVANT REGISTRY HIVE 1\n\n" + GLOBAL
    text += "".join(f'"{k}"=dword:{v & 0xFFFFFFFF:08x}\n' for k, v in values.items())
    text += '"Firewall Address"="127.0.0.1"\n'
    text += f'"Firewall User"="{PROXY_USER}"\n"Firewall Password"="{scrambled(password)}"\n'
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text(text)


def job(brev, how, port, user=None, password=None):
    """A download of f.txt from the server at `port`, or /QuickSync of ./site with its root
    through a stored session; either through the configured firewall."""
    if how == "download":
        login = f"{user}:{password}@" if user else ""
        args = [f"ftp://{login}127.0.0.1:{port}/f.txt", brev.cwd / "f.txt"]
    else:
        folder = brev.home / "conf"
        folder.mkdir()
        stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                              f"Host Port={port}", f"User Name={user or 'anonymous'}",
                              f"Password={password or 'guest@'}")
        assert stored.returncode == 0, stored.stderr
        (brev.cwd / "site").mkdir()
        args = ["/F", folder, "/QuickSync", "./site", "/S", "/Work/Site", "/", "upload"]
    return brev.run("/RetryCount", "0", "/NoPrompt", "/Q", *args, timeout=60)


JOBS = ["download", "quicksync"]


@pytest.mark.parametrize("how", JOBS)
def test_a_socks_firewall_that_refuses_its_password_is_named(brev, how):
    with SystemUser(PROXY_USER, PROXY_PASSWORD), PyFtpd() as server, \
            Dante("username") as dante:
        configure(brev, dante.port, 1, SOCKS5_USER, password="Wrong-pass")
        result = job(brev, how, server.port, "user", "12345")
    assert result.returncode == 0x2D
    assert result.stdout == b""
    assert result.stderr.decode() == (
        f"Could not connect to 127.0.0.1 port {server.port} through the SOCKS firewall "
        f"127.0.0.1 port {dante.port}: Invalid SOCKS firewall username or password.\n"
        "Result code 0xE104002D.\n")


@pytest.mark.parametrize("how", JOBS)
def test_a_socks_firewall_that_is_not_there_is_named(brev, how):
    port, target = free_port(), free_port()
    configure(brev, port, 1, SOCKS5)
    result = job(brev, how, target)
    assert result.returncode == 0x4D
    assert result.stdout == b""
    assert result.stderr.decode() == (
        f"Could not connect to the SOCKS firewall 127.0.0.1 port {port}: connection refused.\n"
        "Result code 0x0000274D.\n")


@pytest.mark.parametrize("how", JOBS)
def test_an_ftp_proxy_whose_server_is_not_there_is_named(brev, how):
    target = free_port()
    with FtpProxy(target=1) as proxy:
        configure(brev, proxy.port, 3)
        result = job(brev, how, target, "user", "12345")
    # The proxy took the login, found no server and hung up without a reply.
    assert result.returncode == 4
    assert result.stdout == b""
    assert result.stderr.decode() == (
        f"Could not connect to 127.0.0.1 port {target} through the FTP proxy 127.0.0.1 port "
        f"{proxy.port}: it closed the connection.\nResult code 0xE0000004.\n")
