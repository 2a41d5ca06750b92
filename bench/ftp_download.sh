#!/bin/bash
# Whole-process download benchmark: a 1 GiB file from a local vsftpd, fetched in turn by the FTP
# engine (tools/ftpdrive) and by curl, writing to /dev/null. Prints each run's throughput and peak
# memory (from /usr/bin/time -v), the averages and the engine/curl throughput ratio.
#
# usage: bench/ftp_download.sh [ROUNDS]
# environment: FTPDRIVE (default build/tools/ftpdrive/ftpdrive), SIZE_MIB (default 1024),
#              FTPDRIVE_OPTIONS (extra driver options, e.g. "--rcvbuf 4194304").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
rounds=${1:-3}
size_mib=${SIZE_MIB:-1024}
ftpdrive=${FTPDRIVE:-$repo/build/tools/ftpdrive/ftpdrive}
driver_options=${FTPDRIVE_OPTIONS:-}

for tool in vsftpd curl /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$ftpdrive" ] || { echo "missing driver: $ftpdrive (build the ftpdrive target)" >&2; exit 2; }

work=$(mktemp -d /tmp/brev-ftpbench-XXXXXX)
chmod 755 "$work"
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$work/anon" "$work/empty"
echo "creating a ${size_mib} MiB file..."
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/anon/big.bin"
chmod 644 "$work/anon/big.bin"

port=$(free_port)
pasv=$(free_port)
cat > "$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/anon
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
xferlog_enable=NO
EOF
vsftpd "$work/vsftpd.conf" -olisten_port="$port" -opasv_min_port="$pasv" \
    -opasv_max_port="$pasv" </dev/null >"$work/vsftpd.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.05
done

# Runs one download under /usr/bin/time; prints "seconds max-rss-KiB".
measure() {
    local stats="$work/time.txt"
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -v -o "$stats" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
        echo "run failed: $*" >&2
        cat "$work/out.txt" "$work/err.txt" >&2
        exit 1
    }
    end=$(date +%s.%N)
    local rss
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$stats")
    python3 -c "print(f'{$end - $start:.3f} $rss')"
}

engine_times=()
curl_times=()
engine_rss=0
curl_rss=0
for round in $(seq "$rounds"); do
    # shellcheck disable=SC2086
    read -r t rss < <(measure "$ftpdrive" $driver_options 127.0.0.1 "$port" get big.bin /dev/null 0)
    grep -q "^get 0x00000000 $((size_mib * 1024 * 1024))$" "$work/out.txt" || {
        echo "engine download incomplete:" >&2; cat "$work/out.txt" >&2; exit 1; }
    engine_times+=("$t")
    [ "$rss" -gt "$engine_rss" ] && engine_rss=$rss
    printf 'round %d  engine %7.3f s  %8.1f MiB/s  peak %6d KiB\n' "$round" "$t" \
        "$(python3 -c "print($size_mib / $t)")" "$rss"

    read -r t rss < <(measure curl -sS -o /dev/null "ftp://127.0.0.1:$port/big.bin")
    curl_times+=("$t")
    [ "$rss" -gt "$curl_rss" ] && curl_rss=$rss
    printf 'round %d  curl   %7.3f s  %8.1f MiB/s  peak %6d KiB\n' "$round" "$t" \
        "$(python3 -c "print($size_mib / $t)")" "$rss"
done

python3 - "$size_mib" "${engine_times[*]}" "${curl_times[*]}" "$engine_rss" "$curl_rss" <<'EOF'
import sys
size = float(sys.argv[1])
engine = [float(t) for t in sys.argv[2].split()]
curl = [float(t) for t in sys.argv[3].split()]
e = size * len(engine) / sum(engine)
c = size * len(curl) / sum(curl)
print(f"engine: {e:.1f} MiB/s average, peak memory {int(sys.argv[4]) / 1024:.1f} MiB")
print(f"curl:   {c:.1f} MiB/s average, peak memory {int(sys.argv[5]) / 1024:.1f} MiB")
print(f"throughput ratio engine/curl: {e / c:.3f}")
EOF
