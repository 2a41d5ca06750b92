#!/usr/bin/python3
"""Random-cut matrix: brevcmd's transfers with their sessions lost at random bytes.

Every run moves one file of random size through tests/e2e/fault_proxy.py, whose "kill" fault
closes a session's control and data connections once a chosen number of data bytes has passed:
a server process that dies mid-file. Each run plans one to three cuts at random bytes of what
is still to move; half of them (marked "d") reset the data connection first and close the
control connection only at brevcmd's next command on it, so that brevcmd learns of the loss from
the data (or, in a direct exchange, from the other server's refusal) before the disconnect.
brevcmd must make the connections again, resume, and leave a byte-identical file (status 0).

  one server       download and upload on vsftpd, proftpd and pure-ftpd (RUNS per server and
                   direction)
  server to server S2S runs between two of those servers, half with the servers exchanging the
                   data directly (the target listens; its proxy carries the data), half relayed
                   through brevcmd (both proxies carry it); the cut falls on the source's or the
                   target's session. A direct exchange's source cut kills the source's sessions
                   when the target's data reaches the byte.

Prints one line per run, then per group the runs, the cuts that fired (of those planned), the
exit statuses and how many results were byte-identical. The output of every run that did not end
0 with an identical file is kept in the folder that --logs names (default: a temporary folder,
named at the end).

usage: bench/cut_matrix.py [-r RUNS] [-s S2S] [--min-mib N] [--max-mib N] [--seed N] [--logs DIR]
environment: BREVCMD (default build/brevcmd; e.g. /work/base-bin/brevcmd for a before/after),
             BREV_PEERS (the unpacked proftpd and pure-ftpd, as scripts/peers makes them).
Not a test: nothing here runs in CI.
"""

import argparse
import collections
import hashlib
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from fault_proxy import Fault, FaultProxy  # noqa: E402
from peers import PEERS, Proftpd, Server, Vsftpd, _public_dir, free_port, wait_ready  # noqa: E402

GLOBAL = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\Global]\n"
CUTS_PER_RUN = (1, 3)
RUN_TIMEOUT = 180


class PureFtpd(Server):
    """pure-ftpd with one virtual user (vuser/vpass) at home in `home`, uploads into home/pub."""

    name = "pure-ftpd"

    def start(self):
        self.root = _public_dir("brev-pure-")
        self.anon = self.root / "vhome"
        self.pub = self.anon / "pub"
        self.pub.mkdir(parents=True)
        for folder in (self.anon, self.pub):
            os.chown(folder, 65534, 65534)
        pure_pw = str(PEERS / "pure-root/usr/bin/pure-pw")
        passwd, pdb = self.root / "pureftpd.passwd", self.root / "pureftpd.pdb"
        subprocess.run([pure_pw, "useradd", "vuser", "-u", "nobody", "-g", "nogroup", "-d",
                        str(self.anon), "-f", str(passwd)], input=b"vpass\nvpass\n", check=True,
                       capture_output=True)
        # pure-pw's own hash costs seconds of CPU per login, more than a reconnect may wait
        # under load: a SHA-512 crypt hash instead.
        fast = subprocess.run(["openssl", "passwd", "-6", "vpass"], check=True,
                              capture_output=True).stdout.decode().strip()
        fields = passwd.read_text().split(":")
        fields[1] = fast
        passwd.write_text(":".join(fields))
        subprocess.run([pure_pw, "mkdb", str(pdb), "-f", str(passwd)], check=True,
                       capture_output=True)
        self.port = free_port()
        logfile = open(self.root / "stdout.log", "w+")
        self.proc = subprocess.Popen(
            [str(PEERS / "pure-root/usr/sbin/pure-ftpd"), "-S", f"127.0.0.1,{self.port}", "-4",
             "-H", "-E", "-c", "50", "-C", "50", "-l", f"puredb:{self.root}/pureftpd.pdb", "-w",
             "-W"], stdin=subprocess.DEVNULL, stdout=logfile, stderr=logfile)
        wait_ready(self.port, self.proc)


SERVERS = {"vsftpd": Vsftpd, "proftpd": Proftpd, "pure-ftpd": PureFtpd}


def login(server):
    return ("vuser", "vpass") if isinstance(server, PureFtpd) else (None, None)


def url(proxy, server, path):
    user, password = login(server)
    return proxy.url(path, user=user, password=password)


