# shellcheck shell=bash
# Helpers shared by the whole-process benchmarks (ftp_download.sh, transfers.sh): a private work
# folder and vsftpd that go away on every exit, one timed run under GNU time, warm-up plus rounds
# in rotating order, and the summary. Source it after `set -euo pipefail`.
#
# A benchmark PREFIX gives these functions, each taking a contender's name:
#   PREFIX_command   sets the array `cmd` to the command line of one run
#   PREFIX_check     succeeds when the run brought everything (its stdout is in $work/out.txt)
#   PREFIX_prepare   optional; untimed, before every run (e.g. removes the last run's output)
#   PREFIX_verify    optional; after the warm-up run only (e.g. compares the output byte for byte)

bench_pids=()

# Exits with BENCH_MISSING_STATUS (default 2) when a program is not installed.
bench_require() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || {
            echo "missing: $tool" >&2
            exit "${BENCH_MISSING_STATUS:-2}"
        }
    done
}

# Makes the work folder $work under PARENT and removes it, after stopping every server that
# bench_start_vsftpd started, however the script ends. 0755: vsftpd's chroot must be reachable.
bench_init() {
    work=$(mktemp -d "$1/brev-bench-XXXXXX")
    chmod 755 "$work"
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

bench_cleanup() {
    local status=$? pid child children
    for pid in "${bench_pids[@]}"; do
        # vsftpd's sessions live in their own process group and outlive the listener.
        children=()
        read -r -a children 2>/dev/null <"/proc/$pid/task/$pid/children" || true
        for child in "${children[@]}"; do
            kill "$child" 2>/dev/null || true
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -z "${work:-}" ] || rm -rf "$work"
    exit "$status"
}

bench_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts a private vsftpd on a free 127.0.0.1 port serving ROOT (root-owned, not writable) to
# anonymous logins; further arguments are vsftpd -o options. Sets $bench_port once it accepts.
bench_start_vsftpd() {
    local root=$1 pid
    shift
    mkdir -p "$work/empty"
    cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
background=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
xferlog_enable=NO
EOF
    bench_port=$(bench_free_port)
    # vsftpd reports start-up errors on fd 0, so that goes to the log too.
    vsftpd "$work/vsftpd.conf" -olisten_port="$bench_port" -oanon_root="$root" "$@" \
        >"$work/vsftpd.out" 2>&1 0>&1 &
    pid=$!
    bench_pids+=("$pid")
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "vsftpd did not start:" >&2
            cat "$work/vsftpd.out" >&2
            return 1
        fi
        (exec 3<>"/dev/tcp/127.0.0.1/$bench_port") 2>/dev/null && return 0
        sleep 0.05
    done
    echo "vsftpd did not listen on port $bench_port" >&2
    return 1
}

