"""Transfers through SOCKS firewalls: login, a listing and a download byte for byte through
dante (SOCKS 4, SOCKS 5, SOCKS 5 with user name and password; BIND for active mode) and
microsocks (SOCKS 5 with user name and password, CONNECT only). The firewall settings live in
the private user hive; no password reaches the output or the log."""

import os

import pytest

from peers import PyFtpd
from socks_peers import Dante, Microsocks, SystemUser

GLOBAL = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
PASSIVE, ACTIVE = 2, 1
SOCKS4, SOCKS5, SOCKS5_USER = 4, 5, 6
# A name of its own for each test run, so that runs side by side never delete each other's user.
PROXY_USER, PROXY_PASSWORD = f"brevsocks{os.getpid()}", "Sock-s3cret"
SERVER_PASSWORD = "12345"
TREE = {"one.bin": os.urandom(70000), "sub/two.txt": b"two\n" * 300}


def scrambled(text):
    # The profile's stored form: a four-byte mask, then each byte XORed with it, in hex.
    mask = bytes([0x5A, 0x13, 0xC4, 0x07])
    return mask.hex() + bytes(b ^ mask[i % 4] for i, b in enumerate(text.encode())).hex()


def configure(brev, port, version, mode, password=PROXY_PASSWORD):
    values = {"Use Firewall": 1, "Firewall Type": 1, "Firewall Version": version,
              "Firewall Port": port, "Data Connection Type": mode, "Timeout": 10}
    text = "BREVANT REGISTRY HIVE 1\n\n" + GLOBAL
    text += "".join(f'"{k}"=dword:{v:08x}\n' for k, v in values.items())
    text += '"Firewall Address"="127.0.0.1"\n'
    if version == SOCKS5_USER:
        text += f'"Firewall User"="{PROXY_USER}"\n"Firewall Password"="{scrambled(password)}"\n'
    brev.user_hive.parent.mkdir(parents=True, exist_ok=True)
    brev.user_hive.write_text(text)


@pytest.fixture(scope="module")
def server():
    with PyFtpd() as s:
        for name, data in TREE.items():
            (s.user_dir / "tree" / name).parent.mkdir(parents=True, exist_ok=True)
            (s.user_dir / "tree" / name).write_bytes(data)
        yield s


@pytest.fixture(scope="module")
def proxy_user():
    with SystemUser(PROXY_USER, PROXY_PASSWORD) as user:
        yield user


def download(brev, server):
    log = brev.home / "brev.log"
    target = brev.cwd / "down"
    target.mkdir(exist_ok=True)
    result = brev.run("/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", "/Log", log,
                      server.url("tree/", "user", SERVER_PASSWORD), target, timeout=90)
    output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    logged = log.read_text(errors="replace") if log.exists() else ""
    for secret in (PROXY_PASSWORD, SERVER_PASSWORD):
        assert secret not in output and secret not in logged, output + logged
    return result, output + logged, target / "tree"


def assert_tree(result, text, local):
    assert result.returncode == 0, text
    assert {str(p.relative_to(local)): p.read_bytes() for p in local.rglob("*") if p.is_file()} \
        == TREE, text


MODES = pytest.mark.parametrize("mode", [PASSIVE, ACTIVE], ids=["passive", "active"])


@MODES
@pytest.mark.parametrize("version", [SOCKS4, SOCKS5], ids=["socks4", "socks5"])
def test_download_through_dante(brev, server, version, mode):
    with Dante() as dante:
        configure(brev, dante.port, version, mode)
        result, text, local = download(brev, server)
        log = dante.log()
    assert_tree(result, text, local)
    assert "Initializing Firewall" in text
    if mode == ACTIVE:
        assert "bind" in log.lower(), log  # the data came through the firewall's BIND


@MODES
def test_download_through_dante_with_user_and_password(brev, server, proxy_user, mode):
    with Dante("username") as dante:
        configure(brev, dante.port, SOCKS5_USER, mode)
        result, text, local = download(brev, server)
        log = dante.log()
    assert_tree(result, text, local)
    assert PROXY_USER in log, log


def test_download_through_microsocks_with_user_and_password(brev, server):
    with Microsocks(PROXY_USER, PROXY_PASSWORD) as socks:
        configure(brev, socks.port, SOCKS5_USER, PASSIVE)
        result, text, local = download(brev, server)
        assert "connected to 127.0.0.1" in socks.log()
    assert_tree(result, text, local)


def test_microsocks_refuses_bind_so_active_mode_fails_clearly(brev, server):
    with Microsocks(PROXY_USER, PROXY_PASSWORD) as socks:
        configure(brev, socks.port, SOCKS5_USER, ACTIVE)
        result, text, _ = download(brev, server)
    assert result.returncode != 0
    # The listening socket reports the firewall's reply 7 (command not supported), 0xE1040029.
    assert "listening socket" in text and str(0xE1040029 - 2**32) in text, text


@pytest.mark.parametrize("peer", ["dante", "microsocks"])
def test_wrong_proxy_password_is_refused(brev, server, proxy_user, peer):
    proxy = Dante("username") if peer == "dante" else Microsocks(PROXY_USER, PROXY_PASSWORD)
    with proxy:
        configure(brev, proxy.port, SOCKS5_USER, PASSIVE, password="Wrong-pass")
        result, text, _ = download(brev, server)
    assert result.returncode != 0
    assert "Result code 0xE104002D." in text, text  # user name or password refused
    assert "Wrong-pass" not in text


def test_over_long_proxy_password_is_refused_before_connecting(brev, server):
    with Microsocks(PROXY_USER, PROXY_PASSWORD) as socks:
        configure(brev, socks.port, SOCKS5_USER, PASSIVE, password="p" * 256)
        result, text, _ = download(brev, server)
        assert "connected" not in socks.log()
    assert result.returncode != 0
    assert "Result code 0xE104002D." in text, text