def sha(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Cut:
    """Where a session dies: after this many data bytes, its data connection first or not."""

    def __init__(self, after, data_first):
        self.after = after
        self.data_first = data_first

    def __repr__(self):
        return f"{self.after}{'d' if self.data_first else ''}"

    def fault(self, verb, elsewhere=None):
        return Fault(verb, "kill", after=self.after, data_first=self.data_first,
                     elsewhere=elsewhere)


def plan_cuts(rng, size):
    """The cuts of a run, each inside what the transfer after the last cut still moves."""
    left, cuts = size, []
    for _ in range(rng.randint(*CUTS_PER_RUN)):
        if left < 2:
            break
        after = rng.randint(1, left - 1)
        cuts.append(Cut(after, rng.random() < 0.5))
        left -= after
    return cuts


class Runner:
    def __init__(self, brevcmd, logs):
        self.brevcmd = brevcmd
        self.logs = logs
        self.records = []
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="brev-cut-matrix-", dir="/tmp"))

    def environment(self, name, relay):
        home = self.work / name
        (home / "hives").mkdir(parents=True)
        (home / "tmp").mkdir()
        (home / "hives" / "user.reg").write_text(
            "BREVANT REGISTRY HIVE 1\n\n" + GLOBAL + '"Data Connection Type"=dword:00000002\n'
            '"Timeout"=dword:0000000a\n'
            f'"Disable Server To Server Transfers"=dword:{int(relay):08x}\n')
        return home, {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / "config"), "XDG_DATA_HOME": str(home / "data"),
            "XDG_CACHE_HOME": str(home / "cache"), "TMPDIR": str(home / "tmp"),
            "BREVANT_USER_HIVE": str(home / "hives" / "user.reg"),
            "BREVANT_MACHINE_HIVE": str(home / "hives" / "machine.reg"), "LANG": "C.UTF-8"}

    def brev(self, env, home, *args):
        started = time.monotonic()
        try:
            done = subprocess.run([str(self.brevcmd), "/RetryCount", "5", "/RetryDelay", "0",
                                   "/NoPrompt", "/DefaultType", "binary", *args],
                                  capture_output=True, cwd=home, env=env, timeout=RUN_TIMEOUT)
            status, out = done.returncode, done.stdout + done.stderr
        except subprocess.TimeoutExpired as hung:
            status = "hung"
            out = (hung.stdout or b"") + (hung.stderr or b"")
        return status, out, time.monotonic() - started

    def record(self, group, name, cuts, fired, status, identical, seconds, out):
        self.records.append((group, cuts, fired, status, identical))
        kept = ""
        if status != 0 or not identical:
            self.logs.mkdir(parents=True, exist_ok=True)
            log = self.logs / f"{name}.log"
            log.write_bytes(out)
            kept = f"  log {log}"
        print(f"{name:34} cuts {fired}/{len(cuts)} at {cuts}  status {status}"
              f"  {'identical' if identical else 'DIFFERS'}  {seconds:.1f} s{kept}", flush=True)

    def one_server(self, rng, server, direction, index, mib):
        size = rng.randint(mib[0] << 20, mib[1] << 20)
        cuts = plan_cuts(rng, size)
        name = f"{server.name}-{direction}-{index:02}"
        home, env = self.environment(name, relay=False)
        file_name = f"{name}.bin"
        local = home / file_name
        verb = "RETR" if direction == "download" else "STOR"
        faults = [cut.fault(verb) for cut in cuts]
        if direction == "download":
            remote = server.anon / file_name
            remote.write_bytes(os.urandom(size))
            source, target = remote, local
        else:
            local.write_bytes(os.urandom(size))
            source, target = local, server.pub / file_name
        with FaultProxy(server.port, *faults) as proxy:
            args = ((url(proxy, server, file_name), str(home) + "/") if direction == "download"
                    else (str(local), url(proxy, server, "pub/")))
            status, out, seconds = self.brev(env, home, *args)
        fired = sum(1 for f in proxy.faults if f.times == 0)
        identical = target.exists() and sha(target) == sha(source)
        self.record(f"{server.name} {direction}", name, cuts, fired, status, identical, seconds,
                    out)
        for path in (source, target):
            path.unlink(missing_ok=True)

    def server_to_server(self, rng, source, target, relay, index, mib):
        size = rng.randint(mib[0] << 20, mib[1] << 20)
        cuts = plan_cuts(rng, size)
        side = rng.choice(["source", "target"])
        path = "relayed" if relay else "direct"
        name = f"s2s-{path}-{index:02}-{source.name}-to-{target.name}-{side}"
        home, env = self.environment(name, relay)
        file_name = f"{name}.bin"
        (source.anon / file_name).write_bytes(os.urandom(size))
        with FaultProxy(source.port) as into, FaultProxy(target.port) as out_of:
            if relay and side == "source":
                into.faults = [cut.fault("RETR") for cut in cuts]
            elif relay or side == "target":
                out_of.faults = [cut.fault("STOR") for cut in cuts]
            else:
                # The source's data goes straight to the target's proxy, which kills the source's
                # sessions at the byte (no data first: the source's data does not pass its own).
                for cut in cuts:
                    cut.data_first = False
                out_of.faults = [cut.fault("STOR", elsewhere=into) for cut in cuts]
            status, out, seconds = self.brev(env, home, url(into, source, file_name),
                                             url(out_of, target, "pub/"))
        fired = sum(1 for f in into.faults + out_of.faults if f.times == 0)
        stored = target.pub / file_name
        identical = stored.exists() and sha(stored) == sha(source.anon / file_name)
        self.record(f"server to server, {path}", name, cuts, fired, status, identical, seconds,
                    out)
        (source.anon / file_name).unlink(missing_ok=True)
        stored.unlink(missing_ok=True)

    def summary(self):
        groups = collections.OrderedDict()
        for group, cuts, fired, status, identical in self.records:
            groups.setdefault(group, []).append((cuts, fired, status, identical))
        groups["all"] = [r[1:] for r in self.records]
        print()
        print(f"{'group':28} {'runs':>4}  {'cuts fired/planned':>18}  {'identical':>9}"
              "  exit statuses")
        for group, runs in groups.items():
            planned = sum(len(c) for c, _, _, _ in runs)
            fired = sum(f for _, f, _, _ in runs)
            same = sum(1 for _, _, _, i in runs if i)
            statuses = collections.Counter(str(s) for _, _, s, _ in runs)
            shown = ", ".join(f"{s}: {n}" for s, n in sorted(statuses.items()))
            print(f"{group:28} {len(runs):4}  {fired:>8}/{planned:<9}  {same:9}  {shown}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-r", "--runs", type=int, default=7,
                        help="runs per server and direction (default 7: 42 runs)")
    parser.add_argument("-s", "--s2s", type=int, default=20,
                        help="server-to-server runs, half direct, half relayed (default 20)")
    parser.add_argument("--min-mib", type=int, default=4)
    parser.add_argument("--max-mib", type=int, default=8)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--logs", type=pathlib.Path, default=None)
    options = parser.parse_args()
    if options.min_mib < 1 or options.max_mib < options.min_mib:
        parser.error("sizes: 1 <= --min-mib <= --max-mib")
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    brevcmd = pathlib.Path(os.environ.get("BREVCMD", REPO / "build" / "brevcmd"))
    if not os.access(brevcmd, os.X_OK):
        sys.exit(f"missing: {brevcmd} (build brevcmd, or set BREVCMD)")
    logs = options.logs or pathlib.Path(tempfile.mkdtemp(prefix="brev-cut-logs-", dir="/tmp"))
    runner = Runner(brevcmd, logs)
    mib = (options.min_mib, options.max_mib)
    print(f"brevcmd {brevcmd}, seed {seed}")
    servers = {}
    try:
        for name, kind in SERVERS.items():
            servers[name] = kind()
            servers[name].start()
        for name, server in servers.items():
            for direction in ("download", "upload"):
                for index in range(options.runs):
                    runner.one_server(rng, server, direction, index, mib)
        # Two servers of each kind, so that a pair may be of one kind.
        partners = {name: kind() for name, kind in SERVERS.items()}
        for partner in partners.values():
            partner.start()
        servers.update({name + "-2": partner for name, partner in partners.items()})
        names = list(SERVERS)
        for index in range(options.s2s):
            first, second = rng.choice(names), rng.choice(names)
            source = servers[first]
            target = servers[second + "-2"] if first == second else servers[second]
            runner.server_to_server(rng, source, target, relay=index % 2 == 1, index=index,
                                    mib=mib)
    finally:
        for server in servers.values():
            try:
                server.stop()
            except Exception:  # a server that never started
                pass
        shutil.rmtree(runner.work, ignore_errors=True)
    runner.summary()
    print(f"\nseed {seed}; logs of the runs that did not end 0 with an identical file: {logs}")


if __name__ == "__main__":
    main()
