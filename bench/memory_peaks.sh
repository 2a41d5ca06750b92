#!/bin/bash
# Peak memory of whole runs against a server that lists without end (the scripted pyftpdlib peer
# of the end-to-end tests): a tree whose every folder lists 50,000 folders (downloaded, deleted,
# copied to a second server) and a listing whose lines never stop (a folder's, read into the
# walk, and a file's own one-item listing). Each scenario runs once per contender under GNU time
# (-v), with /Log, and is stopped after LIMIT seconds when it has not ended by then.
#
# Prints per scenario and contender: the peak RSS, the exit status (or "killed" at the limit),
# the wall-clock seconds and the size of the log.
#
# usage: bench/memory_peaks.sh
# environment: BREVCMD (default build/brevcmd), BREVCMD_BASE (a second binary to compare, e.g.
#              the one before a change; left out when unset), LIMIT (default 60 seconds),
#              SCENARIOS (default "wide-download wide-delete wide-s2s endless-folder endless-file").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
limit=${LIMIT:-60}
read -r -a scenarios <<<"${SCENARIOS:-wide-download wide-delete wide-s2s endless-folder endless-file}"
declare -A binaries=([after]=${BREVCMD:-$repo/build/brevcmd})
contenders=(after)
if [ -n "${BREVCMD_BASE:-}" ]; then
    binaries[before]=$BREVCMD_BASE
    contenders=(before after)
fi
peer=$repo/tests/e2e/pyftpd_peer.py

bench_require /usr/bin/time /usr/bin/python3 timeout
for name in "${contenders[@]}"; do
    [ -x "${binaries[$name]}" ] || { echo "missing: ${binaries[$name]}" >&2; exit 2; }
done
bench_init /tmp

# Starts the peer in MODE with its root under $work/MODE-N; sets $peer_port and $peer_root.
start_peer() {
    local mode=$1 line
    peer_root=$(mktemp -d "$work/$mode-XXXXXX")
    chmod 755 "$peer_root"
    mkdir -p "$peer_root/anon/pub/wide" "$peer_root/user"
    printf x >"$peer_root/anon/pub/f.bin"
    /usr/bin/python3 "$peer" "$peer_root" "$mode" >"$peer_root/ready" 2>/dev/null &
    bench_pids+=("$!")
    for _ in $(seq 500); do
        line=$(head -n 1 "$peer_root/ready")
        [ -n "$line" ] && break
        sleep 0.02
    done
    [ -n "$line" ] || { echo "the $mode peer did not start" >&2; exit 2; }
    peer_port=${line#READY }
}

run_one() {
    local scenario=$1 name=$2 binary=${binaries[$2]} home status
    home=$(mktemp -d "$work/home-XXXXXX")
    mkdir -p "$home/work"
    local source target args=() first=${#bench_pids[@]}
    case $scenario in
        wide-download) start_peer widetree; args=("ftp://127.0.0.1:$peer_port/pub/wide" "$home/work/") ;;
        wide-delete) start_peer widetree; args=(/Delete "ftp://127.0.0.1:$peer_port/pub/wide") ;;
        wide-s2s)
            start_peer plain; target=$peer_port
            start_peer widetree; source=$peer_port
            args=("ftp://127.0.0.1:$source/pub/wide" "ftp://127.0.0.1:$target/pub/") ;;
        endless-folder) start_peer endless; args=("ftp://127.0.0.1:$peer_port/pub/" "$home/work/") ;;
        endless-file) start_peer endless; args=("ftp://127.0.0.1:$peer_port/pub/f.bin" "$home/work/") ;;
        *) echo "unknown scenario: $scenario" >&2; exit 2 ;;
    esac
    status=0
    (cd "$home/work" && HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        XDG_STATE_HOME=$home/state BREVANT_USER_HIVE=$home/user.reg \
        BREVANT_MACHINE_HIVE=$home/machine.reg \
        /usr/bin/time -v -o "$home/time.txt" timeout --foreground -s KILL "$limit" \
        "$binary" /RetryCount 0 /NoPrompt /Log "$home/run.log" "${args[@]}" \
        >/dev/null 2>&1) || status=$?
    local peak seconds shown logsize pid
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$home/time.txt" 2>/dev/null)
    seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$home/time.txt" 2>/dev/null)
    shown=$status
    [ "$status" -eq 137 ] && shown="killed at ${limit}s"
    logsize=$(stat -c %s "$home/run.log" 2>/dev/null || echo 0)
    # This run's peers go now, so that the next run has the machine to itself.
    for pid in "${bench_pids[@]:$first}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    printf '%-15s %-7s peak %8s KiB  status %-16s %10s  log %s bytes\n' "$scenario" "$name" \
        "$peak" "$shown" "$seconds" "$logsize"
}

for scenario in "${scenarios[@]}"; do
    for name in "${contenders[@]}"; do
        run_one "$scenario" "$name"
    done
done
