"""Console prompts driven through a pseudo-terminal: promptdrive asks one question through the
real console code (raw mode, key decoding, echo) and prints RESULT and the answer behind it."""

import os
import pathlib
import pty
import select
import subprocess
import time

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
PROMPTDRIVE = pathlib.Path(
    os.environ.get("PROMPTDRIVE", REPO / "build" / "tools" / "promptdrive" / "promptdrive"))

ESC = b"\x1b"
TIMEOUT = 10


def _env(tmp_path):
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(tmp_path),
        "XDG_CONFIG_HOME": str(tmp_path / "config"),
        "BREVANT_USER_HIVE": str(tmp_path / "user.reg"),
        "BREVANT_MACHINE_HIVE": str(tmp_path / "machine.reg"),
        "LANG": "C.UTF-8",
        "TERM": "xterm",
    }


class PtyRun:
    """promptdrive on a pseudo-terminal. Keys are typed only once the expected text has been
    written, so they arrive while the prompt holds the terminal in raw mode."""

    def __init__(self, tmp_path, *args, stdout_to_pipe=False, program=PROMPTDRIVE):
        self.master, slave = pty.openpty()
        self.output = b""
        self.proc = subprocess.Popen(
            [str(program), *args], stdin=slave,
            stdout=subprocess.PIPE if stdout_to_pipe else slave, stderr=subprocess.STDOUT
            if stdout_to_pipe else slave, env=_env(tmp_path), cwd=tmp_path, close_fds=True,
            start_new_session=True)
        os.close(slave)
        self.reader = self.proc.stdout.fileno() if stdout_to_pipe else self.master

    def _read_some(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.reader], [], [], left)
        if not ready:
            return False
        try:
            chunk = os.read(self.reader, 4096)
        except OSError:  # EIO: the terminal's other side is closed
            return False
        if not chunk:
            return False
        self.output += chunk
        return True

    def expect(self, text, count=1):
        deadline = time.monotonic() + TIMEOUT
        while self.output.count(text) < count:
            if not self._read_some(deadline):
                raise AssertionError(f"{text!r} not seen; output so far: {self.output!r}")

    def type(self, keys):
        os.write(self.master, keys)

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def finish(self):
        deadline = time.monotonic() + TIMEOUT
        while self._read_some(deadline):
            pass
        self.proc.wait(timeout=TIMEOUT)
        if self.master is not None:
            os.close(self.master)
        if self.proc.stdout:
            self.proc.stdout.close()
        return self.output.decode("utf-8", "replace").replace("\r\n", "\n")


def result_lines(text):
    """The lines from RESULT on, as a dict."""
    tail = text[text.index("RESULT "):]
    return dict(line.split(" ", 1) for line in tail.splitlines() if " " in line)


def ask(tmp_path, args, keys, prompt):
    run = PtyRun(tmp_path, *args)
    run.expect(prompt)
    run.type(keys)
    return run.finish()


def test_password_echoes_stars_only(tmp_path):
    text = ask(tmp_path, ["password"], b"s3cr3t\x7f\x7ft!\r", b"Enter Password: ")
    shown = text[:text.index("RESULT ")]
    assert shown == "Enter Password: ******\b \b\b \b**\n"
    assert result_lines(text) == {"RESULT": "1", "VALUE": "s3crt!", "SAVE": "0"}


@pytest.mark.parametrize("question, prompt", [
    ("password", b"Enter Password: "),
    ("account", b"Enter Account: "),
    ("proxypass", b"Enter Proxy Password: "),
])
def test_every_password_prompt_masks(tmp_path, question, prompt):
    text = ask(tmp_path, [question], b"hidden\r", prompt)
    assert "hidden" not in text[:text.index("RESULT ")]
    assert prompt.decode() + "******\n" in text
    assert result_lines(text)["VALUE"] == "hidden"


@pytest.mark.parametrize("question, prompt", [
    ("username", b"Enter Username: "),
    ("password", b"Enter Password: "),
    ("account", b"Enter Account: "),
    ("proxyuser", b"Enter Proxy Username: "),
    ("proxypass", b"Enter Proxy Password: "),
])
@pytest.mark.parametrize("keys", [ESC, b"typed" + ESC, b"ab\x03"], ids=["esc", "esc-after-text", "ctrl-c"])
def test_esc_and_ctrl_c_cancel(tmp_path, question, prompt, keys):
    text = ask(tmp_path, [question], keys, prompt)
    assert result_lines(text) == {"RESULT": "2", "VALUE": "(unchanged)", "SAVE": "0"}


