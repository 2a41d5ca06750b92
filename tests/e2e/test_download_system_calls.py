"""What a tree download costs in system calls per file: the folders on the way to the files stay
open from one file to the next, so a file costs the same few calls however deep it lies, and its
folder's next file walks nothing from the destination down again."""

import subprocess

from conftest import _brevcmd_path
from peers import PyFtpd
from test_transfers import configure, run, text

# Calls on paths and descriptors, which a walk from the destination down multiplies; the socket
# and event-loop calls vary with the server's timing and are left out.
TRACED = "trace=%file,%fstat,close,fcntl,flock,ftruncate"
# A new file asks for: its stat, its open (made there, so a regular file opened blocking, and
# empty: nothing to cut), its lock and a look at its size under the lock, its close, its data
# connection's close, its two stamps (the cut-short mark, then the listed time) after a look that
# it is no link, and a check per use that the folder held is still the one its name leads to
# (three uses).
MOST_PER_FILE = 12


def traced_calls(brev, url, destination):
    summary = brev.home / "strace.txt"
    command = ["strace", "-f", "-qq", "-c", "-o", str(summary), "-e", TRACED,
               str(_brevcmd_path()), "/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary",
               url, destination]
    result = subprocess.run(command, cwd=brev.cwd, env=brev.env, capture_output=True,
                            timeout=120)
    assert result.returncode == 0, text(result)
    total = summary.read_text().split("\n")
    total = [line.split() for line in total if line.endswith(" total")][0]
    return int(total[3])


def test_a_file_costs_the_same_few_calls_at_any_depth(brev):
    configure(brev)
    per_file = {}
    with PyFtpd() as server:
        # The first run makes the settings and the session database: it is not counted.
        (server.anon / "warm-up.bin").write_bytes(b"x")
        assert run(brev, server.url("warm-up.bin"), brev.cwd).returncode == 0
        for depth in (1, 4):
            folder = server.anon / f"depth{depth}"
            for level in range(1, depth):
                folder = folder / f"level{level}"
            folder.mkdir(parents=True)
            counts = []
            for files in (4, 24):
                for i in range(files):
                    (folder / f"f{i:02}.bin").write_bytes(b"x" * 100)
                destination = brev.cwd / f"dl{depth}-{files}"
                destination.mkdir()
                counts.append(traced_calls(brev, server.url(f"depth{depth}/"), f"{destination}/"))
            per_file[depth] = (counts[1] - counts[0]) / 20
    assert per_file[1] == per_file[4], per_file
    assert per_file[4] <= MOST_PER_FILE, per_file
