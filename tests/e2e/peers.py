"""Real FTP servers on 127.0.0.1 for the end-to-end tests, each in a folder of its own.

Every server serves an anonymous tree `anon` (read-only at the top, writable in `anon/pub`);
pyftpdlib also serves `user` for the login user/12345. Use them as context managers.
"""

import os
import pathlib
import pwd
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
PEERS = pathlib.Path(os.environ.get("BREV_PEERS", REPO / "build" / "peers"))
PYTHON = "/usr/bin/python3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _ephemeral_low():
    try:
        return int(pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def _port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        return True


def passive_ports(count=16):
    """(first, last) of `count` ports, free now, below the kernel's ephemeral range, for a server
    that takes its passive ports from a range. A port of that range can become any connection's
    source port, and stays taken in TIME_WAIT for a minute after; a server held to it would fail
    every PASV meanwhile. Below it only explicit binds take ports, and a server with several tries
    the next one that is free."""
    high = _ephemeral_low() - count
    low = max(1024, high // 3)
    for _ in range(200):
        first = random.randrange(low, high)
        if all(_port_is_free(p) for p in range(first, first + count)):
            return first, first + count - 1
    raise RuntimeError("no %d free passive ports below %d" % (count, high + count))


class PortTaken(RuntimeError):
    """Another process listens on the port a server was given: start it again on another."""


def _listening_inodes(port):
    """Socket inodes of the TCP listeners on 127.0.0.1 or any address at `port`."""
    inodes = set()
    try:
        lines = pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]
    except OSError:
        return inodes
    for line in lines:
        fields = line.split()
        if len(fields) < 10 or fields[3] != "0A":  # 0A: LISTEN
            continue
        address, _, hexport = fields[1].partition(":")
        if int(hexport, 16) == port and address in ("0100007F", "00000000"):
            inodes.add(fields[9])
    return inodes


def _socket_inodes(pid):
    """Socket inodes held by the process and its descendants."""
    inodes = set()
    pending = [str(pid)]
    while pending:
        current = pending.pop()
        fds = pathlib.Path(f"/proc/{current}/fd")
        try:
            for fd in fds.iterdir():
                target = os.readlink(fd)
                if target.startswith("socket:["):
                    inodes.add(target[len("socket:["):-1])
        except OSError:
            pass
        try:
            for task in pathlib.Path(f"/proc/{current}/task").iterdir():
                pending += (task / "children").read_text().split()
        except OSError:
            pass
    return inodes


def wait_ready(port, proc, timeout=10.0):
    """Returns once `proc` (or a process it started) listens on `port`. A connection that merely
    succeeds proves nothing: before the server binds, the port may be another process's listener
    or even the probe's own source port (a self-connected socket), and the test would then talk
    to something that is not its server."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        listeners = _listening_inodes(port)
        if proc.poll() is not None:
            if listeners:
                raise PortTaken("port %d is another process's" % port)
            raise RuntimeError("server exited with %s" % proc.returncode)
        if listeners & _socket_inodes(proc.pid):
            return
        time.sleep(0.02)
    raise RuntimeError("server on port %d not ready" % port)


def start_on_a_free_port(start, stop, attempts=5):
    """Runs start() until its server listens on the port it chose; stop() cleans a failed try."""
    for attempt in range(attempts):
        try:
            start()
            return
        except PortTaken:
            stop()
            if attempt == attempts - 1:
                raise


def _stop(proc):
    if proc.poll() is not None:
        return
    children = []
    try:
        children = pathlib.Path(f"/proc/{proc.pid}/task/{proc.pid}/children").read_text().split()
    except OSError:
        pass
    proc.terminate()
    for child in children:
        try:
            os.kill(int(child), 15)
        except (OSError, ValueError):
            pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)


def _public_dir(prefix):
    """A folder whose parents are all world-readable (servers drop privileges)."""
    base = pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))
    base.chmod(0o755)
    return base


class Server:
    name = "server"
    port = 0
    anon: pathlib.Path
    pub: pathlib.Path

    def __enter__(self):
        start_on_a_free_port(self.start, self.stop)
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        _stop(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)

    def url(self, path="", user=None, password=None):
        auth = ""
        if user is not None:
            auth = user + (":" + password if password is not None else "") + "@"
        return f"ftp://{auth}127.0.0.1:{self.port}/{path}"


class PyFtpd(Server):
    """pyftpdlib, with a fault mode of pyftpd_peer.py."""

    def __init__(self, mode="plain", env=None):
        self.mode = mode
        self.name = "pyftpdlib-" + mode
        self.env = env or {}

    def start(self):
        self.root = _public_dir("brev-pyftpd-")
        self.anon = self.root / "anon"
        self.pub = self.anon / "pub"
        self.user_dir = self.root / "user"
        for d in (self.anon, self.pub, self.user_dir):
            d.mkdir(parents=True)
        env = dict(os.environ)
        env.update(self.env)
        self.proc = subprocess.Popen(
            [PYTHON, str(HERE / "pyftpd_peer.py"), str(self.root), self.mode],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("READY "):
            _stop(self.proc)
            raise RuntimeError("pyftpdlib did not start")
        self.port = int(line.split()[1])

    def log(self):
        return (self.root / f"pyftpd-{self.mode}.log").read_text(errors="replace")


VSFTPD_CONF = """listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}/anon
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
local_enable=YES
pam_service_name=vsftpd
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
port_promiscuous=YES
pasv_promiscuous=YES
secure_chroot_dir={root}/empty
seccomp_sandbox=NO
xferlog_enable=YES
vsftpd_log_file={root}/vsftpd.log
log_ftp_protocol=YES
"""


class Vsftpd(Server):
    """vsftpd; `extra` holds further lines of its configuration."""

    name = "vsftpd"

    def __init__(self, extra=""):
        self.extra = extra

    def start(self):
        self.root = _public_dir("brev-vsftpd-")
        self.anon = self.root / "anon"
        self.pub = self.anon / "pub"
        (self.root / "empty").mkdir()
        self.anon.mkdir()
        self.pub.mkdir()
        self.pub.chmod(0o777)
        conf = self.root / "vsftpd.conf"
        conf.write_text(VSFTPD_CONF.format(root=self.root) + self.extra)
        self.port = free_port()
        self.passive = passive_ports()
        logfile = open(self.root / "stdout.log", "w+")
        self.proc = subprocess.Popen(
            ["vsftpd", str(conf), f"-olisten_port={self.port}",
             f"-opasv_min_port={self.passive[0]}", f"-opasv_max_port={self.passive[1]}"],
            stdin=logfile, stdout=logfile, stderr=logfile)
        wait_ready(self.port, self.proc)

    def log(self):
        return (self.root / "vsftpd.log").read_text(errors="replace")


PROFTPD_CONF = """ServerType            standalone
ServerName            "brev test"
Port                  {port}
DefaultAddress        127.0.0.1
SocketBindTight       on
UseIPv6               off
User                  nobody
Group                 nogroup
Umask                 022
ScoreboardFile        {root}/run/proftpd.scoreboard
PidFile               {root}/run/proftpd.pid
DelayTable            {root}/run/proftpd.delay
ControlsEngine        off
WtmpLog               off
UseReverseDNS         off
LangEngine            off
SystemLog             {root}/proftpd.log
TransferLog           {root}/xferlog
AuthPAM               off
AuthOrder             mod_auth_unix.c
RequireValidShell     off
AllowStoreRestart     on
AllowForeignAddress   on
<Directory />
  AllowOverwrite      on
