"""The session store under kills and damage, through sessiondrive: a sample of the kill table
(every point of a save in the current layout; session_kill_table.py walks every point of every
change) and of the damage table (each structural record; session_damage_table.py flips 200
random bits)."""

import os
import pathlib
import shutil
import tempfile

import pytest

import session_damage_table
import session_kill_table


@pytest.fixture
def drive():
    path = session_kill_table.drive_path()
    if not path.exists():
        pytest.skip("sessiondrive is not built: " + str(path))
    assert shutil.which("strace"), "strace is needed (scripts/deps installs it)"
    return path


def _work_and_keep(drive, home):
    """/Work/Site1-3 and /Keep/K; the data file's bytes and the index's."""
    store = session_damage_table.Store(drive, home)
    store.folder.mkdir()
    for path in ("/Work/Site1", "/Work/Site2", "/Work/Site3", "/Keep/K"):
        done = store.run("set", path, "Host Address=%s.example" % path.rsplit("/", 1)[-1])
        assert (done.returncode, done.stderr) == (0, b"")
    return (store, (store.folder / "Brevant.dat").read_bytes(),
            (store.folder / "Brevant.idx").read_bytes())


def _hosts(store):
    """Session path: host of every session a reader's dump finds."""
    return {path: values["Host Address"] for path, values in store.dump().items()}


RECOVERED_WORK = (b"sessiondrive: warning: The session database is damaged: the name of a stored "
                  b"folder could not be read; it is kept as /Recovered folder 2.\n")


@pytest.mark.parametrize("first", [
    ("set", "/Other/O", "Host Address=O.example"),
    ("delete", "/Keep/K"),
    ("dump",),
], ids=["set", "delete", "dump"])
@pytest.mark.parametrize("bits, folder, warning", [
    ((1,), "/Work", b""),
    ((1, 3), "/Recovered folder 2", RECOVERED_WORK),
], ids=["one bit mended", "two bits recovered"])
def test_the_first_program_to_open_a_damaged_store_repairs_it_whatever_it_does(
        drive, first, bits, folder, warning):
    """Bits flipped in the name of the folder /Work: the first program to open the store, a
    writer as well as a reader, puts the folder back (under its own name when its check mends
    it, else under a name a warning gives) before it does anything else, and no session is
    lost."""
    with tempfile.TemporaryDirectory() as home:
        store, clean, index = _work_and_keep(drive, home)
        damaged = bytearray(clean)
        at = damaged.index(b"Work\0")
        for bit in bits:
            damaged[at + bit] ^= 1 << bit
        (store.folder / "Brevant.dat").write_bytes(bytes(damaged))
        (store.folder / "Brevant.idx").write_bytes(index)
        done = store.run(*first)
        assert (done.returncode, done.stderr) == (0, warning)
        expected = {folder + "/Site%d" % n: "Site%d.example" % n for n in (1, 2, 3)}
        expected.update({"/Keep/K": "K.example"} if first[0] != "delete" else {})
        expected.update({"/Other/O": "O.example"} if first[0] == "set" else {})
        assert _hosts(store) == expected
        again = store.run("dump")
        assert (again.returncode, again.stderr) == (0, b"")


CUT_SHORT = (b"sessiondrive: warning: The session database %s is cut short: what was stored at "
             b"its end is lost. Restore the database's files (.dat and .idx) from a copy to get "
             b"the sessions stored there back.\n")


