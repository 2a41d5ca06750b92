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
rounds=${1:-5}
size_mib=${SIZE_MIB:-1024}
bytes=$((size_mib * 1024 * 1024))
ftpdrive=${FTPDRIVE:-$repo/build/tools/ftpdrive/ftpdrive}
driver_options=${FTPDRIVE_OPTIONS:-}
read -r -a contenders <<<"${CONTENDERS:-engine curl lftp}"

for tool in vsftpd curl /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$ftpdrive" ] || { echo "missing driver: $ftpdrive (build the ftpdrive target)" >&2; exit 2; }
if ! command -v lftp >/dev/null; then
    echo "lftp not installed: left out" >&2
    read -r -a contenders <<<"${contenders[*]/lftp/}"
fi

work=$(mktemp -d /tmp/brev-ftpbench-XXXXXX)
chmod 755 "$work"
server_pid=
cleanup() {
    local status=$?
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$work/anon" "$work/empty" "$work/home"
echo "creating a ${size_mib} MiB file..."
head -c "$bytes" /dev/urandom >"$work/anon/big.bin"
chmod 644 "$work/anon/big.bin"

port=$(free_port)
pasv=$(free_port)
cat >"$work/vsftpd.conf" <<EOF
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

# The command line of one download by a contender.
command_of() {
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

# Whether the last download of a contender brought every byte.
complete() {
    case "$1" in
        engine) grep -q "^get 0x00000000 $bytes\$" "$work/out.txt" ;;
        curl) [ "$(cat "$work/out.txt")" = "$bytes" ] ;;
        lftp) grep -q " 0-$bytes " "$work/lftp.log" ;;
    esac
}

# Runs one download under /usr/bin/time; prints "wall-seconds cpu-seconds max-rss-KiB".
measure() {
    local cmd start end user system rss
    command_of "$1"
    rm -f "$work/lftp.log"
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "${cmd[@]}" >"$work/out.txt" \
        2>"$work/err.txt" || ! complete "$1"; then
        echo "$1: download failed or incomplete" >&2
        cat "$work/out.txt" "$work/err.txt" "$work/lftp.log" >&2 2>/dev/null || true
        return 1
    fi
    end=$(date +%s%N)
    read -r user system rss <"$work/time.txt"
    python3 -c "print(f'{($end - $start) / 1e9:.4f} {$user + $system:.2f} $rss')"
}

echo "warm-up: ${contenders[*]}"
for c in "${contenders[@]}"; do
    measure "$c" >/dev/null
done

results="$work/results.txt"
: >"$results"
n=${#contenders[@]}
for round in $(seq "$rounds"); do
    for k in $(seq 0 $((n - 1))); do
        c=${contenders[$(((round - 1 + k) % n))]}
        line=$(measure "$c")
        read -r t cpu rss <<<"$line"
        echo "$round $c $t $cpu $rss" >>"$results"
        printf 'round %d  %-6s %7.3f s  %8.1f MiB/s  cpu %5.2f s  peak %7d KiB\n' "$round" "$c" \
            "$t" "$(python3 -c "print($size_mib / $t)")" "$cpu" "$rss"
    done
done

python3 - "$size_mib" "$results" "${contenders[@]}" <<'EOF'
import statistics, sys
size = float(sys.argv[1])
names = sys.argv[3:]
runs = {}  # name -> {round: (seconds, cpu, rss)}
for line in open(sys.argv[2]):
    rnd, name, t, cpu, rss = line.split()
    runs.setdefault(name, {})[int(rnd)] = (float(t), float(cpu), int(rss))
print()
for name in names:
    r = runs[name].values()
    speed = [size / t for t, _, _ in r]
    print(f"{name:6} median {statistics.median(speed):8.1f} MiB/s (min-max {min(speed):.1f}-{max(speed):.1f}),"
          f" cpu {statistics.median(c for _, c, _ in r):.2f} s median,"
          f" peak memory {max(m for _, _, m in r) / 1024:.1f} MiB")
if "engine" in names:
    for other in names:
        if other == "engine":
            continue
        ratios = [runs[other][k][0] / runs["engine"][k][0] for k in runs["engine"]]
        print(f"throughput ratio engine/{other} by round: median {statistics.median(ratios):.3f}"
              f" (min-max {min(ratios):.3f}-{max(ratios):.3f})")
EOF
