#!/bin/bash
# Whole-process benchmark of a synchronisation that uploads a whole tree: FILES files of 4 KiB in
# 20 folders, new on the local side, into an empty folder of a private vsftpd (127.0.0.1,
# anonymous, everything on tmpfs). A synchronize asks every uploaded file's stored size, so this
# measures what that check costs. Contenders:
#   brevcmd  /QuickSync LOCAL /S "/Site" /up upload, with a stored session made by sessiondrive
#   plain    the same tree as a command-line upload (no stored-size check), for scale
#   base     an earlier brevcmd binary (BREVCMD_BASE), on the same session and tree
# Before every run the server's folder is emptied; after it, the server's file count and bytes must
# be the tree's.
#
# Prints each run, then per contender the median time with its min-max, the median CPU seconds and
# the peak memory, and brevcmd's time ratio to each other contender round by round.
#
# usage: bench/sync_upload.sh [-q] [-r ROUNDS] [-f FILES]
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

bench_require vsftpd python3 /usr/bin/time
for tool in "$brevcmd" "$sessiondrive"; do
    [ -x "$tool" ] || { echo "missing: $tool (build brevcmd)" >&2; exit "${BENCH_MISSING_STATUS:-2}"; }
done
names=(brevcmd plain)
if [ -n "${BREVCMD_BASE:-}" ]; then
    [ -x "$BREVCMD_BASE" ] || { echo "missing: $BREVCMD_BASE" >&2; exit 1; }
    names+=(base)
fi

bench_init "${BENCH_TMPFS:-/dev/shm}"
srv=$work/srv      # the server's root (not writable): up/ takes the uploads
local=$work/local  # the tree to upload
mkdir -p "$srv/up" "$local" "$work/home/conf"
chmod 777 "$srv/up"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache BREVANT_USER_HIVE=$work/home/user.reg \
    BREVANT_MACHINE_HIVE=$work/home/machine.reg

bench_make_tree "$local" "$files" "$folders" "$file_size"
bench_start_vsftpd "$srv" -owrite_enable=YES -oanon_upload_enable=YES \
    -oanon_mkdir_write_enable=YES -oanon_other_write_enable=YES -oanon_umask=022

"$sessiondrive" "$work/home/conf" set "/Site" "Host Address=127.0.0.1" "Host Port=$bench_port" \
    "User Name=anonymous" "Password=bench@" >/dev/null
brev=("$brevcmd" /F "$work/home/conf" /NoPrompt /RetryCount 0)
want="$files $((files * file_size))"

upload_prepare() {
    find "$srv/up" -mindepth 1 -delete
}
upload_command() {
    case "$1" in
        brevcmd) cmd=("${brev[@]}" /QuickSync "$local" /S "/Site" /up upload) ;;
        base) cmd=("$BREVCMD_BASE" "${brev[@]:1}" /QuickSync "$local" /S "/Site" /up upload) ;;
        plain) cmd=("${brev[@]}" "$local/." "ftp://anonymous@127.0.0.1:$bench_port/up/") ;;
    esac
}
upload_check() {
    local got
    got=$(find "$srv/up" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
    [ "$got" = "$want" ] || { echo "server tree: got $got (files, bytes), want $want" >&2; return 1; }
}

results=$work/results.txt
: >"$results"
(cd "$work" && bench_rounds upload "$rounds" "$results" 0 "${names[@]}")

echo
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
    "tree $files x $file_size bytes in $folders folders, uploaded into an empty folder"
bench_summary "$results" upload 0 brevcmd "${names[@]}"
