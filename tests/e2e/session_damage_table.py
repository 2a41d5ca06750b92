#!/usr/bin/python3
"""The session store's damage table: one bit flipped in a database of 200 sessions (10 folders of
20, made by sessiondrive), in each structural record (the store's root, "FTP Sites", the id
counter, a folder's key record and its "Is Folder"; a bit in the slot header and one in the
record) and in random places of the data file. After each: a reader (as brevcmd reads) and a
writer open the database, the sessions lost beyond the record the bit touched are counted (a
session is lost when no walk finds it under its name with its host, unless the bit fell in its
own key record or its host), and a new session must store and be found.

usage: tests/e2e/session_damage_table.py [--random N] [SESSIONDRIVE]   (N: 200 by default)
"""

import os
import pathlib
import random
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
        done = self.run("dump")
        if done.returncode != 0:
            return None
        found = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split(" | ")
            values = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
            if "Is Folder" not in values and "Host Address" in values:
                found[fields[0].rsplit("/", 1)[-1]] = values["Host Address"]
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


def touched(data, offset):
    """Leaf names of the sessions whose key record or host the bit fell in."""
    keys = {}
    hit = None
    for pos, size, record in slots(data):
        described = describe(record)
        if described and described[0] == "K":
            keys[described[3]] = described[2]
        if pos <= offset < pos + size:
            hit = described
    if hit is None:
        return set()
    kind, parent, name, own = hit
    if kind == "K":
        return {name}
    if name == "Host Address" and parent in keys:
        return {keys[parent]}
    return set()


def trial(store, clean, index, offset, bit, expected, allowed):
    """(sessions lost beyond those allowed, whether a new session could be stored)."""
    damaged = bytearray(clean)
    damaged[offset] ^= 1 << bit
    (store.folder / "Brevant.dat").write_bytes(bytes(damaged))
    (store.folder / "Brevant.idx").write_bytes(index)
    lost = set()
    for reader in (True, False):
        found = store.sessions() if reader else None
        if not reader:
            listed = store.run("list")
            found = store.sessions() if listed.returncode == 0 else None
        if found is None:
            lost |= set(expected)
            continue
        lost |= {name for name, host in expected.items() if found.get(name) != host}
    lost -= allowed
    stored = store.run("set", "/Folder 3/Site new", "Host Address=new.example")
    writable = stored.returncode == 0 and (store.sessions() or {}).get("Site new") == "new.example"
    return len(lost), writable


def damage_table(drive, randoms=200, seed=None, report=print):
    rng = random.Random(seed)
    rows = []
    with tempfile.TemporaryDirectory() as home:
        store = Store(drive, home)
        build(store)
        clean = (store.folder / "Brevant.dat").read_bytes()
        index = (store.folder / "Brevant.idx").read_bytes()
        expected = store.sessions()
        assert len(expected) == FOLDERS * PER_FOLDER, len(expected)
        for label, (pos, size, _) in structural(clean):
            for where, offset in (("slot header", pos + 4), ("record", pos + size - 1 - 3)):
                lost, writable = trial(store, clean, index, offset, rng.randrange(8), expected,
                                       set())
                rows.append(("%s, %s" % (label, where), 1, lost, 0 if writable else 1))
        lost_total = unwritable = 0
        for _ in range(randoms):
            offset = rng.randrange(len(clean))
            lost, writable = trial(store, clean, index, offset, rng.randrange(8), expected,
                                   touched(clean, offset))
            if lost or not writable:
                report("  random bit at %d: %d sessions lost, writable %s" % (offset, lost, writable))
            lost_total += lost
            unwritable += 0 if writable else 1
        rows.append(("random places", randoms, lost_total, unwritable))
    return rows


def main(argv):
    randoms = 200
    if argv[:1] == ["--random"]:
        randoms = int(argv[1])
        argv = argv[2:]
    drive = pathlib.Path(argv[0]) if argv else drive_path()
    rows = damage_table(drive, randoms)
    print("| damage | trials | sessions lost beyond the records touched | not writable after |")
    print("|---|---|---|---|")
    for row in rows:
        print("| %s | %d | %d | %d |" % row)
    return 1 if any(row[2] or row[3] for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
