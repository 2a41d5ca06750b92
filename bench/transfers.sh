#!/bin/bash
# Whole-process transfer benchmarks of brevcmd side by side with other clients, all against one
# private vsftpd on 127.0.0.1 (anonymous) and with every file on tmpfs, so no disk takes part:
#   download  one file of SIZE MiB to a file: brevcmd, curl, lftp get
#   upload    the same file to the server: brevcmd, curl -T
#   tree      FILES files of 4 KiB spread over 20 folders, downloaded recursively over one
#             connection: brevcmd (folder URL), wget -m, lftp mirror
# Each benchmark runs every contender once untimed (warm-up; its output is then compared with
# the source byte for byte), then ROUNDS rounds with the order rotated each round. Every run's
# byte count (the tree: file count and total bytes) is checked.
#
# Prints each run, then per contender the median throughput (the tree: time) with its min-max,
# the median CPU seconds (user + system) and the peak memory, and brevcmd's throughput (time)
# ratio to each other contender taken round by round, and its CPU ratio.
#
# usage: bench/transfers.sh [-q] [-s SIZE_MIB] [-r ROUNDS] [-f FILES] [-c NAMES] [BENCHMARK ...]
#   -q  quick smoke run: -s 64 -r 1 -f 200 (options after -q override it)
#   -c  only these contenders, blank-separated (e.g. "brevcmd base wget"), where a benchmark has
#       them; brevcmd always runs, as every ratio is taken to it
#   -s  size of the downloaded and uploaded file in MiB (default 1024)
#   -r  timed rounds (default 5)
#   -f  files in the tree (default 2000)
#   BENCHMARK  download, upload or tree (default: all three)
# environment: BREVCMD (default build/brevcmd), BENCH_TMPFS (default /dev/shm),
#              BENCH_MISSING_STATUS (exit status when a program is missing, default 2),
#              BREVCMD_BASE (an earlier brevcmd binary, run as contender "base" in every benchmark).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

size_mib=1024
rounds=5
files=2000
only=""
while getopts 'qs:r:f:c:' opt; do
    case "$opt" in
        q) size_mib=64 rounds=1 files=200 ;;
        s) size_mib=$OPTARG ;;
        r) rounds=$OPTARG ;;
        f) files=$OPTARG ;;
        c) only=$OPTARG ;;
        *) sed -n '/^# usage:/,/^# environment/p' "$0" >&2; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
benchmarks=("${@:-download upload tree}")
read -r -a benchmarks <<<"${benchmarks[*]}"
for b in "${benchmarks[@]}"; do
    case "$b" in
        download | upload | tree) ;;
        *) echo "unknown benchmark: $b" >&2; exit 1 ;;
    esac
done
for n in "$size_mib" "$rounds" "$files"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "not a positive number: $n" >&2; exit 1; }
done
bytes=$((size_mib * 1024 * 1024))
folders=20
file_size=4096
brevcmd=${BREVCMD:-$repo/build/brevcmd}

bench_require vsftpd curl lftp wget python3 /usr/bin/time
[ -x "$brevcmd" ] || { echo "missing: $brevcmd (build brevcmd)" >&2; exit "${BENCH_MISSING_STATUS:-2}"; }

bench_init "${BENCH_TMPFS:-/dev/shm}"
srv=$work/srv      # the server's root: big.bin, tree/, pub/ (uploads)
out=$work/out      # where downloads land
mkdir -p "$srv/pub" "$out" "$work/home"
chmod 777 "$srv/pub"
# Every client gets a private home, configuration and brevcmd hives.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache BREVANT_USER_HIVE=$work/home/user.reg \
    BREVANT_MACHINE_HIVE=$work/home/machine.reg

wants() { [[ " ${benchmarks[*]} " == *" $1 "* ]]; }
if wants download || wants upload; then
    echo "creating a ${size_mib} MiB file under $work..."
    head -c "$bytes" /dev/urandom >"$srv/big.bin"
fi
if wants tree; then
    bench_make_tree "$srv/tree" "$files" "$folders" "$file_size"
fi
chmod -R a+rX "$srv"
bench_start_vsftpd "$srv" -owrite_enable=YES -oanon_upload_enable=YES \
    -oanon_other_write_enable=YES -oanon_umask=022
