#!/usr/bin/python3
"""The session store's damage table, over a database of 200 sessions (10 folders of 20, made by
sessiondrive):
- one bit flipped in each structural record (the store's root, "FTP Sites", the id counter, a
  folder's key record and its "Is Folder"; a bit in the slot header and one in the record), and
  in random places of the data file;
- a zeroed 512-byte sector and a zeroed 4 KiB page over each structural record and at random
  places;
- the data file cut short at random lengths;
- one bit flipped in the name of each folder and session.
After each, a reader (as brevcmd reads) dumps the database, a writer lists it (which repairs it),
a reader dumps it again, and a new session must be stored and found; with --writer-first the
new session is stored first, before anything else opens the database. Counted:
- sessions lost beyond the records touched: a session that no dump finds with its host, unless
  the damage fell in its own key record or its host;
- names changed: a session found under another path than its own (and of those, how many a
  warning named);
- not writable after: the new session could not be stored or found;
- silent defaults: a value of a found session that differs from the one stored, and that no
  warning named.

usage: tests/e2e/session_damage_table.py [--writer-first] [--random N] [SESSIONDRIVE]
       (N: 200 by default)
"""

import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FOLDERS = 10
PER_FOLDER = 20
SLOTS_AT = 64 + 16384  # the compact layout: header and journal region before the slots


def drive_path():
    path = os.environ.get("SESSIONDRIVE")
    return pathlib.Path(path) if path else ROOT / "build" / "tools" / "sessiondrive" / "sessiondrive"


class Store:
    def __init__(self, drive, home):
        self.drive = str(drive)
        self.home = pathlib.Path(home)
        self.folder = self.home / "db"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
                    "XDG_CONFIG_HOME": str(self.home / "config"),
                    "XDG_DATA_HOME": str(self.home / "data"),
                    "BREVANT_USER_HIVE": str(self.home / "user.reg"),
                    "BREVANT_MACHINE_HIVE": str(self.home / "machine.reg"), "LANG": "C.UTF-8"}

    def run(self, *args):
        return subprocess.run([self.drive, str(self.folder), *args], capture_output=True,
                              env=self.env, timeout=120)

    def sessions(self):
        """Leaf name: host of every session a reader's dump finds, or None when it fails."""
        found = self.dump()
        if found is None:
            return None
        return {path.rsplit("/", 1)[-1]: values["Host Address"] for path, values in found.items()}

    def dump(self, warnings=None):
        """Session path: values of every session a reader's dump finds, or None when it fails;
        the warnings it gave are added to `warnings`."""
        done = self.run("dump")
        if warnings is not None:
            warnings.extend(done.stderr.decode("utf-8", "replace").splitlines())
        if done.returncode != 0:
            return None
        found = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split(" | ")
            values = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
            if "Is Folder" not in values and "Host Address" in values:
                found[fields[0]] = values
        return found


def slots(data):
    """(position, size, record bytes) of every whole slot of the compact layout."""
    end = struct.unpack_from("<Q", data, 24)[0]
    pos = SLOTS_AT
    while pos + 16 <= end:
        word0, word1 = struct.unpack_from("<II", data, pos)
        live = word0 >> 31
        room = word0 & 0x1FFFFFF
        capacity = (((room + 3) & ~3) + ((word0 >> 25) & 0x3F) * 4) if live else word0
        length = word1 & 0x1FFFFFF if live else 0
        yield pos, 16 + capacity, bytes(data[pos + 16:pos + 16 + length])
        pos += 16 + capacity


def describe(record):
    """type, parent, name and (keys) own id of a record's bytes."""
    if len(record) < 6:
        return None
    nul = record.index(b"\0", 5) if b"\0" in record[5:] else len(record)
    own = struct.unpack_from("<i", record, nul + 1)[0] if len(record) >= nul + 5 else None
    return chr(record[0]), struct.unpack_from("<i", record, 1)[0], record[5:nul].decode(
        "utf-8", "replace"), own


def build(store):
    shutil.rmtree(store.folder, ignore_errors=True)
    store.folder.mkdir()
    number = 0
    for folder in range(FOLDERS):
        for _ in range(PER_FOLDER):
            done = store.run("set", "/Folder %d/Site %d" % (folder, number),
                             "Host Address=host%d.example" % number, "Host Port=2121",
                             "User Name=user %d" % number, "Password=secret %d" % number)
            if done.returncode != 0:
                raise RuntimeError(done.stderr.decode())
            number += 1