</Directory>
<Anonymous {root}/anon>
  User                ftp
  Group               nogroup
  UserAlias           anonymous ftp
  <Directory pub>
    AllowOverwrite    on
    <Limit WRITE>
      AllowAll
    </Limit>
  </Directory>
{anon_extra}</Anonymous>
"""


class Proftpd(Server):
    """proftpd; `anon_extra` holds further lines of its anonymous site's configuration."""

    name = "proftpd"

    def __init__(self, anon_extra=""):
        self.anon_extra = anon_extra

    def start(self):
        binary = PEERS / "proftpd-root" / "usr" / "sbin" / "proftpd"
        self.root = _public_dir("brev-proftpd-")
        self.anon = self.root / "anon"
        self.pub = self.anon / "pub"
        (self.root / "run").mkdir()
        self.anon.mkdir()
        self.pub.mkdir()
        ftp = pwd.getpwnam("ftp")
        os.chown(self.pub, ftp.pw_uid, ftp.pw_gid)
        self.port = free_port()
        conf = self.root / "proftpd.conf"
        conf.write_text(PROFTPD_CONF.format(root=self.root, port=self.port,
                                            anon_extra=self.anon_extra))
        logfile = open(self.root / "stdout.log", "w+")
        self.proc = subprocess.Popen([str(binary), "-n", "-q", "-c", str(conf)],
                                     stdin=subprocess.DEVNULL, stdout=logfile, stderr=logfile)
        wait_ready(self.port, self.proc)

    def log(self):
        return (self.root / "stdout.log").read_text(errors="replace")


