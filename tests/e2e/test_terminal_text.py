"""Text that reaches the terminal and the log cannot drive the terminal: C1 controls from a
server (as UTF-8 or as raw bytes) are escaped as ESC is."""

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

