"""The file-type table: built from mime.types on the first run, kept in the user's hive after."""

MIME_TYPES = "# test\ntext/plain\ttxt log\napplication/pdf\tpdf\n"


def run_once(brev, mime):
    return brev.run("/RetryCount", "0", "ftp://127.0.0.1:1/x.txt", brev.cwd, env={"BREVANT_MIME_TYPES": str(mime)})


def test_first_run_stores_the_table_and_later_runs_keep_it(brev):
    mime = brev.home / "mime.types"
    mime.write_text(MIME_TYPES)
    run_once(brev, mime)
    text = brev.user_hive.read_text()
    section = "[HKEY_CURRENT_USER\\Software\\Zandrell\\Brevant\\File Types\\text/plain]\n"
    assert section in text
    body = text.split(section, 1)[1].split("\n[", 1)[0]
    assert '"Extensions"="txt|log"' in body
    assert '"Transfer Type"=dword:00000001' in body
    assert "File Types\\application/pdf]" in text

    # A stored table is loaded, not rebuilt: a changed mime.types and an unchanged table leave
    # the hive as it was.
    mime.write_text("text/plain\ttxt\n")
    run_once(brev, mime)
    assert brev.user_hive.read_text() == text
