"""One-time-password logins (RFC 2289) with brevcmd against pyftpdlib: the server's 331 reply
carries an otp-md4, otp-md5 or otp-sha1 challenge and takes only the six words computed from the
pass phrase; a challenge brevcmd must not answer (a huge sequence number, an overlong seed) is
refused with no PASS sent; the pass phrase is in no output and no log."""

import pytest

import otp_rfc2289
from peers import PyFtpd

PHRASE = "correct horse battery"


def otp_server(tmp_path, algorithm, sequence, seed, reply=None):
    record = tmp_path / "pass-received"
    env = {"PEER_PASSWORD": PHRASE, "OTP_ALGORITHM": algorithm, "OTP_SEQUENCE": str(sequence),
           "OTP_SEED": seed, "OTP_RECORD": str(record)}
    if reply is not None:
        env["OTP_REPLY"] = reply
    return PyFtpd("otp", env), record


def download(brev, server, log):
    return brev.run("/RetryCount", "0", "/NoPrompt", "/Log", log,
                    server.url("hello.txt", "user", PHRASE), brev.cwd / "hello.txt", timeout=60)


def output(result):
    return result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


@pytest.mark.parametrize("algorithm,sequence,seed", [
    ("md4", 499, "ke1234"), ("md5", 499, "ke1234"), ("sha1", 99, "Alpha1")])
def test_login_answers_the_challenge(brev, tmp_path, algorithm, sequence, seed):
    log = tmp_path / "brev.log"
    server, record = otp_server(tmp_path, algorithm, sequence, seed)
    with server:
        (server.user_dir / "hello.txt").write_text("hello otp\n")
        result = download(brev, server, log)
    assert result.returncode == 0, output(result) + log.read_text(errors="replace")
    assert (brev.cwd / "hello.txt").read_text() == "hello otp\n"
    # Exactly one PASS, and it was the six words, not the pass phrase.
    assert record.read_text().splitlines() == [
        otp_rfc2289.answer(algorithm, PHRASE, seed, sequence)]
    assert PHRASE not in output(result)
    assert PHRASE not in log.read_text(errors="replace")
    assert "PASS ****" in log.read_text(errors="replace")


@pytest.mark.parametrize("sequence,seed", [
    (2 ** 31, "ke1234"),             # would digest for minutes (or overflow a 32-bit count)
    (10 ** 30, "ke1234"),            # more digits than any integer holds
    (99, "s" * 17),                  # RFC 2289 seeds have at most 16 characters
    (99, "s" * 5000),                # and are never this long
])
def test_unanswerable_challenge_is_refused_without_a_password(brev, tmp_path, sequence, seed):
    log = tmp_path / "brev.log"
    server, record = otp_server(tmp_path, "md5", sequence, seed)
    with server:
        (server.user_dir / "hello.txt").write_text("hello otp\n")
        result = download(brev, server, log)
    text = output(result) + log.read_text(errors="replace")
    assert result.returncode != 0, text
    assert not record.exists(), record.read_text()
    assert "one-time-password challenge cannot be answered" in text, text
    assert not (brev.cwd / "hello.txt").exists()
    assert PHRASE not in text


@pytest.mark.parametrize("reply", [
    "331 Response to otp-md5 5",                          # no seed
    "331 otp-md5",                                        # the algorithm alone
    "331 OTP-MD5 499 ke1234 ext required.",               # a challenge in capitals
    "331 s/key 99 ke1234",                                # S/Key, which has no answer here
    "331-otp-md5 499 ke1234 ext\n331 Password required.",  # not on the reply's last line
], ids=["no-seed", "algorithm-alone", "capitals", "s-key", "earlier-line"])
def test_a_challenge_in_a_form_that_cannot_be_answered_gets_no_password(brev, tmp_path, reply):
    log = tmp_path / "brev.log"
    server, record = otp_server(tmp_path, "md5", 499, "ke1234", reply)
    with server:
        result = download(brev, server, log)
    text = output(result) + log.read_text(errors="replace")
    assert result.returncode != 0, text
    assert not record.exists(), record.read_text()
    assert "one-time-password challenge cannot be answered" in text, text
    assert "no password was sent." in text, text
    assert PHRASE not in text


@pytest.mark.parametrize("sequence, seed, reason", [
    (10000, "ke1234", "the sequence number is outside 0 to 9999"),
])
def test_an_unanswerable_challenge_is_told_on_stderr_as_a_refused_login(brev, tmp_path, sequence,
                                                                        seed, reason):
    server, record = otp_server(tmp_path, "md5", sequence, seed)
    with server:
        result = brev.run("/RetryCount", "0", "/NoPrompt", "/Q",
                          server.url("hello.txt", "user", PHRASE), brev.cwd / "hello.txt",
                          timeout=60)
    assert not record.exists(), record.read_text()
    assert result.returncode == 0x0A, output(result)
    assert result.stdout == b""
    assert result.stderr.decode() == (
        "The login was not completed: the server's one-time-password challenge cannot be "
        f"answered: {reason}; no password was sent.\nResult code 0xE000000A.\n")