def structural(data):
    """(label, offset of its slot, size) of each structural record."""
    records = {}
    for pos, size, record in slots(data):
        described = describe(record)
        if described is None:
            continue
        kind, parent, name, own = described
        records[(kind, parent, name)] = (pos, size, own)
    sites = records[("K", 0, "FTP Sites")][2]
    folder = records[("K", sites, "Folder 3")]
    return [("the store's root", records[("K", -1, "")]),
            ('"FTP Sites"', records[("K", 0, "FTP Sites")]),
            ("the id counter", records[("I", 0, "_.Next Id Value")]),
            ("a folder's key record", folder),
            ('a folder\'s "Is Folder"', records[("I", folder[2], "Is Folder")])]


def records(data):
    """(position, size, (type, parent, name, own id)) of every slot whose record reads."""
    found = []
    for pos, size, record in slots(data):
        described = describe(record)
        if described is not None:
            found.append((pos, size, described))
    return found


def touched(data, start, end):
    """Leaf names of the sessions whose key record or host lies in [start, end)."""
    keys = {}
    hits = []
    for pos, size, described in records(data):
        if described[0] == "K":
            keys[described[3]] = described[2]
        if pos < end and start < pos + size:
            hits.append(described)
    names = set()
    for kind, parent, name, own in hits:
        if kind == "K":
            names.add(name)
        elif name == "Host Address" and parent in keys:
            names.add(keys[parent])
    return names


SETTING = re.compile(r'the setting "([^"]*)" of the stored session (.*) could not be read')
RECOVERED = re.compile(r"it is kept as (.*)\.$")


def store_new(store, warnings):
    stored = store.run("set", "/Folder 3/Site new", "Host Address=new.example")
    warnings.extend(stored.stderr.decode("utf-8", "replace").splitlines())
    return stored


def trial(store, clean, index, damaged, expected, allowed, writer_first=False):
    """(sessions lost beyond those allowed, names changed, of them named in a warning, whether
    a new session could be stored, silent defaults). `expected`: path: values."""
    (store.folder / "Brevant.dat").write_bytes(bytes(damaged))
    (store.folder / "Brevant.idx").write_bytes(index)
    warnings = []
    stored = store_new(store, warnings) if writer_first else None
    reads = [store.dump(warnings)]
    listed = store.run("list")
    warnings.extend(listed.stderr.decode("utf-8", "replace").splitlines())
    reads.append(store.dump(warnings) if listed.returncode == 0 else None)
    named = set()
    recovered = []
    for line in warnings:
        setting = SETTING.search(line)
        if setting:
            named.add((setting.group(2), setting.group(1)))
        again = RECOVERED.search(line)
        if again:
            recovered.append(again.group(1))
    by_host = {values["Host Address"]: path for path, values in expected.items()}
    lost = set()
    changed = warned = silent = 0
    for found in reads:
        if found is None:
            lost |= {path.rsplit("/", 1)[-1] for path in expected}
            continue
        hosts = {values.get("Host Address"): path for path, values in found.items()}
        for host, path in by_host.items():
            if host not in hosts:
                lost.add(path.rsplit("/", 1)[-1])
    final = reads[-1] or {}
    for path, values in final.items():
        original = by_host.get(values.get("Host Address"))
        if original is None:
            continue
        if path != original:
            changed += 1
            warned += any(path == name or path.startswith(name + "/") for name in recovered)
        for setting, value in expected[original].items():
            if values.get(setting) != value and (path, setting) not in named:
                silent += 1
    lost -= allowed
    if stored is None:
        stored = store_new(store, [])
    writable = stored.returncode == 0 and (store.sessions() or {}).get("Site new") == "new.example"
    return len(lost), changed, warned, writable, silent


