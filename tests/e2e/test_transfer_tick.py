"""The transfer's 500 ms tick keeps firing while a 1 GiB download runs at full speed: the event
loop runs its timers even when data is always waiting."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

from peers import Vsftpd

REPO = pathlib.Path(__file__).resolve().parents[2]
XFERDRIVE = pathlib.Path(
    os.environ.get("XFERDRIVE", REPO / "build" / "tools" / "xferdrive" / "xferdrive"))
GIB = 1 << 30


def test_tick_fires_during_a_full_speed_download(brev):
    shm = pathlib.Path("/dev/shm") if os.access("/dev/shm", os.W_OK) else None
    target = pathlib.Path(tempfile.mkdtemp(prefix="brev-tick-", dir=shm))
    try:
        with Vsftpd() as server:
            with open(server.anon / "big.bin", "wb") as big:
                big.truncate(GIB)  # sparse: the server reads zeros as fast as it can send
            result = subprocess.run([str(XFERDRIVE), server.url("big.bin"), str(target)],
                                    capture_output=True, env=brev.env, timeout=120)
        out = result.stdout.decode("utf-8", "replace")
        assert result.returncode == 0, out + result.stderr.decode("utf-8", "replace")
        found = re.search(r"result 0x00000000 bytes (\d+) seconds ([\d.]+) ticks (\d+) "
                          r"longest-gap-ms (\d+)", out)
        assert found, out
        size, seconds, ticks, gap = (int(found[1]), float(found[2]), int(found[3]),
                                     int(found[4]))
        assert size == GIB and (target / "big.bin").stat().st_size == GIB
        # One tick per 500 ms from the start, give or take the first and the last.
        assert ticks >= int(seconds / 0.5) - 1, out
        assert gap < 1200, out
    finally:
        shutil.rmtree(target, ignore_errors=True)
