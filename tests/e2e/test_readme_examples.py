"""The examples of README.md, run as the README prints them, against vsftpd with a local user.

Each example is a ```sh block that follows a `<!-- example: NAME -->` line; the block runs as one
`bash -e` script in a fresh home folder, with `brevcmd` and `sessiondrive` found on PATH and the
user's password, with a line end, on stdin (as typed at the prompt). The README's placeholders
map to the test's server:

    localhost:2121                          ->  127.0.0.1:<port of the test's vsftpd>
    Host Address=localhost                  ->  Host Address=127.0.0.1
    Host Port=2121                          ->  Host Port=<port>
    alice                                   ->  the system user the test creates
    build/tools/sessiondrive/sessiondrive   ->  sessiondrive (on PATH: $SESSIONDRIVE)

Each example has a setup and a check below; an example without one, or a check without its
example, fails the test."""

import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from conftest import ROOT, _brevcmd_path
from peers import Vsftpd, _public_dir
from test_stored_sessions import _sessiondrive_path

README = ROOT / "README.md"
# A name of its own for each test run, so that runs side by side never delete each other's user.
USER = f"brevreadme{os.getpid()}"
PASSWORD = "Readme-pw-5c1e"
OLD = (int(time.time()) // 60 - 3 * 24 * 60) * 60  # three days ago, on a minute


def readme_examples():
    """{name: the block's text} in README order."""
    blocks = re.finditer(r"^<!-- example: ([\w-]+) -->\n```sh\n(.*?)^```$", README.read_text(),
                         re.MULTILINE | re.DOTALL)
    return {match.group(1): match.group(2) for match in blocks}


def localise(script, port):
    script = script.replace("localhost:2121", f"127.0.0.1:{port}")
    script = script.replace("Host Address=localhost", "Host Address=127.0.0.1")
    script = script.replace("Host Port=2121", f"Host Port={port}")
    script = script.replace("build/tools/sessiondrive/sessiondrive", "sessiondrive")
    return re.sub(r"\balice\b", USER, script)


class LocalUser:
    """A system user whose home is the server's root for it (vsftpd chroots local users)."""

    def __enter__(self):
        self.base = _public_dir("brev-readme-")
        self.home = self.base / USER
        subprocess.run(["userdel", USER], capture_output=True)
        subprocess.run(["useradd", "-d", str(self.home), "-m", "-s", "/bin/sh", USER], check=True)
        subprocess.run(["chpasswd"], input=f"{USER}:{PASSWORD}\n".encode(), check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["userdel", USER], capture_output=True)
        shutil.rmtree(self.base, ignore_errors=True)

    def write(self, relative, data, mtime=None):
        path = self.home / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        # The user owns what the server serves and receives.
        for part in [path, *path.relative_to(self.home).parents]:
            shutil.chown(self.home / part, USER, USER)
        return path


def write(path, data, mtime=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


REPORT = b"%PDF-1.4 November's figures\n" + os.urandom(30000)


def setup_download(home, user):
    user.write("reports/2026-11.pdf", REPORT)


def check_download(home, user):
    assert (home / "Downloads" / "2026-11.pdf").read_bytes() == REPORT


def setup_upload(home, user):
    write(home / "notes.txt", b"remember the milk\n")
    (user.home / "inbox").mkdir()
    shutil.chown(user.home / "inbox", USER, USER)


def check_upload(home, user):
    assert (user.home / "inbox" / "notes.txt").read_bytes() == b"remember the milk\n"


PHOTOS = {"photos/a.jpg": os.urandom(5000), "photos/2026/b.jpg": os.urandom(7000),
          "photos/2026/december/c.jpg": os.urandom(100)}


def setup_tree(home, user):
    for name, data in PHOTOS.items():
        user.write(name, data)


def check_tree(home, user):
    for name, data in PHOTOS.items():
        assert (home / "backup" / name).read_bytes() == data, name


def setup_overwrite(home, user):
    user.write("reports/2026-10.pdf", b"october, final")
    user.write("reports/2026-11.pdf", b"november, as the server has it", mtime=OLD)
    write(home / "reports" / "2026-10.pdf", b"october, draft", mtime=OLD)
    write(home / "reports" / "2026-11.pdf", b"november, edited here")


def check_overwrite(home, user):
    # The older local copy is replaced, the newer one kept.
    assert (home / "reports" / "2026-10.pdf").read_bytes() == b"october, final"
    assert (home / "reports" / "2026-11.pdf").read_bytes() == b"november, edited here"


def check_log(home, user):
    check_download(home, user)
    log = (home / "ftp.log").read_text()
    assert "RETR 2026-11.pdf" in log and PASSWORD not in log, log


def setup_password_file(home, user):
    setup_download(home, user)


def check_password_file(home, user):
    check_download(home, user)
    assert (home / ".ftp-password").stat().st_mode & 0o077 == 0


SITE = {"index.html": b"<h1>home</h1>\n", "css/site.css": b"h1 { color: teal }\n"}


def setup_quicksync(home, user):
    for name, data in SITE.items():
        write(home / "site" / name, data)
    user.write("htdocs/old.html", b"kept: a sync deletes nothing\n")


def check_quicksync(home, user):
    for name, data in SITE.items():
        assert (user.home / "htdocs" / name).read_bytes() == data, name
    assert (user.home / "htdocs" / "old.html").exists()
    assert not (home / "site" / "old.html").exists()


CASES = {
    "download": (setup_download, check_download),
    "upload": (setup_upload, check_upload),
    "tree": (setup_tree, check_tree),
    "overwrite-older": (setup_overwrite, check_overwrite),
    "log-file": (setup_download, check_log),
    "password-file": (setup_password_file, check_password_file),
    "quicksync-session": (setup_quicksync, check_quicksync),
}


def test_every_example_has_a_check():
    assert list(readme_examples()) == list(CASES)


def usage_defaults(usage):
    """{option: default} from the usage text's "(... default X)" lines."""
    defaults, option = {}, None
    for line in usage.splitlines():
        named = re.match(r"  (/\w+)", line)
        option = named.group(1) if named else option
        given = re.search(r"default (\w+)\)$", line)
        if given:
            defaults[option] = given.group(1)
    return defaults


def test_the_usage_names_the_defaults_the_readme_names(brev):
    usage = brev.run("/?").stdout.decode()
    defaults = usage_defaults(usage)
    assert defaults == {"/DefaultType": "binary", "/Overwrite": "always", "/RetryCount": "20",
                        "/RetryDelay": "10"}, usage
    readme = README.read_text()
    for option, value in defaults.items():
        assert f"`{option} {value}`" in readme, option


@pytest.fixture(scope="module")
def site():
    extra = "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_umask=022\n"
    with LocalUser() as user, Vsftpd(extra) as server:
        yield user, server


@pytest.mark.parametrize("name", list(CASES))
def test_readme_example(tmp_path, site, name):
    user, server = site
    setup, check = CASES[name]
    home = tmp_path / "home"
    home.mkdir()
    tools = tmp_path / "bin"
    tools.mkdir()
    (tools / "brevcmd").symlink_to(_brevcmd_path())
    (tools / "sessiondrive").symlink_to(_sessiondrive_path())
    env = {"PATH": f"{tools}:/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8",
           "BREVANT_USER_HIVE": str(tmp_path / "user.reg"),
           "BREVANT_MACHINE_HIVE": str(tmp_path / "machine.reg")}
    setup(home, user)
    try:
        script = localise(readme_examples()[name], server.port)
        result = subprocess.run(["bash", "-e", "-c", script], input=PASSWORD.encode() + b"\n",
                                capture_output=True, cwd=home, env=env, timeout=60)
        assert result.returncode == 0, (script, result.stdout.decode(errors="replace"),
                                        result.stderr.decode(errors="replace"))
        check(home, user)
    finally:
        for path in user.home.iterdir():
            if path.name not in (".bashrc", ".profile", ".bash_logout"):
                shutil.rmtree(path) if path.is_dir() else path.unlink()


def layout_rows():
    """{folder: its text} of the table under "## Layout", in README order."""
    section = README.read_text().split("## Layout", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        row = re.fullmatch(r"\| `([^`]+)/` \| (.*) \|", line.strip())
        if row:
            rows[row.group(1)] = row.group(2)
    return rows


def named_folders(rows):
    """The folders the table names: each row's, and the sub-folders written `name/` in it."""
    named = set(rows)
    for folder, text in rows.items():
        named.update(f"{folder}/{sub}" for sub in re.findall(r"`([\w./-]+)/`", text))
    return named


def folders_with_code():
    """Every folder of the repository that holds code, a build file or a script."""
    skipped = {".git", "__pycache__"}
    found = set()
    for path in ROOT.rglob("*"):
        relative = path.relative_to(ROOT)
        if any(part in skipped or part.startswith("build") for part in relative.parts):
            continue
        code = path.suffix in {".cpp", ".h", ".inc", ".in", ".py", ".sh", ".cmake"} or \
            path.name == "CMakeLists.txt" or os.access(path, os.X_OK)
        if path.is_file() and code and relative.parent != pathlib.Path("."):
            found.add(relative.parent.as_posix())
    return found


def libraries():
    """[(folder, [folders it links])] of the build's libraries, interface groups resolved."""
    build = (ROOT / "CMakeLists.txt").read_text()
    folder_of = {}
    links = []
    for name, words in re.findall(r"^brev_library\((\S+) (.*?)\)", build, re.M | re.S):
        words = [w for w in words.split() if w != "FLAT"]
        folder_of[name] = words[0]
        links.append((words[0], words[1:]))
    groups = dict(re.findall(r"target_link_libraries\((\S+) INTERFACE (.*?)\)", build, re.S))

    def folders(name):
        if name in groups:
            return [f for member in groups[name].split() for f in folders(member)]
        return [folder_of[name]]

    return [(folder, [f for dep in deps for f in folders(dep)]) for folder, deps in links]


def test_the_layout_table_names_every_folder_and_lists_each_library_after_its_own():
    rows = layout_rows()
    named = named_folders(rows)
    # A sub-folder a row names stands for its own sub-folders too (tests/store/isam is in store/).
    unnamed = [f for f in folders_with_code()
               if f not in named and not any(f.startswith(n + "/") for n in named - set(rows))]
    assert sorted(unnamed) == []
    assert sorted(f for f in named if not (ROOT / f).is_dir()) == []
    order = list(rows)
    for folder, deps in libraries():
        assert folder in order, folder
        later = [dep for dep in deps if order.index(dep) > order.index(folder)]
        assert later == [], folder
