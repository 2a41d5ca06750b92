"""SOCKS firewalls on 127.0.0.1 for the end-to-end tests: dante (SOCKS 4 and 5, with or without
a user name and password checked against a system user) and microsocks (SOCKS 5, CONNECT only)."""

import shutil
import subprocess
import tempfile
import pathlib

from peers import _stop, free_port, wait_ready

DANTE_CONF = """logoutput: {log}
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
clientmethod: none
socksmethod: {method}
user.privileged: root
user.unprivileged: nobody
client pass {{
  from: 127.0.0.1/32 to: 127.0.0.1/32
  log: error connect disconnect
}}
socks pass {{
  from: 127.0.0.1/32 to: 127.0.0.1/32
  command: connect bind bindreply udpassociate udpreply
  log: error connect disconnect
}}
"""


class SystemUser:
    """A login user with a password, for dante's username method (it reads /etc/shadow)."""

    def __init__(self, name, password):
        self.name, self.password = name, password

    def __enter__(self):
        subprocess.run(["userdel", self.name], capture_output=True)
        subprocess.run(["useradd", "-M", "-s", "/bin/sh", self.name], check=True)
        subprocess.run(["chpasswd"], input=f"{self.name}:{self.password}\n".encode(), check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["userdel", self.name], capture_output=True)


class Dante:
    def __init__(self, method="none"):
        self.method = method

    def __enter__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="brev-dante-"))
        self.port = free_port()
        conf = self.root / "danted.conf"
        conf.write_text(DANTE_CONF.format(log=self.root / "danted.log", port=self.port,
                                          method=self.method))
        self.proc = subprocess.Popen(["danted", "-f", str(conf), "-p", str(self.root / "pid")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_ready(self.port, self.proc)
        return self

    def __exit__(self, *exc):
        _stop(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)

    def log(self):
        return (self.root / "danted.log").read_text(errors="replace")


class Microsocks:
    def __init__(self, user=None, password=None):
        self.user, self.password = user, password

    def __enter__(self):
        self.port = free_port()
        args = ["microsocks", "-i", "127.0.0.1", "-p", str(self.port)]
        if self.user:
            args += ["-u", self.user, "-P", self.password]
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.errors)
        wait_ready(self.port, self.proc)
        return self

    def __exit__(self, *exc):
        _stop(self.proc)

    def log(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")
