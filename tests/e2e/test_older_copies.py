"""An older, shorter copy of a file already at the target, and the session lost before the run wrote
a byte of the file: the reconnect must not take that copy for a first part of its own and resume
after it (the old head joined to the new tail would pass every size check). Only what the run
itself wrote there is resumed; the file starts again from its first byte. On each real server
behind fault_proxy, for plain transfers and /QuickSync both ways."""

import os

import pytest

from fault_proxy import Fault, FaultProxy
from peers import Proftpd, PureFtpd, Vsftpd
from test_stored_sessions import sessiondrive
from test_transfers import configure, text

NEW = os.urandom(1_200_000)
OLD_COPY = os.urandom(840_000)
OLD = 1_000_000_000  # 2001-09-09

REAL = {"vsftpd": Vsftpd, "proftpd": Proftpd, "pure-ftpd": lambda: PureFtpd(login=True)}
HOW = ["upload", "download", "sync-upload", "sync-download"]


def sync(brev, server, port, direction):
    """/QuickSync of ./site with the server's /pub on `port`, through a stored session."""
    folder = brev.home / "conf"
    folder.mkdir(exist_ok=True)
    user, password = ("user", "12345") if isinstance(server, PureFtpd) else ("anonymous", "g@")
    stored = sessiondrive(brev, folder, "set", "/Work/Site", "Host Address=127.0.0.1",
                          f"Host Port={port}", f"User Name={user}", f"Password={password}")
    assert stored.returncode == 0, stored.stderr
    return brev.run("/F", folder, "/NoPrompt", "/RetryCount", "1", "/RetryDelay", "0",
                    "/QuickSync", "./site", "/S", "/Work/Site", "/pub", direction, timeout=60)


def proxied_url(server, proxy, path):
    if isinstance(server, PureFtpd):
        return proxy.url(path, "user", "12345")
    return proxy.url(path)


@pytest.mark.parametrize("how", HOW)
@pytest.mark.parametrize("server_name", list(REAL))
def test_a_reconnect_never_resumes_from_a_copy_the_run_did_not_write(brev, server_name, how):
    configure(brev)
    upload = how.endswith("upload")
    site = brev.cwd / "site"
    site.mkdir()
    local = site / "f.bin"
    with REAL[server_name]() as server:
        remote = server.pub / "f.bin"
        target, source = (remote, local) if upload else (local, remote)
        source.write_bytes(NEW)
        target.write_bytes(OLD_COPY)
        remote.chmod(0o666)
        os.utime(target, (OLD, OLD))
        verb = "STOR" if upload else "RETR"
        with FaultProxy(server.port, Fault(verb, "close")) as proxy:
            if how.startswith("sync"):
                result = sync(brev, server, proxy.port, how[len("sync-"):])
            elif upload:
                result = brev.run("/RetryCount", "1", "/RetryDelay", "0", "/NoPrompt",
                                  "/DefaultType", "binary", local, proxied_url(server, proxy, "pub/"))
            else:
                result = brev.run("/RetryCount", "1", "/RetryDelay", "0", "/NoPrompt",
                                  "/DefaultType", "binary", proxied_url(server, proxy, "pub/f.bin"),
                                  site)
        out = text(result)
        assert len(proxy.sent(verb)) == 2, out  # the closed try and the one after the login
        assert proxy.sent("REST") == [], out
        assert result.returncode == 0, out
        assert target.read_bytes() == NEW, out
