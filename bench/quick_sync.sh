#!/bin/bash
# Whole-process benchmark of a synchronisation that finds nothing to do: a tree of FILES files of
# 4 KiB in 20 folders on a private vsftpd (127.0.0.1, anonymous, everything on tmpfs) and a local
# copy already in step. Contenders:
#   brevcmd  /QuickSync LOCAL /S "/Site" /tree download, with a stored session made by sessiondrive
#   lftp     mirror --dry-run tree LOCAL
#   rclone   sync --dry-run (only when installed)
#   base     an earlier brevcmd binary (BREVCMD_BASE), on the same session and local copy
# The local copy is made once by brevcmd itself; before any timing a second brevcmd run must say
# "Nothing to transfer" and lftp's dry run must list no transfer. Every timed run is checked the
# same way, and the local tree's file count and bytes must stay unchanged.
#
# Prints each run, then per contender the median time with its min-max, the median CPU seconds and
# the peak memory, and brevcmd's time ratio to each other contender round by round.
#
# usage: bench/quick_sync.sh [-q] [-r ROUNDS] [-f FILES]
#   -q  quick smoke run: -r 1 -f 200 (options after -q override it)
#   -r  timed rounds (default 5)
#   -f  files in the tree (default 2000)
# environment: BREVCMD (default build/brevcmd), SESSIONDRIVE (default
#              build/tools/sessiondrive/sessiondrive), BENCH_TMPFS (default /dev/shm),
#              BENCH_MISSING_STATUS (exit status when a program is missing, default 2),
#              BREVCMD_BASE (an earlier brevcmd binary, run as contender "base").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

rounds=5
files=2000
while getopts 'qr:f:' opt; do
    case "$opt" in
        q) rounds=1 files=200 ;;
        r) rounds=$OPTARG ;;
        f) files=$OPTARG ;;
        *) sed -n '/^# usage:/,/^# environment/p' "$0" >&2; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
for n in "$rounds" "$files"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "not a positive number: $n" >&2; exit 1; }
done
folders=20
file_size=4096
brevcmd=${BREVCMD:-$repo/build/brevcmd}
sessiondrive=${SESSIONDRIVE:-$repo/build/tools/sessiondrive/sessiondrive}

bench_require vsftpd lftp python3 /usr/bin/time
for tool in "$brevcmd" "$sessiondrive"; do
    [ -x "$tool" ] || { echo "missing: $tool (build brevcmd)" >&2; exit "${BENCH_MISSING_STATUS:-2}"; }
done
names=(brevcmd lftp)
! command -v rclone >/dev/null || names+=(rclone)
if [ -n "${BREVCMD_BASE:-}" ]; then
    [ -x "$BREVCMD_BASE" ] || { echo "missing: $BREVCMD_BASE" >&2; exit 1; }
    names+=(base)
fi

bench_init "${BENCH_TMPFS:-/dev/shm}"
srv=$work/srv      # the server's root: tree/
local=$work/local  # the local copy
mkdir -p "$srv" "$local" "$work/home/conf"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache BREVANT_USER_HIVE=$work/home/user.reg \
    BREVANT_MACHINE_HIVE=$work/home/machine.reg

# Days old and on a whole minute: a listing's minute and MDTM's seconds then give one time, and
# the copy brevcmd makes from the listing carries the time lftp reads with MDTM.
bench_make_tree "$srv/tree" "$files" "$folders" "$file_size" $((($(date +%s) - 3 * 86400) / 60 * 60))
chmod -R a+rX "$srv"
bench_start_vsftpd "$srv"

"$sessiondrive" "$work/home/conf" set "/Site" "Host Address=127.0.0.1" "Host Port=$bench_port" \
    "User Name=anonymous" "Password=bench@" >/dev/null
brev=("$brevcmd" /F "$work/home/conf" /NoPrompt /RetryCount 0)
lftp_open="set cmd:fail-exit yes; set ftp:ssl-allow no; set net:max-retries 1;
    set net:connection-limit 1; open -u anonymous,bench -p $bench_port 127.0.0.1"

# The first run copies the whole tree; from then on both sides are in step.
(cd "$work" && "${brev[@]}" /QuickSync "$local" /S "/Site" /tree download >"$work/first.txt" 2>&1) || {
    echo "the first brevcmd run failed:" >&2; cat "$work/first.txt" >&2; exit 1; }
want="$files $((files * file_size))"

sync_command() {
    case "$1" in
        brevcmd) cmd=("${brev[@]}" /QuickSync "$local" /S "/Site" /tree download) ;;
        base) cmd=("$BREVCMD_BASE" "${brev[@]:1}" /QuickSync "$local" /S "/Site" /tree download) ;;
        lftp) cmd=(lftp -c "$lftp_open; mirror --dry-run tree '$local'") ;;
        rclone) cmd=(rclone sync --dry-run --ftp-host 127.0.0.1 --ftp-port "$bench_port"
            --ftp-user anonymous --ftp-pass "$(rclone obscure bench)" :ftp:tree "$local") ;;
    esac
}
sync_check() {
    local got
    got=$(find "$local" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
    [ "$got" = "$want" ] || { echo "local tree: got $got (files, bytes), want $want" >&2; return 1; }
    case "$1" in
        brevcmd | base) grep -q "Nothing to transfer" "$work/out.txt" "$work/err.txt" ;;
        # A dry run prints one command per transfer it would make.
        lftp) ! grep -Eq '^(get|mkdir|rm)' "$work/out.txt" ;;
        rclone) ! grep -q 'Skipped copy' "$work/err.txt" ;;
    esac
}

results=$work/results.txt
: >"$results"
(cd "$work" && bench_rounds sync "$rounds" "$results" 0 "${names[@]}")

echo
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
    "tree $files x $file_size bytes in $folders folders, nothing to transfer"
bench_summary "$results" sync 0 brevcmd "${names[@]}"
