"""While a run writes a local file it holds it: a second run whose download meets that file fails
it with a message and never writes into it, and the first run's file arrives whole."""

import os
import subprocess
import time

from conftest import _brevcmd_path
from peers import PyFtpd
from test_transfers import configure, text

FAILED = 28  # 0xE000001C
ARGS = ["/RetryCount", "0", "/NoPrompt", "/DefaultType", "binary"]
HELD_AT = 500_000


def test_a_second_download_into_a_file_being_written_fails_it(brev, tmp_path):
    configure(brev)
    first_data = os.urandom(3_000_000)
    second_data = os.urandom(2_000_000)
    target = brev.cwd / "dl" / "f.bin"
    target.parent.mkdir()
    gate = tmp_path / "gate"
    with PyFtpd("gate", env={"GATE_AFTER": str(HELD_AT), "GATE_PATH": str(gate)}) as held, \
            PyFtpd() as other:
        (held.anon / "first.bin").write_bytes(first_data)
        (other.anon / "second.bin").write_bytes(second_data)
        first = subprocess.Popen([str(_brevcmd_path()), *ARGS, held.url("first.bin"), str(target)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=brev.cwd,
                                 env=brev.env)
        try:
            # The server holds once it sent HELD_AT bytes: when they are all in the file, the
            # first run has it open and writes no more until the gate opens.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not (
                    target.exists() and target.stat().st_size == HELD_AT):
                time.sleep(0.02)
            assert target.stat().st_size == HELD_AT, "the first copy never got that far"
            written = target.read_bytes()
            second = brev.run(*ARGS, other.url("second.bin"), str(target), timeout=30)
            assert target.read_bytes() == written, text(second)
        finally:
            gate.touch()
            out, err = first.communicate(timeout=60)
    first_text = (out + err).decode("utf-8", "replace")
    assert first.returncode == 0, first_text
    assert target.read_bytes() == first_data, text(second)
    assert second.returncode == FAILED, text(second)
    assert f"'{target}' is being written by another run" in second.stderr.decode(), text(second)
