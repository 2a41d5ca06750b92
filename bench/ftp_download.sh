#!/bin/bash
# Whole-process download benchmark: one file from a local vsftpd, fetched by the FTP engine
# (tools/ftpdrive), by curl and, when installed, by lftp, each writing to /dev/null. Every
# contender downloads once untimed first (the file is then in the page cache and every program
# loaded); the timed rounds rotate the order, so no contender always goes first. Every download's
# byte count is checked.
#
# Prints each run, then per contender the median throughput with its min-max, the median CPU
# seconds (user + system) and the peak memory, and the engine's throughput ratio to each other
# contender taken round by round (median and min-max).
#
# usage: bench/ftp_download.sh [ROUNDS]   (default 5)
# environment: FTPDRIVE (default build/tools/ftpdrive/ftpdrive), SIZE_MIB (default 1024),
#              FTPDRIVE_OPTIONS (extra driver options, e.g. "--rcvbuf 4194304"),
#              CONTENDERS (default "engine curl lftp"; lftp is left out when missing).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
rounds=${1:-5}
size_mib=${SIZE_MIB:-1024}
bytes=$((size_mib * 1024 * 1024))
ftpdrive=${FTPDRIVE:-$repo/build/tools/ftpdrive/ftpdrive}
driver_options=${FTPDRIVE_OPTIONS:-}
read -r -a contenders <<<"${CONTENDERS:-engine curl lftp}"

bench_require vsftpd curl /usr/bin/time python3
[ -x "$ftpdrive" ] || { echo "missing driver: $ftpdrive (build the ftpdrive target)" >&2; exit 2; }
if ! command -v lftp >/dev/null; then
    echo "lftp not installed: left out" >&2
    read -r -a contenders <<<"${contenders[*]/lftp/}"
fi

bench_init /tmp
mkdir -p "$work/anon" "$work/home"
echo "creating a ${size_mib} MiB file..."
head -c "$bytes" /dev/urandom >"$work/anon/big.bin"
chmod 644 "$work/anon/big.bin"
bench_start_vsftpd "$work/anon"
port=$bench_port

download_prepare() {
    rm -f "$work/lftp.log"
}

download_command() {
    case "$1" in
        engine)
            # shellcheck disable=SC2206
            cmd=("$ftpdrive" $driver_options 127.0.0.1 "$port" get big.bin /dev/null 0) ;;
        curl)
            cmd=(curl -sS -o /dev/null -w '%{size_download}' "ftp://127.0.0.1:$port/big.bin") ;;
        lftp)
            cmd=(env HOME="$work/home" lftp -c "set cmd:fail-exit yes; set ftp:ssl-allow no;
                set net:max-retries 1; set xfer:clobber yes; set ftp:use-mdtm no;
                set xfer:log yes; set xfer:log-file '$work/lftp.log';
                open -u anonymous,bench -p $port 127.0.0.1; get big.bin -o /dev/null") ;;
    esac
}

# Whether the download brought every byte (the output itself goes to /dev/null).
download_check() {
    case "$1" in
        engine) grep -q "^get 0x00000000 $bytes\$" "$work/out.txt" ;;
        curl) [ "$(cat "$work/out.txt")" = "$bytes" ] ;;
        lftp) grep -q " 0-$bytes " "$work/lftp.log" ;;
    esac
}

results="$work/results.txt"
bench_rounds download "$rounds" "$results" "$size_mib" "${contenders[@]}"
echo
bench_summary "$results" download "$size_mib" engine "${contenders[@]}"