def damage_table(drive, randoms=200, seed=None, report=print, zeroed=60, cuts=150, names=None,
                 writer_first=False):
    """Rows of (damage, trials, sessions lost beyond the records touched, names changed, of them
    named in a warning, not writable after, silent defaults). `names`: how many names get a bit
    (all when None). `writer_first`: a new session is stored before anything else opens the
    damaged database."""
    rng = random.Random(seed)
    rows = []
    with tempfile.TemporaryDirectory() as home:
        store = Store(drive, home)
        build(store)
        clean = (store.folder / "Brevant.dat").read_bytes()
        index = (store.folder / "Brevant.idx").read_bytes()
        expected = store.dump()
        assert len(expected) == FOLDERS * PER_FOLDER, len(expected)

        def run(label, damaged, start, end, count=True):
            result = trial(store, clean, index, damaged, expected,
                           touched(clean, start, end) if count else set(), writer_first)
            lost, changed, warned, writable, silent = result
            if lost or changed != warned or not writable or silent:
                report("  %s: %d sessions lost, %d renamed (%d named), writable %s, %d silent "
                       "defaults" % (label, lost, changed, warned, writable, silent))
            return lost, changed, warned, 0 if writable else 1, silent

        def add(label, results):
            rows.append((label, len(results)) + tuple(sum(r[i] for r in results)
                                                      for i in range(5)))

        def zero(start, size):
            damaged = bytearray(clean)
            start -= start % size
            damaged[start:start + size] = bytes(len(damaged[start:start + size]))
            return damaged, start, start + size

        def flip(offset, bit):
            damaged = bytearray(clean)
            damaged[offset] ^= 1 << bit
            return damaged

        for label, (pos, size, _) in structural(clean):
            for where, offset in (("slot header", pos + 4), ("record", pos + size - 1 - 3)):
                add("%s, a bit in its %s" % (label, where),
                    [run(label, flip(offset, rng.randrange(8)), 0, 0, count=False)])
            for sector in (512, 4096):
                damaged, start, end = zero(pos, sector)
                add("%s, its %d-byte %s zeroed" % (label, sector,
                                                  "sector" if sector == 512 else "page"),
                    [run("%s, %d zeroed at %d" % (label, sector, start), damaged, start, end)])
        results = []
        for _ in range(randoms):
            offset = rng.randrange(len(clean))
            results.append(run("random bit at %d" % offset, flip(offset, rng.randrange(8)),
                               offset, offset + 1))
        add("a bit at random places", results)
        for sector in (512, 4096):
            results = []
            for _ in range(zeroed):
                damaged, start, end = zero(rng.randrange(len(clean)), sector)
                results.append(run("%d zeroed at %d" % (sector, start), damaged, start, end))
            add("a %d-byte %s zeroed at random places" % (
                sector, "sector" if sector == 512 else "page"), results)
        results = []
        for _ in range(cuts):
            length = rng.randrange(len(clean))
            results.append(run("cut at %d" % length, bytearray(clean[:length]), length,
                               len(clean)))
        add("cut short at random lengths", results)
        keys = [(pos, name) for pos, size, (kind, parent, name, own) in records(clean)
                if kind == "K" and name and name != "Connection Configuration"]
        if names is not None:
            keys = rng.sample(keys, min(names, len(keys)))
        if keys:
            results = []
            for pos, name in keys:
                offset = pos + 16 + 5 + rng.randrange(len(name.encode()))
                # Nothing of it counts as touched: one bit in a name is mended by the record's
                # own check, and the key's sessions stay where they were.
                results.append(run("a bit in the name %r" % name, flip(offset, rng.randrange(8)),
                                   0, 0, count=False))
            add("a bit in each name", results)
    return rows


HEADER = ("| damage | trials | sessions lost beyond the records touched | names changed "
          "(named in a warning) | not writable after | silent defaults |")


def main(argv):
    randoms = 200
    writer_first = argv[:1] == ["--writer-first"]
    if writer_first:
        argv = argv[1:]
    if argv[:1] == ["--random"]:
        randoms = int(argv[1])
        argv = argv[2:]
    drive = pathlib.Path(argv[0]) if argv else drive_path()
    rows = damage_table(drive, randoms, writer_first=writer_first)
    print(HEADER)
    print("|---|---|---|---|---|---|")
    for label, trials, lost, changed, warned, unwritable, silent in rows:
        print("| %s | %d | %d | %d (%d) | %d | %d |" % (label, trials, lost, changed, warned,
                                                     unwritable, silent))
    return 1 if any(row[2] or row[3] != row[4] or row[5] or row[6] for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
