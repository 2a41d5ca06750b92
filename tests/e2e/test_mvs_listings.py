"""An MVS server (SYST MVS): quoted data set names, a partitioned data set read as a folder of
members, and downloads of a data set, a partitioned data set and a whole qualifier level."""

import pathlib

import pytest

from peers import PyFtpd
from test_transfers import configure, digests, quote, run, snapshot, text

DATA_SETS = {
    "D/DATA.TXT": b"sequential data set\n" * 400,
    "D/LIB/MEMBER1": b"first member\n" * 50,
    "D/LIB/MEMBER2": b"",
    "OTHER/X.Y": b"another qualifier\n",
}


def session(result, log):
    return text(result) + log.read_text(errors="replace")


@pytest.mark.parametrize("name, expected", [
    ("'D.DATA.TXT'", {"DATA.TXT": "D/DATA.TXT"}),
    ("'D.LIB'", {"LIB/MEMBER1": "D/LIB/MEMBER1", "LIB/MEMBER2": "D/LIB/MEMBER2"}),
    ("'D.'", {"DATA.TXT": "D/DATA.TXT", "LIB/MEMBER1": "D/LIB/MEMBER1",
              "LIB/MEMBER2": "D/LIB/MEMBER2"}),
], ids=["data-set", "partitioned", "qualifier"])
def test_mvs_listing_downloads_data_sets(brev, name, expected):
    configure(brev)
    log = brev.cwd / "session.log"
    target = brev.cwd / "target"
    target.mkdir()
    with PyFtpd("mvs") as server:
        for path, data in DATA_SETS.items():
            (server.anon / path).parent.mkdir(parents=True, exist_ok=True)
            (server.anon / path).write_bytes(data)
        result = run(brev, "/Log", log, server.url(quote(name)), target)
        wanted = {local: digests(server.anon / remote.rsplit("/", 1)[0])[remote.rsplit("/", 1)[1]]
                  for local, remote in expected.items()}
    assert result.returncode == 0, session(result, log)
    assert "215 MVS" in text(result)
    assert digests(target) == wanted, session(result, log)


def hostile_download(brev):
    """Downloads qualifier level 'D.' of the hostile MVS server into a fresh target; gives the
    target and the session's output. Fails if anything lands outside the target."""
    configure(brev)
    log = brev.cwd / "session.log"
    target = brev.cwd / "target"
    target.mkdir()
    skip = [target, log, brev.home / "hives", brev.home / "config", brev.home / "data",
            brev.home / "cache", brev.home / "tmp"]
    before = snapshot(brev.home, skip)
    with PyFtpd("mvshostile") as server:
        (server.anon / "D").mkdir()
        (server.anon / "D" / "PLAIN").write_bytes(b"plain\n")
        (server.anon / "OTHER").mkdir()
        (server.anon / "OTHER" / "ESCAPED").write_bytes(b"outside\n")
        result = run(brev, "/Log", log, server.url(quote("'D.'")), target)
        root = server.root
    assert snapshot(brev.home, skip) == before, session(result, log)
    for p in target.rglob("*"):
        assert p.resolve().is_relative_to(target.resolve()), p
    assert not list(pathlib.Path("/tmp").glob("escaped*"))
    assert not list(root.rglob("escaped*"))
    return target, session(result, log)


def test_hostile_mvs_listing_stays_in_the_target(brev):
    target, output = hostile_download(brev)
    assert (target / "PLAIN").read_bytes() == b"plain\n", output


def test_hostile_mvs_listing_fetches_only_plain_names(brev):
    target, output = hostile_download(brev)
    assert sorted(p.name for p in target.rglob("*")) == ["PLAIN"], output
