"""Text that reaches the terminal and the log cannot drive the terminal or forge lines: C1
controls from a server (as UTF-8 or as raw bytes) are escaped as ESC is, and a local name that
holds a line break is shown escaped and refused with words of its own, never sent."""

import pytest

from peers import PyFtpd

# What the server of mode "c1" puts in its texts, and how brevcmd shows it.
SENT_C1 = (b"\xc2\x9b", b"\xc2\x9d", b"\x9b31m")
SHOWN_C1 = b"\\xC2\\x9B2J \\xC2\\x9D0;owned \\x9B31m"


def c1_free(text):
    """True when `text` is UTF-8 without a C1 control (U+0080 to U+009F)."""
    try:
        decoded = text.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return not any(0x80 <= ord(c) <= 0x9F for c in decoded)


def test_c1_controls_from_a_server_are_escaped_everywhere(brev):
    log = brev.home / "run.log"
    with PyFtpd("c1") as server:
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, server.url("pub/"),
                          brev.cwd)
    assert result.returncode != 0, result
    for name, text in (("log", log.read_bytes()), ("stdout", result.stdout),
                       ("stderr", result.stderr)):
        assert c1_free(text), (name, text)
    # The greeting, the listed name, the "Opening file" line and the refusal, each escaped.
    for name, text in (("log", log.read_bytes()), ("stdout", result.stdout)):
        assert b"220 welcome " + SHOWN_C1 + b" here" in text, (name, text)
        assert b" name" + SHOWN_C1 + b".txt" in text, (name, text)
        assert b"Opening file 'name" + SHOWN_C1 + b".txt' for download" in text, (name, text)
        assert b"550 No " + SHOWN_C1 + b" access." in text, (name, text)
    assert b"550 No " + SHOWN_C1 + b" access." in result.stderr, result.stderr


FORGED = "226 Transfer complete."


@pytest.mark.parametrize("whole_folder", [False, True], ids=["file", "folder"])
def test_a_local_name_with_a_line_break_is_shown_escaped_and_not_sent(brev, whole_folder):
    up = brev.cwd / "up"
    up.mkdir()
    (up / ("a\n" + FORGED)).write_bytes(b"evil")
    (up / "ok.txt").write_bytes(b"ok")
    log = brev.home / "run.log"
    with PyFtpd() as server:
        sources = [up] if whole_folder else [up / "ok.txt", up / ("a\n" + FORGED)]
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log, *sources,
                          server.url("pub/"))
        sent = sorted(p.name for p in server.pub.rglob("*"))
        heard = server.log()
    assert result.returncode != 0, result
    assert sent == (["ok.txt", "up"] if whole_folder else ["ok.txt"]), sent
    assert FORGED not in heard.replace("-> " + FORGED, ""), heard
    shown = "a\\x0A" + FORGED
    for name, text in (("log", log.read_text()), ("stdout", result.stdout.decode()),
                       ("stderr", result.stderr.decode())):
        # No line of the output is the forged one; the name stands escaped on one line.
        assert not any(line.startswith(FORGED) for line in text.splitlines()), (name, text)
        assert shown in text, (name, text)
    stderr = result.stderr.decode()
    assert "cannot be sent" in stderr and "by server" not in stderr, stderr