@pytest.mark.parametrize("args, prompt", [
    (["username"], b"Enter Username: "),
    (["account"], b"Enter Account: "),
    (["transfertype", "a.dat"], b"Transfer type? "),
    (["overwrite", "2", "0", "a.dat"], b"Overwrite a.dat ([Y]es)"),
])
def test_terminal_hang_up_cancels(tmp_path, args, prompt):
    run = PtyRun(tmp_path, *args, stdout_to_pipe=True)
    run.expect(prompt)
    run.hang_up()
    text = run.finish()
    assert run.proc.returncode == 0
    assert result_lines(text)["RESULT"] == "2"
    assert text.count(prompt.decode()) == 1


@pytest.mark.parametrize("args", [
    ["username"], ["account"], ["proxyuser"], ["proxypass"],
    ["transfertype", "a.dat"], ["overwrite", "16", "1", "a.dat"],
])
def test_end_of_piped_input_cancels(tmp_path, args):
    # Enter on an empty line is refused first, then the input ends: no loop on the prompt.
    result = subprocess.run([str(PROMPTDRIVE), *args], input=b"\n", capture_output=True,
                            env=_env(tmp_path), timeout=TIMEOUT)
    text = result.stdout.decode()
    assert result.returncode == 0
    assert result_lines(text)["RESULT"] == "2"
    assert len(text) < 2000


@pytest.mark.parametrize("args", [
    ["username"], ["password"], ["account"], ["proxyuser"], ["proxypass", "331 Send it"],
    ["transfertype", "a.dat"], ["overwrite", "16", "1", "a.dat"], ["messagebox", "Go on?"],
])
def test_no_prompt_cancels_without_asking(tmp_path, args):
    run = PtyRun(tmp_path, "--noprompt", *args)
    text = run.finish()
    assert text.startswith("RESULT 2\n")
    assert "Enter" not in text and "?" not in text and "Overwrite" not in text


@pytest.mark.parametrize("keys, value", [
    (b"abc\r\nPASS x\r\n", "abc"),         # a pasted second line stays out of the answer
    (b"ab\ncd\r", "ab"),                    # Ctrl-J ends the line like Enter
    (b"a\x00b\r", "ab"),                    # NUL refused
    (b"a\x1bOPb\x1b[15~c\r", "abc"),        # function keys refused, not stored as NUL + code
], ids=["cr-lf", "lf", "nul", "function-keys"])
@pytest.mark.parametrize("question, prompt", [
    ("username", b"Enter Username: "),
    ("password", b"Enter Password: "),
])
def test_credential_holds_no_line_end_or_nul(tmp_path, question, prompt, keys, value):
    text = ask(tmp_path, [question], keys, prompt)
    assert result_lines(text)["RESULT"] == "1"
    assert result_lines(text)["VALUE"] == value


@pytest.mark.parametrize("question, prompt, allows_empty", [
    ("username", b"Enter Username: ", False),
    ("account", b"Enter Account: ", False),
    ("proxyuser", b"Enter Proxy Username: ", False),
    ("proxypass", b"Enter Proxy Password: ", False),
    ("password", b"Enter Password: ", True),
])
def test_empty_answer(tmp_path, question, prompt, allows_empty):
    run = PtyRun(tmp_path, question)
    run.expect(prompt)
    run.type(b"\r")
    if allows_empty:
        text = run.finish()
        assert result_lines(text) == {"RESULT": "1", "VALUE": "", "SAVE": "0"}
        return
    run.expect(prompt, count=2)
    run.type(b"  x \r")
    text = run.finish()
    assert text.startswith(prompt.decode() + "\n" + prompt.decode())
    assert result_lines(text)["RESULT"] == "1"
    assert result_lines(text)["VALUE"] == "  x "  # kept exactly as typed


TRANSFER_QUESTION = ("\nChoose a transfer type for a.dat:\n"
                     "    [A]SCII\n"
                     "    A[S]CII for all undefined file types\n"
                     "    [B]inary\n"
                     "    Bi[n]ary for all undefined file types\n"
                     "Transfer type? ")


@pytest.mark.parametrize("key, expected", [
    (b"a", ("1", "0")), (b"s", ("1", "1")), (b"S", ("1", "1")),
    (b"b", ("2", "0")), (b"n", ("2", "1")), (ESC, None),
])
def test_transfer_type_keys(tmp_path, key, expected):
    text = ask(tmp_path, ["transfertype", "a.dat"], key, b"Transfer type? ")
    assert text.startswith(TRANSFER_QUESTION)
    lines = result_lines(text)
    if expected is None:
        assert lines == {"RESULT": "2", "TYPE": "2 FORALL 0"}
    else:
        assert lines == {"RESULT": "1", "TYPE": f"{expected[0]} FORALL {expected[1]}"}