# Makes FILES files of SIZE random bytes spread over FOLDERS folders d00, d01, ... under ROOT,
# named f00000.bin on; with MTIME (seconds) every file takes that time.
bench_make_tree() {
    echo "creating $2 files of $4 bytes in $3 folders under $1..."
    python3 - "$@" <<'EOF'
import os, sys
root, files, folders, size = sys.argv[1], *map(int, sys.argv[2:5])
mtime = int(sys.argv[5]) if len(sys.argv) > 5 else None
for i in range(files):
    folder = os.path.join(root, "d%02d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "f%05d.bin" % i)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    if mtime is not None:
        os.utime(path, (mtime, mtime))
EOF
}

# Runs one run of contender NAME of benchmark PREFIX under GNU time and checks it; prints
# "wall-seconds cpu-seconds peak-rss-KiB".
bench_measure() {
    local prefix=$1 name=$2 start end user system rss
    if declare -F "${prefix}_prepare" >/dev/null; then
        "${prefix}_prepare" "$name"
    fi
    local cmd=()
    "${prefix}_command" "$name"
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "${cmd[@]}" >"$work/out.txt" \
        2>"$work/err.txt"; then
        echo "$prefix/$name failed: ${cmd[*]}" >&2
        cat "$work/out.txt" "$work/err.txt" "$work/time.txt" >&2 2>/dev/null || true
        return 1
    fi
    end=$(date +%s%N)
    if ! "${prefix}_check" "$name"; then
        echo "$prefix/$name incomplete: ${cmd[*]}" >&2
        cat "$work/out.txt" "$work/err.txt" >&2 2>/dev/null || true
        return 1
    fi
    read -r user system rss <"$work/time.txt"
    awk -v ns=$((end - start)) -v u="$user" -v s="$system" -v m="$rss" \
        'BEGIN { printf "%.4f %.2f %d\n", ns / 1e9, u + s, m }'
}

# Runs every contender once untimed (warm-up: caches filled, programs loaded; then PREFIX_verify),
# then ROUNDS rounds with the order rotated each round. Appends "prefix round name seconds cpu rss"
# lines to RESULTS and prints each run; SIZE_MIB > 0 adds the throughput.
bench_rounds() {
    local prefix=$1 rounds=$2 results=$3 size_mib=$4 c k round t cpu rss line
    shift 4
    local names=("$@") n=$#
    echo "$prefix warm-up: ${names[*]}"
    for c in "${names[@]}"; do
        bench_measure "$prefix" "$c" >/dev/null
        if declare -F "${prefix}_verify" >/dev/null; then
            "${prefix}_verify" "$c" || { echo "$prefix/$c: output differs from the source" >&2; return 1; }
        fi
    done
    for round in $(seq "$rounds"); do
        for k in $(seq 0 $((n - 1))); do
            c=${names[$(((round - 1 + k) % n))]}
            line=$(bench_measure "$prefix" "$c")
            read -r t cpu rss <<<"$line"
            echo "$prefix $round $c $t $cpu $rss" >>"$results"
            awk -v p="$prefix" -v r="$round" -v c="$c" -v t="$t" -v cpu="$cpu" -v m="$rss" \
                -v size="$size_mib" 'BEGIN {
                    rate = size > 0 ? sprintf("  %8.1f MiB/s", size / t) : ""
                    printf "%-8s round %d  %-8s %8.3f s%s  cpu %6.2f s  peak %7d KiB\n",
                        p, r, c, t, rate, cpu, m }'
        done
    done
}

# Prints the summary of benchmark PREFIX from RESULTS: per contender the median time or (SIZE_MIB
# > 0) throughput with its min-max, the median CPU seconds and the peak memory; then REFERENCE's
# ratio to every other contender, taken round by round (throughput ratio when SIZE_MIB > 0, else
# time ratio), and its median CPU seconds over theirs.
bench_summary() {
    python3 - "$@" <<'EOF'
import statistics, sys
results, prefix, size, ref, names = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5:]
runs = {}  # name -> {round: (seconds, cpu, rss)}
for line in open(results):
    p, rnd, name, t, cpu, rss = line.split()
    if p == prefix:
        runs.setdefault(name, {})[int(rnd)] = (float(t), float(cpu), int(rss))
med = statistics.median
def spread(xs, digits, unit):
    return f"{med(xs):8.{digits}f} {unit} (min-max {min(xs):.{digits}f}-{max(xs):.{digits}f})"
for name in names:
    r = list(runs[name].values())
    if size > 0:
        head = spread([size / t for t, _, _ in r], 1, "MiB/s")
    else:
        head = spread([t for t, _, _ in r], 3, "s")
    print(f"{prefix:8} {name:8} median {head}, cpu {med(c for _, c, _ in r):.2f} s median,"
          f" peak memory {max(m for _, _, m in r) / 1024:.1f} MiB")
if ref in runs:
    cpu_ref = med(c for _, c, _ in runs[ref].values())
    for other in names:
        if other == ref:
            continue
        if size > 0:
            kind, ratios = "throughput", [runs[other][k][0] / runs[ref][k][0] for k in runs[ref]]
        else:
            kind, ratios = "time", [runs[ref][k][0] / runs[other][k][0] for k in runs[ref]]
        cpu_other = med(c for _, c, _ in runs[other].values())
        cpu_ratio = f"{cpu_ref / cpu_other:.2f}" if cpu_other > 0 else "-"
        print(f"{prefix:8} {kind} ratio {ref}/{other} by round: median {med(ratios):.3f}"
              f" (min-max {min(ratios):.3f}-{max(ratios):.3f}); cpu ratio {cpu_ratio}")
EOF
}