class PureFtpd(Server):
    """pure-ftpd, unpacked. Anonymous logins always use the home of user `ftp`, so the server runs
    in a mount namespace of its own in which this test's `anon` is mounted there. Anonymous users
    may not overwrite files: with `login`, `pub` is in the home of the virtual user "user"
    (password "12345"), who may, and url() logs in as that user."""

    name = "pure-ftpd"

    def __init__(self, login=False):
        self.login = login

    def start(self):
        root = PEERS / "pure-root" / "usr"
        self.root = _public_dir("brev-pureftpd-")
        self.anon = self.root / "anon"
        self.user_dir = self.root / "user"
        self.pub = (self.user_dir if self.login else self.anon) / "pub"
        for d in (self.anon, self.anon / "pub", self.user_dir, self.user_dir / "pub"):
            d.mkdir()
        nobody = pwd.getpwnam("nobody")
        ftp = pwd.getpwnam("ftp")
        os.chown(self.anon / "pub", ftp.pw_uid, ftp.pw_gid)
        for d in (self.user_dir, self.user_dir / "pub"):
            os.chown(d, nobody.pw_uid, nobody.pw_gid)
        users = self.root / "pureftpd.pdb"
        made = subprocess.run(
            [str(root / "bin" / "pure-pw"), "useradd", "user", "-u", "nobody", "-g", "nogroup",
             "-d", str(self.user_dir), "-f", str(self.root / "pureftpd.passwd"), "-F",
             str(users), "-m"], input=b"12345\n12345\n", capture_output=True)
        if made.returncode != 0:
            raise RuntimeError("pure-pw: " + made.stderr.decode(errors="replace"))
        self.port = free_port()
        # -l puredb the virtual user, -M anonymous mkdir, -w/-W FXP for users and anonymous.
        command = (f'mount --bind "{self.anon}" "{ftp.pw_dir}" && exec "{root}/sbin/pure-ftpd" '
                   f'-S 127.0.0.1,{self.port} -4 -H -c 50 -C 50 -l puredb:{users} -M -w -W')
        logfile = open(self.root / "stdout.log", "w+")
        self.proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                      command],
                                     stdin=subprocess.DEVNULL, stdout=logfile, stderr=logfile)
        wait_ready(self.port, self.proc)

    def url(self, path="", user=None, password=None):
        if self.login and user is None:
            user, password = "user", "12345"
        return super().url(path, user, password)

    def log(self):
        return (self.root / "stdout.log").read_text(errors="replace")


SERVERS = {"pyftpdlib": PyFtpd, "vsftpd": Vsftpd, "proftpd": Proftpd}


if __name__ == "__main__":
    # Smoke check: start each server and print its greeting.
    for name, cls in SERVERS.items():
        with cls() as server:
            with socket.create_connection(("127.0.0.1", server.port), timeout=5) as s:
                print(name, s.recv(200).decode().strip(), file=sys.stderr)


FTP_PROXY_CONF = """[-Global-]
Listen              127.0.0.1
Port                {port}
DestinationAddress  127.0.0.1
DestinationPort     {target}
AllowMagicUser      yes
SameAddress         no
ServerType          standalone
LogDestination      {logs}/ftp-proxy.log
LogLevel            DBG
PidFile             {logs}/ftp-proxy.pid
User                nobody
Group               nogroup
TimeOut             120
ForkLimit           1000
"""


class FtpProxy:
    """The ftp-proxy package: an FTP-level proxy taking "USER user@host:port" logins.

    `target` is the port a plain "USER name" is sent on to (DestinationPort)."""

    name = "ftp-proxy"

    def __init__(self, target):
        self.target = target

    def start(self):
        self.root = _public_dir("brev-ftpproxy-")
        logs = self.root / "logs"
        logs.mkdir()
        logs.chmod(0o777)  # the daemon writes as nobody
        self.port = free_port()
        conf = self.root / "ftp-proxy.conf"
        conf.write_text(FTP_PROXY_CONF.format(port=self.port, target=self.target, logs=logs))
        out = open(self.root / "stdout.log", "w+")
        self.proc = subprocess.Popen(["ftp-proxy", "-d", "-n", "-f", str(conf)],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        wait_ready(self.port, self.proc)

    def __enter__(self):
        start_on_a_free_port(self.start, self.__exit__)
        return self

    def __exit__(self, *exc):
        _stop(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)

    def log(self):
        return (self.root / "logs" / "ftp-proxy.log").read_text(errors="replace")
