#!/bin/bash
# Whole-process session look-up: a session database of COUNT sessions (100 per folder, every
# value of a session saved), then ROUNDS runs of one process that opens it read-only, finds one
# session by its path and loads it, as brevcmd does for a /S endpoint. The database is built on
# /dev/shm when there is one (building is not what is timed) and copied to a folder on disk; one
# untimed run first puts the files in the page cache.
#
# Prints the median, min and max wall time of the runs in milliseconds; then the same for a few
# runs of one process that opens it for writing and saves that session (one value changed).
#
# usage: bench/session_lookup.sh [COUNT [ROUNDS]]   (default 5000 and 20)
# environment: SESSION_LOOKUP (default build/bench/session_lookup; configure with -DBREV_BENCH=ON)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
count=${1:-5000}
rounds=${2:-20}
program=${SESSION_LOOKUP:-$repo/build/bench/session_lookup}
[ -x "$program" ] || { echo "missing: $program (build with -DBREV_BENCH=ON)" >&2; exit 2; }

work=$(mktemp -d)
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/session-lookup.XXXXXX")
trap 'rm -rf "$work" "$scratch"' EXIT
export BREVANT_USER_HIVE=$work/user.reg BREVANT_MACHINE_HIVE=$work/machine.reg

"$program" build "$scratch/Brevant" "$count"
cp "$scratch"/Brevant.dat "$scratch"/Brevant.idx "$work"/
last=$((count - 1))
target="/Folder $((last / 100))/Site $last"
echo "$count sessions: $(du -ch "$work"/Brevant.* | tail -1 | cut -f1); finding \"$target\""

/usr/bin/python3 - "$program" "$work/Brevant" "$target" "$rounds" <<'PY'
import statistics, subprocess, sys, time
program, path, target, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def run(command):
    start = time.perf_counter()
    done = subprocess.run([program, command, path, target], capture_output=True)
    elapsed = (time.perf_counter() - start) * 1000
    if done.returncode != 0 or not done.stdout.startswith(target.encode()):
        sys.exit("%s failed: %r" % (command, done.stderr))
    return elapsed
def report(command, label, count):
    run(command)
    times = [run(command) for _ in range(count)]
    print("%s, %d runs: median %.1f ms (min %.1f, max %.1f)"
          % (label, count, statistics.median(times), min(times), max(times)))
report("find", "whole process", rounds)
report("save", "save one session, whole process", max(3, rounds // 4))
PY
