"""A local file that changes while it is uploaded is not passed off as sent: cut short part way
(reading then ends before the size it had when it was opened), the file fails with a message and
status 28, and the server's partial copy of a file it did not hold before is removed as any cut
upload's is."""

import os
import subprocess
import time

import pytest

from conftest import _brevcmd_path
from peers import PyFtpd
from test_transfers import configure

FAILED = 28  # 0xE000001C
# /Overwrite older looks at the target first, so the run knows the server held no file there.
ARGS = ["/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary", "/Overwrite", "older"]
SIZE = 30_000_000
HELD_AT = 2_000_000


def cut(path):
    os.truncate(path, 100_000)


def rewrite(path):
    # The same size, other bytes: only the time tells.
    with open(path, "r+b") as f:
        f.write(b"x" * 1000)
    stamp = os.stat(path).st_mtime_ns + 2_000_000_000
    os.utime(path, ns=(stamp, stamp))


@pytest.mark.parametrize("change, why", [
    (cut, "it had 30000000 bytes when it was opened, and reading ended after "),
    (rewrite, "it had 30000000 bytes when it was opened, and its size or time changed while it "
              "was read"),
], ids=["cut", "rewritten"])
def test_a_source_changed_while_it_is_uploaded_fails(brev, tmp_path, change, why):
    configure(brev)
    source = brev.cwd / "big.bin"
    source.write_bytes(os.urandom(SIZE))
    gate = tmp_path / "gate"
    with PyFtpd("gate", env={"GATE_AFTER": str(HELD_AT), "GATE_PATH": str(gate)}) as server:
        stored = server.pub / "big.bin"
        run = subprocess.Popen([str(_brevcmd_path()), *ARGS, str(source), server.url("pub/")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=brev.cwd,
                               env=brev.env)
        try:
            # The server holds once its copy has grown this far: the change lands mid-upload.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not (
                    stored.exists() and stored.stat().st_size >= HELD_AT):
                time.sleep(0.02)
            assert stored.exists() and stored.stat().st_size >= HELD_AT, "the upload never began"
            change(source)
        finally:
            gate.touch()
            out, err = run.communicate(timeout=60)
        kept = stored.exists()
    said = (out + err).decode("utf-8", "replace")
    assert run.returncode == FAILED, said
    assert f"Source file '{source}' changed while it was sent: {why}" in err.decode(), said
    assert not kept, said
