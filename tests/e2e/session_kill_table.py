#!/usr/bin/python3
"""The session store's kill table: changes made by sessiondrive, killed with SIGKILL by strace's
fault injection at each call of each kind that decides what reaches the disk (pwrite64, write,
fdatasync, fsync, rename, link, unlink, ftruncate), one point at a time until the change
completes. A second table gives each write and sync an error instead (ENOSPC, EIO): what
sessiondrive reports (made, not made, or unknown) must be what a reader then finds. After each kill a reader (as brevcmd reads) must find the database wholly as before or
wholly as after the change, the next writer must open it, a reader after it must find the same,
and no temporary file may be left.

Changes: a save of host, user, password and port; a create of a session in a new folder; a delete
of a session; a delete of a folder of 20 sessions; a first run (a session stored where there is
no database). Layouts: the current one, and the earlier one (the fixture made by an earlier
version, grown by sessiondrive, which keeps its layout). A new database always has the current
layout, so the first run has only that one.

usage: tests/e2e/session_kill_table.py [--sample K] [SESSIONDRIVE]
       (every point by default; --sample K tries every K-th point, from a random start)
"""

import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURE = ROOT / "tests" / "store" / "isam" / "fixtures" / "legacy-sessions"
KINDS = ("pwrite64", "write", "fdatasync", "fsync", "rename", "link", "unlink", "ftruncate")
FILES = ("Brevant.dat", "Brevant.idx")
FOLDER_SIZE = 20


def drive_path():
    path = os.environ.get("SESSIONDRIVE")
    return pathlib.Path(path) if path else ROOT / "build" / "tools" / "sessiondrive" / "sessiondrive"


class Walk:
    """One database folder and a private environment for sessiondrive."""

    def __init__(self, drive, home):
        self.drive = str(drive)
        self.home = pathlib.Path(home)
        self.folder = self.home / "db"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / "config"),
            "XDG_DATA_HOME": str(self.home / "data"),
            "BREVANT_USER_HIVE": str(self.home / "user.reg"),
            "BREVANT_MACHINE_HIVE": str(self.home / "machine.reg"),
            "LANG": "C.UTF-8",
        }

    def run(self, *args, inject=None, fault=None):
        command = [self.drive, str(self.folder), *args]
        if inject is not None:
            kind, point = inject
            fault = "%s:signal=KILL:when=%d" % (kind, point)
        if fault is not None:
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + ",".join(KINDS),
                       "-e", "inject=" + fault, "--", *command]
        return subprocess.run(command, capture_output=True, env=self.env, timeout=60)

    def counts(self, *args):
        """How many calls of each kind the change makes."""
        trace = self.home / "trace"
        subprocess.run(["strace", "-f", "-qq", "-o", str(trace), "-e", "trace=" + ",".join(KINDS),
                        "--", self.drive, str(self.folder), *args],
                       capture_output=True, env=self.env, timeout=60, check=True)
        found = dict.fromkeys(KINDS, 0)
        for line in trace.read_text().splitlines():
            name = line.split()[1].split("(")[0] if line[:1].isdigit() else line.split("(")[0]
            if name in found:
                found[name] += 1
        trace.unlink()
        return found

    def dump(self):
        done = self.run("dump")
        return done.stdout.decode() if done.returncode == 0 else None

    def snapshot(self):
        return {name: (self.folder / name).read_bytes()
                for name in FILES if (self.folder / name).exists()}

    def restore(self, files):
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir()
        for name, data in files.items():
            (self.folder / name).write_bytes(data)

    def set_session(self, path, number, host=None):
        done = self.run("set", path, "Host Address=%s" % (host or "host%d.example" % number),
                        "Host Port=2121", "User Name=user %d" % number, "Password=secret %d" % number)
        if done.returncode != 0:
            raise RuntimeError("set %s: %s" % (path, done.stderr.decode()))


