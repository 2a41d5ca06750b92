"""A local path on the command line means what it means to the system: ".." after a symbolic
link leads to the parent of the link's target, not back to the folder that holds the link, for a
download's destination and an upload's source alike."""

import pytest

from peers import PyFtpd
from test_transfers import configure, run, text


def linked_tree(cwd):
    # lnk -> real/deep: for the system lnk/.. is real/.
    (cwd / "real" / "deep").mkdir(parents=True)
    (cwd / "lnk").symlink_to("real/deep")
    (cwd / "f.txt").write_bytes(b"the user's own file")


@pytest.mark.parametrize("absolute", [False, True], ids=["relative", "absolute"])
def test_a_download_destination_goes_through_the_link(brev, absolute):
    configure(brev)
    linked_tree(brev.cwd)
    destination = (f"{brev.cwd}/" if absolute else "") + "lnk/../"
    with PyFtpd() as server:
        (server.anon / "f.txt").write_bytes(b"from the server")
        result = run(brev, server.url("f.txt"), destination)
    assert result.returncode == 0, text(result)
    assert (brev.cwd / "real" / "f.txt").read_bytes() == b"from the server", text(result)
    assert (brev.cwd / "f.txt").read_bytes() == b"the user's own file", text(result)


@pytest.mark.parametrize("absolute", [False, True], ids=["relative", "absolute"])
def test_an_upload_source_goes_through_the_link(brev, absolute):
    configure(brev)
    linked_tree(brev.cwd)
    (brev.cwd / "real" / "f2.txt").write_bytes(b"beside the link's target")
    source = (f"{brev.cwd}/" if absolute else "") + "lnk/../f2.txt"
    with PyFtpd() as server:
        result = run(brev, source, server.url("pub/"))
        assert (server.pub / "f2.txt").read_bytes() == b"beside the link's target", text(result)
    assert result.returncode == 0, text(result)
