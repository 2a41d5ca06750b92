"""The file-type table and what it does to a file in transit: by default nothing (every file moves
byte for byte, whatever the system's media types say); ASCII only where the user asks for it
(their own file types, ";type=a", "/DefaultType ascii") or an administrator does (the machine
hive's SOFTWARE\\Classes). The table is built on the first run and kept in the user's hive."""

import pytest

from peers import Vsftpd

USER_TYPES = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\File Types\\Text]\n"
MACHINE_CLASSES = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\n"
HEADER = "BREVANT REGISTRY HIVE 1\n\n"
DATA = b"line one\nline two\n\x00\xff\n"
ON_THE_WIRE = DATA.replace(b"\n", b"\r\n")  # vsftpd stores an ASCII upload as it came


def write_hive(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(HEADER + text)


# name: the file moved; setup: which hive says what; suffix and options: what the command line
# asks for; ascii: whether the file arrives converted.
@pytest.mark.parametrize("name, setup, suffix, options, ascii", [
    # Types that /etc/mime.types calls text/*, some of them binary formats.
    ("video.ts", None, "", [], False),
    ("libx.a", None, "", [], False),
    ("table.csv", None, "", [], False),
    ("tool.py", None, "", [], False),
    ("notes.txt", None, "", [], False),
    ("notes.txt", None, ";type=a", [], True),
    ("notes.dat", None, "", ["/DefaultType", "ascii"], True),
    ("notes.txt", "user", "", [], True),
    ("notes.txt", "machine", "", [], True),
    ("notes.dat", "machine", "", [], False),
], ids=["ts", "a", "csv", "py", "txt", "type-a", "default-ascii", "user-type", "machine-classes",
        "machine-other"])
def test_only_what_is_asked_for_moves_as_ascii(brev, name, setup, suffix, options, ascii):
    if setup == "user":
        write_hive(brev.user_hive, USER_TYPES + '"Extensions"="txt"\n"Transfer Type"=dword:00000001\n')
    elif setup == "machine":
        write_hive(brev.machine_hive, MACHINE_CLASSES + '"Content Type"="text/plain"\n')
    (brev.cwd / name).write_bytes(DATA)
    with Vsftpd() as server:
        result = brev.run("/RetryCount", "0", "/NoPrompt", *options, name,
                          server.url("pub/" + suffix))
        stored = (server.pub / name).read_bytes()
    assert result.returncode == 0, result.stdout.decode(errors="replace")
    assert stored == (ON_THE_WIRE if ascii else DATA)


def run_once(brev):
    return brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x.txt", brev.cwd)


def test_first_run_stores_the_table_and_later_runs_keep_it(brev):
    write_hive(brev.machine_hive, MACHINE_CLASSES + '@="txtfile"\n"Content Type"="text/plain"\n'
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile]\n"
               '@="Text Document"\n'
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.pdf]\n"
               '"Content Type"="application/pdf"\n')
    run_once(brev)
    text = brev.user_hive.read_text()
    section = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\File Types\\Text Document]\n"
    assert section in text
    body = text.split(section, 1)[1].split("\n[", 1)[0]
    assert '"Extensions"="txt"' in body
    assert '"Transfer Type"=dword:00000001' in body
    assert "File Types\\PDF File]" in text

    # A stored table is loaded, not rebuilt: changed classes and an unchanged table leave the
    # hive as it was.
    write_hive(brev.machine_hive, MACHINE_CLASSES + '"Content Type"="application/x-other"\n')
    run_once(brev)
    assert brev.user_hive.read_text() == text


def test_a_first_run_without_classes_stores_no_type(brev):
    run_once(brev)
    assert "File Types\\" not in brev.user_hive.read_text()
