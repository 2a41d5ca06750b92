#!/bin/bash
# Whole-process benchmark of a tree copied between two servers: FILES files of 64 KiB in 5 folders,
# from one private vsftpd to another (both on 127.0.0.1, anonymous, everything on tmpfs), into an
# empty folder. After each copy whose source's size is known brevcmd asks the target the size it
# stored, so this measures what that check costs. Two benchmarks:
#   direct   the servers exchange the data between themselves (the default)
#   relayed  the data passes through brevcmd ("Disable Server To Server Transfers" set)
# Contenders: brevcmd, and base (an earlier brevcmd binary, BREVCMD_BASE) on the same settings.
# Each benchmark runs every contender once untimed (warm-up; the copy is then compared with the
# source byte for byte), then ROUNDS rounds with the order rotated each round. Before every run the
# target folder is emptied; after it, the target's file count and bytes must be the tree's.
#
# Prints each run, then per contender the median time with its min-max, the median CPU seconds
# (user + system) and the peak memory, and brevcmd's time ratio to base round by round, and its
# CPU ratio.
#
# usage: bench/server_to_server.sh [-q] [-r ROUNDS] [-f FILES] [BENCHMARK ...]
#   -q  quick smoke run: -r 1 -f 50 (options after -q override it)
#   -r  timed rounds (default 5)
#   -f  files in the tree (default 200)
#   BENCHMARK  direct or relayed (default: both)
# environment: BREVCMD (default build/brevcmd), BENCH_TMPFS (default /dev/shm),
#              BENCH_MISSING_STATUS (exit status when a program is missing, default 2),
#              BREVCMD_BASE (an earlier brevcmd binary, run as contender "base").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

rounds=5
files=200
while getopts 'qr:f:' opt; do
    case "$opt" in
        q) rounds=1 files=50 ;;
        r) rounds=$OPTARG ;;
        f) files=$OPTARG ;;
        *) sed -n '/^# usage:/,/^# environment/p' "$0" >&2; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
benchmarks=("${@:-direct relayed}")
read -r -a benchmarks <<<"${benchmarks[*]}"
for b in "${benchmarks[@]}"; do
    case "$b" in
        direct | relayed) ;;
        *) echo "unknown benchmark: $b" >&2; exit 1 ;;
    esac
done
for n in "$rounds" "$files"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "not a positive number: $n" >&2; exit 1; }
done
folders=5
file_size=65536
brevcmd=${BREVCMD:-$repo/build/brevcmd}

bench_require vsftpd python3 /usr/bin/time
[ -x "$brevcmd" ] || { echo "missing: $brevcmd (build brevcmd)" >&2; exit "${BENCH_MISSING_STATUS:-2}"; }
names=(brevcmd)
if [ -n "${BREVCMD_BASE:-}" ]; then
    [ -x "$BREVCMD_BASE" ] || { echo "missing: $BREVCMD_BASE" >&2; exit 1; }
    names+=(base)
fi

bench_init "${BENCH_TMPFS:-/dev/shm}"
src=$work/src  # the source server's root: tree/
dst=$work/dst  # the target server's root (not writable): up/ takes the copies
mkdir -p "$src" "$dst/up" "$work/home"
chmod 777 "$dst/up"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache BREVANT_USER_HIVE=$work/home/user.reg \
    BREVANT_MACHINE_HIVE=$work/home/machine.reg

bench_make_tree "$src/tree" "$files" "$folders" "$file_size"
chmod -R a+rX "$src"
bench_start_vsftpd "$src"
src_url=ftp://127.0.0.1:$bench_port/tree/
bench_start_vsftpd "$dst" -owrite_enable=YES -oanon_upload_enable=YES \
    -oanon_mkdir_write_enable=YES -oanon_other_write_enable=YES -oanon_umask=022
dst_url=ftp://127.0.0.1:$bench_port/up/

brev_opts=(/Q /NoPrompt /RetryCount 0 /DefaultType binary /Overwrite always)
want="$files $((files * file_size))"

# brevcmd writes its hive back after each run, so every run starts from a fresh one.
copy_prepare() {
    local disable=$1
    printf '%s\n' 'BREVANT REGISTRY HIVE 1' '' \
        '[HKEY_CURRENT_USER\Software\Zandrell\Brevant\Global]' \
        '"Data Connection Type"=dword:00000002' \
        "\"Disable Server To Server Transfers\"=dword:0000000$disable" >"$BREVANT_USER_HIVE"
    find "$dst/up" -mindepth 1 -delete
}
copy_command() {
    case "$1" in
        brevcmd) cmd=("$brevcmd" "${brev_opts[@]}" "$src_url" "$dst_url") ;;
        base) cmd=("$BREVCMD_BASE" "${brev_opts[@]}" "$src_url" "$dst_url") ;;
    esac
}
copy_check() {
    local got
    got=$(find "$dst/up" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
    [ "$got" = "$want" ] || { echo "target tree: got $got (files, bytes), want $want" >&2; return 1; }
}
copy_verify() { diff -rq "$src/tree" "$dst/up/tree" >&2; }

direct_prepare() { copy_prepare 0; }
relayed_prepare() { copy_prepare 1; }
direct_command() { copy_command "$1"; }
relayed_command() { copy_command "$1"; }
direct_check() { copy_check; }
relayed_check() { copy_check; }
direct_verify() { copy_verify; }
relayed_verify() { copy_verify; }

results=$work/results.txt
: >"$results"
for b in "${benchmarks[@]}"; do
    bench_rounds "$b" "$rounds" "$results" 0 "${names[@]}"
done

echo
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
    "tree $files x $file_size bytes in $folders folders, copied between two servers into an empty folder"
for b in "${benchmarks[@]}"; do
    bench_summary "$results" "$b" 0 brevcmd "${names[@]}"
done