@pytest.mark.parametrize("first", [
    ("set", "/Other/O", "Host Address=O.example"),
    ("dump",),
], ids=["writer", "reader"])
def test_a_store_cut_short_that_loses_sessions_says_so(drive, first):
    """The data file cut where the key record of the folder /Keep begins: what lay past it is
    gone, and the first program to open the store, writer or reader, says so before any other
    warning. Every session the cut did not touch is still there."""
    with tempfile.TemporaryDirectory() as home:
        store, clean, index = _work_and_keep(drive, home)
        cut = next(pos for pos, size, record in session_damage_table.slots(clean)
                   if (session_damage_table.describe(record) or ())[:3:2] == ("K", "Keep"))
        (store.folder / "Brevant.dat").write_bytes(clean[:cut])
        (store.folder / "Brevant.idx").write_bytes(index)
        done = store.run(*first)
        lines = done.stderr.splitlines(keepends=True)
        assert (done.returncode, lines[:1]) == (
            0, [CUT_SHORT % str(store.folder / "Brevant").encode()])
        # What else is said concerns what the cut touched.
        assert all(b"/Keep" in line or b"Site3" in line for line in lines[1:]), lines
        hosts = _hosts(store)
        lost = session_damage_table.touched(clean, cut, len(clean))
        assert "K" in lost
        for n in (1, 2, 3):
            if "Site%d" % n not in lost:
                assert hosts["/Work/Site%d" % n] == "Site%d.example" % n
        assert hosts.get("/Other/O") == ("O.example" if first[0] == "set" else None)


@pytest.mark.parametrize("first", [
    ("set", "/Other/O", "Host Address=O.example"),
    ("dump",),
], ids=["writer", "reader"])
def test_a_folder_name_damaged_in_the_earlier_layout_is_recovered_with_a_warning(drive, first):
    """The earlier layout's fixture (/Work/Site A and Site B) with a bit flipped in the name
    "Work": its check cannot mend it there, so the folder is kept under a made-up name that a
    warning gives, with both sessions in it."""
    with tempfile.TemporaryDirectory() as home:
        store = session_damage_table.Store(drive, home)
        store.folder.mkdir()
        data = bytearray(pathlib.Path(str(session_kill_table.FIXTURE) + ".dat").read_bytes())
        data[data.index(b"Work\0") + 1] ^= 0x04
        (store.folder / "Brevant.dat").write_bytes(bytes(data))
        shutil.copyfile(str(session_kill_table.FIXTURE) + ".idx", store.folder / "Brevant.idx")
        done = store.run(*first)
        assert (done.returncode, done.stderr) == (0, RECOVERED_WORK)
        hosts = _hosts(store)
        assert sorted(hosts) == (["/Other/O"] if first[0] == "set" else []) + [
            "/Recovered folder 2/Site A", "/Recovered folder 2/Site B"]


def test_a_change_killed_at_any_point_is_whole_or_absent(drive):
    torn = []
    rows = session_kill_table.kill_table(drive, sample=7, report=torn.append)
    assert torn == []
    for change, layout, tried, torn_points, torn_sessions in rows:
        assert tried > 0, (change, layout)
        assert (torn_points, torn_sessions) == (0, 0), (change, layout)


@pytest.mark.parametrize("writer_first", [False, True], ids=["reader first", "writer first"])
def test_damage_costs_no_session_beyond_the_records_it_touched_and_is_named(drive, writer_first):
    """A sample of the damage table: every row holds, with a few trials of each random kind,
    whether a reader or a writer opens the damaged database first."""
    trials = int(os.environ.get("DAMAGE_TRIALS", "8"))
    lost = []
    rows = session_damage_table.damage_table(drive, randoms=trials, report=lost.append,
                                             zeroed=trials, cuts=trials, names=trials,
                                             writer_first=writer_first)
    assert lost == []
    for damage, trials, sessions_lost, changed, warned, not_writable, silent in rows:
        assert (sessions_lost, changed - warned, not_writable, silent) == (0, 0, 0, 0), damage


def test_a_failed_write_or_sync_is_reported_as_what_was_stored(drive):
    """ENOSPC or EIO at a write or sync of a save, a delete, a folder delete: made when reported
    made, absent when reported not made."""
    wrong = []
    rows = session_kill_table.error_table(drive, sample=int(os.environ.get("ERROR_SAMPLE", "3")),
                                          report=wrong.append,
                                          changes=("save", "delete", "delete folder"), seed=7)
    assert wrong == []
    for change, layout, tried, made, absent, unknown, mismatched in rows:
        assert tried > 0 and absent > 0, (change, layout)
