#!/usr/bin/python3
"""Drop matrix: brevcmd's transfers with a control connection closed at a random command, while an
older, shorter copy of the file already lies at the target.

Every run moves one file of random size through tests/e2e/fault_proxy.py, whose "close" fault
closes the session (control and data) instead of passing on one command: a random verb of those a
transfer sends (CWD, TYPE, PASV, SIZE, LIST, the transfer command itself), after a random number
of such commands went on unharmed, so the drop may come before the run wrote a byte or anywhere
later. The target holds an older copy (shorter, with an old time). brevcmd must log in again and
leave the new file byte for byte, or fail and leave the old copy as it was: a file joined from
two versions, or an old copy removed, is a fault.

  one server       upload, download, /QuickSync upload and /QuickSync download on vsftpd,
                   proftpd (uploads stored aside: HiddenStores), pure-ftpd and pyftpdlib
                   (RUNS per server and kind)
  server to server S2S runs between two of those, half direct, half relayed; the drop falls on
                   the source's or the target's session
  lost 150         as "one server", but the session closes as the server's start reply to the
                   transfer command arrives (fault_proxy's lose-start), on the first try or on
                   every one: the server has begun (an upload's file made or truncated)
  refused REST     upload and download on a scripted pyftpdlib that drops the session once mid-file
                   and refuses every REST as proftpd with hidden stores does (501)
  hidden dot file  /QuickSync upload of a local .env from 2020 onto vsftpd and pure-ftpd, whose
                   LIST without -a hides their newer .env; that file must stay as it was

Prints one line per run, then per group the runs, the drops that fired, how many ended
byte-identical, how many failed with the old copy intact (or, where the server had begun to store
before the loss, with the run's own copy removed and named), the faults among the rest: runs that
joined, lost or removed a file the run did not write ("mangled"), and exit-0 runs with wrong bytes
("0-wrong"), and the exit statuses. The output of
every run that did not end 0 with an identical file is kept in the folder that --logs names.

usage: bench/drop_matrix.py [-r RUNS] [-s S2S] [-e EXTRA] [--seed N] [--logs DIR]
environment: BREVCMD (default build/brevcmd; /work/base/brevcmd for a before/after),
             SESSIONDRIVE (default build/tools/sessiondrive/sessiondrive, for /QuickSync's
             stored session), BREV_PEERS (the unpacked proftpd and pure-ftpd).
Not a test: nothing here runs in CI.
"""

import argparse
import collections
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))

from cut_matrix import PureFtpd, Runner, login, sha, url  # noqa: E402
from fault_proxy import Fault, FaultProxy  # noqa: E402
from peers import Proftpd, PyFtpd, Vsftpd  # noqa: E402

OLD = 1_000_000_000  # 2001-09-09
VERBS = ("CWD", "TYPE", "PASV", "SIZE", "LIST")
KINDS = ("upload", "download", "sync-upload", "sync-download")


def hidden_stores():
    return Proftpd(anon_extra="  HiddenStores on\n")


SERVERS = {"vsftpd": Vsftpd, "proftpd-hidden": hidden_stores, "pure-ftpd": PureFtpd,
           "pyftpdlib": PyFtpd}


def drop(rng, transfer_verb):
    verb = rng.choice(VERBS + (transfer_verb,) * 2)
    return Fault(verb, "close", skip=rng.randint(0, 2))


def lost_start(rng, transfer_verb):
    return Fault(transfer_verb, "lose-start", times=rng.choice([1, -1]))


