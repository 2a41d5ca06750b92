#!/bin/sh
# MD5 and SHA-1 speed: our digests over a buffer in memory beside md5sum and sha1sum over a file
# of the same bytes in tmpfs (/dev/shm). The digests printed must agree.
# Usage: bench/digest_speed.sh [MiB] (needs the build with -DBREV_BENCH=ON)
set -eu
MIB=${1:-1024}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${DIGEST_SPEED:-$HERE/../build/bench/digest_speed}
FILE=$(mktemp /dev/shm/digest_speed.XXXXXX)
trap 'rm -f "$FILE"' EXIT
/usr/bin/python3 -c "
import sys
block = bytes(range(256)) * 4096
with open(sys.argv[1], 'wb') as f:
    for _ in range(int(sys.argv[2])):
        f.write(block)
" "$FILE" "$MIB"
"$BIN" "$MIB"
for tool in md5sum sha1sum; do
    start=$(date +%s.%N)
    sum=$($tool "$FILE" | cut -d' ' -f1)
    end=$(date +%s.%N)
    awk -v t="$tool" -v s="$start" -v e="$end" -v m="$MIB" -v d="$sum" \
        'BEGIN { printf "%-7s %.3f s  %.0f MiB/s  %s\n", t, e - s, m / (e - s), d }'
done
