"""Uploads that do not arrive whole: a copy given up part way is removed from the server (it would
pass for the newer copy), but never a file the upload did not write. Against each real server
behind fault_proxy (a session cut in the middle of the data), and scripted pyftpdlib where a server
must lie."""

import os

import pytest

from fault_proxy import Fault, FaultProxy
from peers import SERVERS
from test_transfers import configure, text

SIZE = 600_000
CUT = 200_000
DATA = os.urandom(SIZE)


def upload(brev, source, target, *extra, retries=1):
    return brev.run("/RetryCount", str(retries), "/RetryDelay", "0", "/NoPrompt", "/DefaultType",
                    "binary", *extra, source, target, timeout=60)


# Every try of the file is cut by a 421 after CUT bytes reached the server, so the run gives up on
# it. What the server holds of it would carry the time of the cut, and the next "/Overwrite older"
# would keep it: the run removes it and says so, and the next run sends the file whole.
@pytest.mark.parametrize("server_name", list(SERVERS))
def test_an_upload_given_up_part_way_is_removed_and_sent_again(brev, server_name):
    configure(brev)
    local = brev.cwd / "f.bin"
    local.write_bytes(DATA)
    with SERVERS[server_name]() as server:
        with FaultProxy(server.port, Fault("STOR", "421", times=-1, after=CUT)) as proxy:
            first = upload(brev, local, proxy.url("pub/"))
        out = text(first)
        assert first.returncode == 28, out
        assert len(proxy.sent("STOR")) == 2, out  # the first try and one resume
        assert "'/pub/f.bin' is incomplete: removing it from the server" in out, out
        assert not (server.pub / "f.bin").exists(), out
        again = upload(brev, local, server.url("pub/"), "/Overwrite", "older")
        assert again.returncode == 0, text(again)
        assert (server.pub / "f.bin").read_bytes() == DATA