class DropRunner(Runner):
    def __init__(self, brevcmd, sessiondrive, logs):
        super().__init__(brevcmd, logs)
        self.sessiondrive = sessiondrive
        self.rows = []

    def files(self, rng):
        new = os.urandom(rng.randint(1 << 20, 3 << 20))
        return new, os.urandom(rng.randint(1, len(new) - 1))

    def sync(self, env, home, server, port, direction):
        folder = home / "conf"
        folder.mkdir(exist_ok=True)
        user, password = login(server)
        stored = subprocess.run([str(self.sessiondrive), str(folder), "set", "/Work/Site",
                                 "Host Address=127.0.0.1", f"Host Port={port}",
                                 f"User Name={user or 'anonymous'}",
                                 f"Password={password or 'guest@'}"],
                                capture_output=True, env=env, cwd=home, timeout=60)
        if stored.returncode != 0:
            raise RuntimeError("sessiondrive: " + stored.stderr.decode(errors="replace"))
        return self.brev(env, home, "/F", str(folder), "/QuickSync", "./site", "/S", "/Work/Site",
                         "/pub", direction)

    def judge(self, group, name, fired, status, target, new, old, seconds, out, stored=False):
        """stored: the server began to store (its STOR went through), so the old file may be
        gone with it; a failed run then removes what is left there, its own, and says so."""
        held = target.read_bytes() if target.exists() else None
        identical = held == new
        intact = not identical and status != 0 and held == old
        own_removed = (stored and status != 0 and held is None
                       and b"removing it from the server" in out)
        # Neither the new file nor the old one: joined, lost or removed by the run.
        mangled = not identical and held != old and not own_removed
        wrong_at_zero = status == 0 and not identical
        self.rows.append((group, fired, status, identical, intact or own_removed, mangled,
                          wrong_at_zero))
        kept = ""
        if status != 0 or not identical:
            self.logs.mkdir(parents=True, exist_ok=True)
            log = self.logs / f"{name}.log"
            log.write_bytes(out)
            kept = f"  log {log}"
        verdict = ("identical" if identical else "old intact" if intact
                   else "own copy removed" if own_removed else "FAULT")
        print(f"{name:44} drop {'fired' if fired else 'unfired':7}  status {status}  {verdict}"
              f"  {seconds:.1f} s{kept}", flush=True)

    def one_server(self, rng, server, kind, index, faulting=drop, label=""):
        name = f"{server.name}-{kind}-{label}{index:02}"
        home, env = self.environment(name, relay=False)
        new, old = self.files(rng)
        site = home / "site"
        site.mkdir()
        local = site / "f.bin"
        remote = server.pub / "f.bin"
        upload = kind.endswith("upload")
        source, target = (local, remote) if upload else (remote, local)
        source.write_bytes(new)
        target.write_bytes(old)
        remote.chmod(0o666)
        os.utime(target, (OLD, OLD))
        fault = faulting(rng, "STOR" if upload else "RETR")
        with FaultProxy(server.port) as proxy:
            proxy.faults = [fault]  # counted here, not on a copy
            if kind.startswith("sync"):
                status, out, seconds = self.sync(env, home, server, proxy.port,
                                                 kind[len("sync-"):])
            elif upload:
                status, out, seconds = self.brev(env, home, str(local),
                                                 url(proxy, server, "pub/"))
            else:
                status, out, seconds = self.brev(env, home, url(proxy, server, "pub/f.bin"),
                                                 str(site) + "/")
        out = f"{fault.action} at {fault.verb} after {fault.skip} passed\n".encode() + out
        group = f"{server.name} {kind}" + (f", {label.rstrip('-')}" if label else "")
        self.judge(group, name, fault.times <= 0, status, target, new, old, seconds, out,
                   stored=upload and fault.action == "lose-start")
        for path in (source, target):
            path.unlink(missing_ok=True)

    def server_to_server(self, rng, source, target, relay, index):
        side = rng.choice(["source", "target"])
        path = "relayed" if relay else "direct"
        name = f"s2s-{path}-{index:02}-{source.name}-to-{target.name}-{side}"
        home, env = self.environment(name, relay)
        new, old = self.files(rng)
        (source.pub / "f.bin").write_bytes(new)
        stored = target.pub / "f.bin"
        stored.write_bytes(old)
        stored.chmod(0o666)
        os.utime(stored, (OLD, OLD))
        fault = drop(rng, "STOR" if side == "target" else "RETR")
        with FaultProxy(source.port) as into, FaultProxy(target.port) as out_of:
            (out_of if side == "target" else into).faults = [fault]
            status, out, seconds = self.brev(env, home, url(into, source, "pub/f.bin"),
                                             url(out_of, target, "pub/"))
        out = f"drop at {fault.verb} after {fault.skip} passed, {side}\n".encode() + out
        self.judge(f"server to server, {path}", name, fault.times == 0, status, stored, new,
                   old, seconds, out)
        (source.pub / "f.bin").unlink(missing_ok=True)
        stored.unlink(missing_ok=True)

    def refused_rest(self, rng, kind, index):
        """A session dropped once mid-file by a server that refuses every REST."""
        name = f"refused-rest-{kind}-{index:02}"
        home, env = self.environment(name, relay=False)
        new, old = self.files(rng)
        after = rng.randint(100_000, len(new) - 1)
        with PyFtpd("rest501", env={"DROP_AFTER": str(after), "DROP_TIMES": "1"}) as server:
            local = home / "f.bin"
            remote = server.pub / "f.bin"
            upload = kind == "upload"
            source, target = (local, remote) if upload else (remote, local)
            source.write_bytes(new)
            target.write_bytes(old)
            os.utime(target, (OLD, OLD))
            args = ((str(local), server.url("pub/")) if upload
                    else (server.url("pub/f.bin"), str(home) + "/"))
            status, out, seconds = self.brev(env, home, *args)
            out = f"drop after {after} bytes, REST refused\n".encode() + out
            self.judge(f"refused REST {kind}", name, True, status, target, new, old, seconds,
                       out)

    def hidden_dot_file(self, server, index):
        """A local .env from 2020 and a newer server .env that LIST without -a does not show."""
        name = f"dotfile-{server.name}-{index:02}"
        home, env = self.environment(name, relay=False)
        site = home / "site"
        site.mkdir()
        local = site / ".env"
        local.write_bytes(os.urandom(1000))
        os.utime(local, (1_600_000_000, 1_600_000_000))
        remote = server.pub / ".env"
        newer = os.urandom(2000)
        remote.write_bytes(newer)
        remote.chmod(0o666)
        status, out, seconds = self.sync(env, home, server, server.port, "upload")
        # The run must not write over the newer file: it ends as it was, like an "old intact".
        held = remote.read_bytes() if remote.exists() else None
        kept = held == newer
        self.rows.append(("hidden dot file, /QuickSync upload", True, status, kept, False,
                          not kept, status == 0 and not kept))
        if not kept:
            self.logs.mkdir(parents=True, exist_ok=True)
            (self.logs / f"{name}.log").write_bytes(out)
        print(f"{name:44} status {status}  {'kept' if kept else 'FAULT: overwritten'}"
              f"  {seconds:.1f} s", flush=True)
        for path in (local, remote):
            path.unlink(missing_ok=True)

    def table(self):
        groups = collections.OrderedDict()
        for group, *rest in self.rows:
            groups.setdefault(group, []).append(rest)
        groups["all"] = [r[1:] for r in self.rows]
        print()
        print(f"{'group':36} {'runs':>4} {'fired':>5} {'identical':>9} {'intact/own':>10}"
              f" {'faults':>6} {'mangled':>7} {'0-wrong':>7}  exit statuses")
        for group, runs in groups.items():
            fired = sum(1 for r in runs if r[0])
            same = sum(1 for r in runs if r[2])
            intact = sum(1 for r in runs if r[3])
            mangled = sum(1 for r in runs if r[4])
            wrong = sum(1 for r in runs if r[5])
            statuses = collections.Counter(str(r[1]) for r in runs)
            shown = ", ".join(f"{s}: {n}" for s, n in sorted(statuses.items()))
            print(f"{group:36} {len(runs):4} {fired:5} {same:9} {intact:10}"
                  f" {len(runs) - same - intact:6} {mangled:7} {wrong:7}  {shown}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-r", "--runs", type=int, default=4,
                        help="runs per server and kind (default 4: 64 runs)")
    parser.add_argument("-s", "--s2s", type=int, default=8,
                        help="server-to-server runs, half direct, half relayed (default 8)")
    parser.add_argument("-e", "--extra", type=int, default=2,
                        help="runs per server and kind with a lost 150, per kind with a refused"
                        " REST, and per server with a hidden dot file (default 2)")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--logs", type=pathlib.Path, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    brevcmd = pathlib.Path(os.environ.get("BREVCMD", REPO / "build" / "brevcmd"))
    sessiondrive = pathlib.Path(os.environ.get(
        "SESSIONDRIVE", REPO / "build" / "tools" / "sessiondrive" / "sessiondrive"))
    for program in (brevcmd, sessiondrive):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing: {program} (build it, or set BREVCMD / SESSIONDRIVE)")
    logs = options.logs or pathlib.Path(tempfile.mkdtemp(prefix="brev-drop-logs-", dir="/tmp"))
    runner = DropRunner(brevcmd, sessiondrive, logs)
    print(f"brevcmd {brevcmd}, seed {seed}")
    servers = {}
    try:
        for name, kind in SERVERS.items():
            servers[name] = kind()
            servers[name].start()
            servers[name].name = name
        for name, server in servers.items():
            for kind in KINDS:
                for index in range(options.runs):
                    runner.one_server(rng, server, kind, index)
        for name, server in servers.items():
            for kind in ("upload", "download"):
                for index in range(options.extra):
                    runner.one_server(rng, server, kind, index, lost_start, "lost150-")
        for kind in ("upload", "download"):
            for index in range(options.extra):
                runner.refused_rest(rng, kind, index)
        for name in ("vsftpd", "pure-ftpd"):
            for index in range(options.extra):
                runner.hidden_dot_file(servers[name], index)
        # Two servers of each kind, so that a pair may be of one kind.
        names = [n for n in SERVERS if n != "pyftpdlib"]  # it cannot exchange data directly
        for name in names:
            servers[name + "-2"] = SERVERS[name]()
            servers[name + "-2"].start()
            servers[name + "-2"].name = name
        for index in range(options.s2s):
            first, second = rng.choice(names), rng.choice(names)
            source = servers[first]
            target = servers[second + "-2"] if first == second else servers[second]
            runner.server_to_server(rng, source, target, relay=index % 2 == 1, index=index)
    finally:
        for server in servers.values():
            try:
                server.stop()
            except Exception:  # a server that never started
                pass
        shutil.rmtree(runner.work, ignore_errors=True)
    runner.table()
    print(f"\nseed {seed}; logs of the runs that did not end 0 with an identical file: {logs}")


if __name__ == "__main__":
    main()