def layout_of_files(files):
    """1 (earlier) or 2 (current): the version word of the data file's header."""
    return int.from_bytes(files["Brevant.dat"][8:12], "little")


def prepare(walk, layout):
    """/Work with FOLDER_SIZE sessions (the earlier layout's fixture adds Site A and Site B)."""
    walk.restore({})
    if layout == "earlier":
        for ext in (".dat", ".idx"):
            shutil.copyfile(str(FIXTURE) + ext, walk.folder / ("Brevant" + ext))
    for number in range(1, FOLDER_SIZE + 1):
        walk.set_session("/Work/Site %d" % number, number)
    walk.set_session("/Other/Site", 0)
    files = walk.snapshot()
    if layout_of_files(files) != (1 if layout == "earlier" else 2):
        raise RuntimeError("the database is not of the %s layout" % layout)
    return files


CHANGES = (
    ("save", ("set", "/Work/Site 1", "Host Address=new.example", "User Name=new user",
              "Password=new secret", "Host Port=2222")),
    ("create", ("set", "/New folder/Site X", "Host Address=x.example", "User Name=x",
                "Password=x secret")),
    ("delete", ("delete", "/Work/Site 2")),
    ("delete folder", ("delete", "/Work")),
    ("first run", ("set", "/Work/Site 1", "Host Address=first.example", "User Name=first",
                   "Password=first secret")),
)


def torn_sessions(found, states):
    """The sessions of a dump that match none of the states (0 when the dump is one of them)."""
    if found in states:
        return 0
    lines = found.splitlines() if found is not None else []
    known = [dict((line.split(" | ")[0], line) for line in state.splitlines()) for state in states]
    torn = sum(1 for line in lines if all(k.get(line.split(" | ")[0]) != line for k in known))
    # A dump that fails, or lacks a session the states agree on, counts once at least.
    return max(torn, 1)


def walk_change(walk, name, args, before_files, sample, rng, report):
    """Returns (points tried, points torn, sessions torn)."""
    layout = "current" if not before_files or layout_of_files(before_files) == 2 else "earlier"
    walk.restore(before_files)
    before = walk.dump() if before_files else ""
    walk.restore(before_files)
    counts = walk.counts(*args)
    after = walk.dump()
    states = (before, after)
    points = [(kind, n) for kind in KINDS for n in range(1, counts[kind] + 1)]
    if sample > 1:
        start = rng.randrange(sample)
        points = points[start::sample]
    tried = torn_points = torn = 0
    for kind, n in points:
        walk.restore(before_files)
        done = walk.run(*args, inject=(kind, n))
        if done.returncode == 0:
            continue  # fewer calls of this kind on this run
        tried += 1
        problems = []
        read = walk.dump()
        sessions = torn_sessions(read, states)
        if sessions:
            problems.append("torn (%d sessions)" % sessions)
        if walk.run("list").returncode != 0:
            problems.append("the next writer failed")
        if walk.dump() != read:
            problems.append("a reader after the writer found something else")
        left = sorted(p.name for p in walk.folder.iterdir() if p.name not in FILES)
        if left:
            problems.append("left behind: %s" % ", ".join(left))
        if problems:
            torn_points += 1
            torn += max(sessions, 1)
            report("  %s, %s layout, %s #%d: %s" % (name, layout, kind, n, "; ".join(problems)))
    return tried, torn_points, torn


# The failures a disk gives a write or a sync, each tried at every call of its kind.
ERRORS = (("pwrite64", "ENOSPC"), ("pwrite64", "EIO"), ("write", "ENOSPC"), ("fdatasync", "EIO"),
          ("fsync", "EIO"))
UNKNOWN = b"may or may not be stored"