def test_transfer_type_other_key_asks_again(tmp_path):
    run = PtyRun(tmp_path, "transfertype", "a.dat")
    run.expect(b"Transfer type? ")
    run.type(b"x")
    run.expect(b"Transfer type? ", count=2)
    run.type(b"b")
    text = run.finish()
    assert "Transfer type? x" in text
    assert result_lines(text) == {"RESULT": "1", "TYPE": "2 FORALL 0"}


def test_single_file_overwrite_only_offers_yes(tmp_path):
    run = PtyRun(tmp_path, "overwrite", "2", "0", "a.dat")
    run.expect(b"Overwrite a.dat ([Y]es)")
    run.type(b"c")
    run.expect(b"Overwrite a.dat ([Y]es)", count=2)  # C is no answer here
    run.type(ESC)
    text = run.finish()
    assert text.startswith("\nOverwrite a.dat ([Y]es)cOverwrite a.dat ([Y]es)\n")
    assert result_lines(text) == {"RESULT": "2", "ACTION": "0 FORALL 0"}


@pytest.mark.parametrize("allowed, several, key, expected", [
    ("2", "0", b"y", ("1", "1", "0")),
    ("16", "1", b"a", ("1", "1", "1")),
    ("16", "1", b"o", ("1", "2", "1")),
    ("16", "1", b"N", ("1", "2", "0")),
    ("16", "1", b"r", ("1", "4", "0")),
    ("16", "1", b"c", ("2", "0", "0")),
])
def test_overwrite_keys(tmp_path, allowed, several, key, expected):
    text = ask(tmp_path, ["overwrite", allowed, several, "a.dat"], key, b")")
    assert result_lines(text) == {"RESULT": expected[0],
                                  "ACTION": f"{expected[1]} FORALL {expected[2]}"}


@pytest.mark.parametrize("args, prompt, line_breaks", [
    (["transfertype", "ev\x1b]0;pwned\x07il\r\nTransfer type? "], b"Transfer type? ", 7),
    (["overwrite", "16", "1", "ev\x1b[2Jil\rOverwrite x"], b"[C]ancel)", 2),
])
def test_server_names_in_questions_are_escaped(tmp_path, args, prompt, line_breaks):
    text = ask(tmp_path, args, ESC, prompt)
    question = text[:text.index("RESULT ")]
    assert "\x1b" not in question and "\x07" not in question and "\r" not in question
    assert "\\x1B" in question and "\\x0D" in question
    assert question.count("\n") == line_breaks  # the name starts no line of its own


def test_proxy_reply_text_never_reaches_the_terminal(tmp_path):
    text = ask(tmp_path, ["proxypass", "331 \x1b[2Jpassword for proxy"], b"pw\r",
               b"Enter Proxy Password: ")
    assert "\x1b" not in text and "password for proxy" not in text
    assert result_lines(text)["VALUE"] == "pw"


@pytest.mark.parametrize("key, result", [(b"y", "6"), (b"n", "7"), (ESC, "2")])
def test_message_box(tmp_path, key, result):
    text = ask(tmp_path, ["messagebox", "Go on?"], key, b"Go on?  [Y]es, [N]o? ")
    assert result_lines(text) == {"RESULT": result}


def test_validate_directory_creates_a_missing_folder(tmp_path):
    target = tmp_path / "new" / "deeper"
    text = ask(tmp_path, ["validatedir", str(target)], b"y", b"create it?  [Y]es, [N]o? ")
    assert "The directory specified does not exist.\n\nWould you like to create it?" in text
    assert result_lines(text) == {"RESULT": "1", "PATH": str(target)}
    assert target.is_dir()


def test_validate_directory_offers_the_full_path(tmp_path):
    (tmp_path / "here").mkdir()
    text = ask(tmp_path, ["validatedir", "./here/../here"], b"y", b"full path?  [Y]es, [N]o? ")
    assert (f"The directory './here/../here' entered does not specify a full path.\n\n"
            f"Its equivalent full path is '{tmp_path}/here'.") in text
    assert result_lines(text) == {"RESULT": "1", "PATH": f"{tmp_path}/here"}


def test_validate_directory_refusals_are_warnings(tmp_path):
    (tmp_path / "file").write_text("x")
    run = PtyRun(tmp_path, "validatedir", str(tmp_path / "file"))
    text = run.finish()
    assert "Invalid directory specified for creation." in text
    assert result_lines(text)["RESULT"] == "0"
    run = PtyRun(tmp_path, "validatedir", "")
    text = run.finish()
    assert "Invalid path syntax specified for creating a local directory." in text


def test_check_local_path_access(tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    try:
        cases = [(tmp_path / "a" / "b", "1"), (locked / "x" / "y", "0" if os.geteuid() else "1")]
        for path, expected in cases:
            run = PtyRun(tmp_path, "access", str(path))
            assert result_lines(run.finish()) == {"RESULT": expected}
    finally:
        locked.chmod(0o700)
