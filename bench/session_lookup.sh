#!/bin/bash
# Whole-process session look-up: a session database of COUNT sessions (100 per folder, every
# value of a session saved), then ROUNDS runs of one process that opens it read-only, finds one
# session by its path and loads it, as brevcmd does for a /S endpoint. The database is built on
# /dev/shm when there is one (building is not what is timed) and copied to a folder on disk; one
# untimed run first puts the files in the page cache.
#
# Prints the size of the files per session; the median, min and max wall time of the look-ups in
# milliseconds and their peak memory; the same for a few runs of one process that opens it for
# writing and saves that session (one value changed); then, after a writer that ends without
# closing (a kill after its save), a look-up while another reader holds the store (it cannot
# repair it) and three look-ups in a row: what a store left dirty costs and whether that cost is
# paid once.
#
# With SESSION_LOOKUP_BASE (the same program built from an earlier commit) the earlier program
# runs first, on a database it builds itself, then this one: before and after in one run.
#
# usage: bench/session_lookup.sh [COUNT [ROUNDS]]   (default 5000 and 20)
# environment: SESSION_LOOKUP (default build/bench/session_lookup; configure with -DBREV_BENCH=ON)
#              SESSION_LOOKUP_BASE (optional: an earlier build of it, run as "base")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
count=${1:-5000}
rounds=${2:-20}
current=${SESSION_LOOKUP:-$repo/build/bench/session_lookup}
[ -x "$current" ] || { echo "missing: $current (build with -DBREV_BENCH=ON)" >&2; exit 2; }
base=${SESSION_LOOKUP_BASE:-}
[ -z "$base" ] || [ -x "$base" ] || { echo "missing: $base" >&2; exit 2; }

bench_one() {
local label=$1 program=$2
echo "== $label: $program"
work=$(mktemp -d)
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/session-lookup.XXXXXX")
trap 'rm -rf "$work" "$scratch"' EXIT
export BREVANT_USER_HIVE=$work/user.reg BREVANT_MACHINE_HIVE=$work/machine.reg

"$program" build "$scratch/Brevant" "$count"
cp "$scratch"/Brevant.dat "$scratch"/Brevant.idx "$work"/
rm -rf "$scratch"
last=$((count - 1))
target="/Folder $((last / 100))/Site $last"
echo "$count sessions: $(du -ch "$work"/Brevant.* | tail -1 | cut -f1); finding \"$target\""

/usr/bin/python3 - "$program" "$work/Brevant" "$target" "$rounds" "$count" <<'PY'
import fcntl, os, statistics, sys, tempfile, time
program, path, target, rounds, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
def size():
    return sum(os.path.getsize(path + ext) for ext in (".dat", ".idx") if os.path.exists(path + ext))
def timed(command):
    """Wall time in ms and peak resident memory in MB of one run."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        pid = os.posix_spawn(program, [program, command, path, target], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, out.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, err.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = (time.perf_counter() - start) * 1000
        out.seek(0)
        err.seek(0)
        if status != 0 or not out.read().startswith(target.encode()):
            sys.exit("%s failed: %r" % (command, err.read()))
    return elapsed, usage.ru_maxrss / 1024
def report(command, label, n):
    timed(command)
    runs = [timed(command) for _ in range(n)]
    times = [t for t, _ in runs]
    print("%s, %d runs: median %.1f ms (min %.1f, max %.1f), peak %.0f MB"
          % (label, n, statistics.median(times), min(times), max(times), max(r for _, r in runs)))
print("bytes per session: %.0f (P.dat + P.idx)" % (size() / count))
report("find", "open+find+load, whole process", rounds)
report("save", "save one session, whole process", max(3, rounds // 4))
print("bytes per session after the saves: %.0f" % (size() / count))
timed("dirty")
# While another reader holds the store, a reader cannot repair it: it rebuilds in memory.
with open(path + ".dat", "rb") as held:
    fcntl.flock(held, fcntl.LOCK_SH)
    elapsed, rss = timed("find")
    print("open+find+load of a store left dirty while another reader holds it: %.1f ms, peak %.0f MB"
          % (elapsed, rss))
for i in range(3):
    elapsed, rss = timed("find")
    print("open+find+load of a store left dirty, run %d: %.1f ms, peak %.0f MB"
          % (i + 1, elapsed, rss))
PY
rm -rf "$work"
trap - EXIT
}

[ -z "$base" ] || bench_one base "$base"
bench_one current "$current"
