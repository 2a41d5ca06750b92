"""The session store under kills and damage, through sessiondrive: a sample of the kill table
(every point of a save in the current layout; session_kill_table.py walks every point of every
change) and of the damage table (each structural record; session_damage_table.py flips 200
random bits)."""

import os
import shutil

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


def test_a_change_killed_at_any_point_is_whole_or_absent(drive):
    torn = []
    rows = session_kill_table.kill_table(drive, sample=7, report=torn.append)
    assert torn == []
    for change, layout, tried, torn_points, torn_sessions in rows:
        assert tried > 0, (change, layout)
        assert (torn_points, torn_sessions) == (0, 0), (change, layout)


def test_damage_costs_no_session_beyond_the_records_it_touched_and_is_named(drive):
    """A sample of the damage table: every row holds, with a few trials of each random kind."""
    trials = int(os.environ.get("DAMAGE_TRIALS", "8"))
    lost = []
    rows = session_damage_table.damage_table(drive, randoms=trials, report=lost.append,
                                             zeroed=trials, cuts=trials, names=trials)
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