url=ftp://127.0.0.1:$bench_port

brev_opts=(/Q /NoPrompt /RetryCount 0 /DefaultType binary /Overwrite always)
brev=("$brevcmd" "${brev_opts[@]}")
base=("${BREVCMD_BASE:-}" "${brev_opts[@]}")
lftp_open="set cmd:fail-exit yes; set ftp:ssl-allow no; set net:max-retries 1;
    set net:connection-limit 1; set xfer:clobber yes;
    open -u anonymous,bench -p $bench_port 127.0.0.1"

size_of() {
    stat -c %s "$1" 2>/dev/null || echo missing
}

download_prepare() { rm -f "$out/big.bin"; }
download_command() {
    case "$1" in
        brevcmd) cmd=("${brev[@]}" "$url/big.bin" "$out/") ;;
        base) cmd=("${base[@]}" "$url/big.bin" "$out/") ;;
        curl) cmd=(curl -sS -o "$out/big.bin" "$url/big.bin") ;;
        lftp) cmd=(lftp -c "$lftp_open; get big.bin -o '$out/big.bin'") ;;
    esac
}
download_check() { [ "$(size_of "$out/big.bin")" = "$bytes" ]; }
download_verify() { cmp -s "$srv/big.bin" "$out/big.bin"; }

upload_prepare() { rm -f "$srv/pub/big.bin"; }
upload_command() {
    case "$1" in
        brevcmd) cmd=("${brev[@]}" "$srv/big.bin" "$url/pub/") ;;
        base) cmd=("${base[@]}" "$srv/big.bin" "$url/pub/") ;;
        curl) cmd=(curl -sS -T "$srv/big.bin" "$url/pub/") ;;
    esac
}
upload_check() { [ "$(size_of "$srv/pub/big.bin")" = "$bytes" ]; }
upload_verify() { cmp -s "$srv/big.bin" "$srv/pub/big.bin"; }

# Every contender makes $out/tree; wget also leaves its .listing files there.
tree_prepare() { rm -rf "$out/tree"; }
tree_command() {
    case "$1" in
        brevcmd) cmd=("${brev[@]}" "$url/tree/" "$out/") ;;
        base) cmd=("${base[@]}" "$url/tree/" "$out/") ;;
        wget) cmd=(wget -m -nH -q -P "$out" "$url/tree/") ;;
        lftp) cmd=(lftp -c "$lftp_open; mirror tree '$out/tree'") ;;
    esac
}
tree_check() {
    local got
    got=$(find "$out/tree" -type f ! -name .listing -printf '%s\n' 2>/dev/null |
        awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
    [ "$got" = "$files $((files * file_size))" ] || {
        echo "tree: got $got (files, bytes), want $files $((files * file_size))" >&2
        return 1
    }
}
tree_verify() { diff -rq -x .listing "$srv/tree" "$out/tree" >&2; }

declare -A contenders=([download]="brevcmd curl lftp" [upload]="brevcmd curl"
    [tree]="brevcmd wget lftp")
if [ -n "${BREVCMD_BASE:-}" ]; then
    [ -x "$BREVCMD_BASE" ] || { echo "missing: $BREVCMD_BASE" >&2; exit 1; }
    for b in download upload tree; do contenders[$b]+=" base"; done
fi
if [ -n "$only" ]; then
    for b in download upload tree; do
        kept=brevcmd
        for c in ${contenders[$b]}; do
            [ "$c" != brevcmd ] && [[ " $only " == *" $c "* ]] && kept+=" $c"
        done
        contenders[$b]=$kept
    done
fi
declare -A rate_mib=([download]=$size_mib [upload]=$size_mib [tree]=0)
results=$work/results.txt
: >"$results"
for b in "${benchmarks[@]}"; do
    read -r -a names <<<"${contenders[$b]}"
    bench_rounds "$b" "$rounds" "$results" "${rate_mib[$b]}" "${names[@]}"
done

echo
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
    "file ${size_mib} MiB; tree $files x $file_size bytes in $folders folders"
for b in "${benchmarks[@]}"; do
    read -r -a names <<<"${contenders[$b]}"
    bench_summary "$results" "$b" "${rate_mib[$b]}" brevcmd "${names[@]}"
done