def walk_errors(walk, name, args, before_files, sample, rng, report):
    """Returns (points tried, reported made, reported not made, reported unknown, points where
    what was reported is not what was stored)."""
    layout = "current" if not before_files or layout_of_files(before_files) == 2 else "earlier"
    walk.restore(before_files)
    before = walk.dump() if before_files else ""
    walk.restore(before_files)
    counts = walk.counts(*args)
    after = walk.dump()
    points = [(kind, error, n) for kind, error in ERRORS for n in range(1, counts[kind] + 1)]
    if sample > 1:
        start = rng.randrange(sample)
        points = points[start::sample]
    tried = made = absent = unknown = wrong = 0
    for kind, error, n in points:
        walk.restore(before_files)
        done = walk.run(*args, fault="%s:error=%s:when=%d" % (kind, error, n))
        tried += 1
        problems = []
        read = walk.dump()
        if done.returncode == 0:
            made += 1
            expected = (after,)
        elif UNKNOWN in done.stderr:
            unknown += 1
            expected = (before, after)
        else:
            absent += 1
            expected = (before,)
        if read not in expected:
            problems.append("reported %s, stored %s" % (
                "made" if done.returncode == 0 else "unknown" if UNKNOWN in done.stderr
                else "not made", "as before" if read == before else "as after" if read == after
                else "neither"))
        if walk.run("list").returncode != 0:
            problems.append("the next writer failed")
        if walk.dump() != read:
            problems.append("a reader after the writer found something else")
        if problems:
            wrong += 1
            report("  %s, %s layout, %s=%s #%d: %s (%s)" % (
                name, layout, kind, error, n, "; ".join(problems),
                done.stderr.decode("utf-8", "replace").strip()))
    return tried, made, absent, unknown, wrong


def error_table(drive, sample=1, report=print, changes=None, seed=None):
    """Rows of (change, layout, points tried, made, not made, unknown, reported != stored)."""
    rng = random.Random(seed)
    rows = []
    with tempfile.TemporaryDirectory() as home:
        walk = Walk(drive, home)
        prepared = {layout: prepare(walk, layout) for layout in ("current", "earlier")}
        for name, args in CHANGES:
            if changes is not None and name not in changes:
                continue
            for layout in ("current", "earlier"):
                if name == "first run" and layout == "earlier":
                    continue
                files = {} if name == "first run" else prepared[layout]
                rows.append((name, layout) + walk_errors(walk, name, args, files, sample, rng,
                                                         report))
    return rows


def kill_table(drive, sample=1, report=print, changes=None, seed=None):
    """Rows of (change, layout, points tried, points torn, sessions torn)."""
    rng = random.Random(seed)
    rows = []
    with tempfile.TemporaryDirectory() as home:
        walk = Walk(drive, home)
        prepared = {layout: prepare(walk, layout) for layout in ("current", "earlier")}
        for name, args in CHANGES:
            if changes is not None and name not in changes:
                continue
            for layout in ("current", "earlier"):
                if name == "first run" and layout == "earlier":
                    continue
                files = {} if name == "first run" else prepared[layout]
                every = 1 if (name, layout) == ("save", "current") else sample
                rows.append((name, layout) + walk_change(walk, name, args, files, every, rng,
                                                         report))
    return rows


def main(argv):
    sample = 1
    if argv[:1] == ["--sample"]:
        sample = int(argv[1])
        argv = argv[2:]
    drive = pathlib.Path(argv[0]) if argv else drive_path()
    if shutil.which("strace") is None:
        sys.exit("strace is needed (scripts/deps installs it)")
    rows = kill_table(drive, sample)
    print("| change | layout | points tried | points torn | sessions torn |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| %s | %s | %d | %d | %d |" % row)
    errors = error_table(drive, sample)
    print()
    print("| change | layout | failures tried | reported made | reported not made "
          "| reported unknown | reported != stored |")
    print("|---|---|---|---|---|---|---|")
    for row in errors:
        print("| %s | %s | %d | %d | %d | %d | %d |" % row)
    return 1 if any(row[3] for row in rows) or any(row[6] for row in errors) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
