"""A scripted FTP-level firewall for the end-to-end tests.

`Relay(kind, target_port)` listens on 127.0.0.1 and performs the login dialogue of one firewall
type, then relays the control connection to the FTP server on 127.0.0.1 (data connections go to
the server directly, as the PASV replies are passed on unchanged). Every command line that a
client sends is recorded in `lines`, exactly as it came.

Types (the client's "Firewall Type"):
  2  "OPEN host"; the relay answers 332 once it reached the server, then relays USER/PASS.
  3  "USER user@host:port"        4  "USER user@host port" (port 21 when missing)
  5  "USER fwuser" + "PASS fwpass" first, then "USER user@host port"
  6  "USER user@host[:port] fwuser", the user's PASS, then "ACCT fwpass" after a 332
Hosts must be 127.0.0.1; type 2 names no port and reaches `target_port`, as do the others when
they name none (port 21).
"""

import socket

from loopback_relay import LoopbackListener, relay


class Relay(LoopbackListener):
    def __init__(self, kind, target_port, fw_user="fwuser", fw_password="fwpass"):
        super().__init__()
        self.kind = kind
        self.target_port = target_port
        self.fw_user = fw_user
        self.fw_password = fw_password
        self.lines = []

    def commands(self):
        """The command lines recorded so far."""
        with self._lock:
            return list(self.lines)

    # ---- The sessions ----

    def _session(self, client):
        client.settimeout(10)
        reader = client.makefile("rb")
        opened = [reader, client]
        try:
            server = self._login(client, reader, opened)
            if server is not None:
                # The client sends one command at a time, so its reader holds nothing more.
                self._pump(client, server)
        except (OSError, ValueError):
            pass
        finally:
            for item in opened:
                try:
                    item.close()
                except OSError:
                    pass

    def _read_command(self, reader):
        raw = reader.readline(4096)
        if not raw:
            return None
        line = raw.decode("latin-1").rstrip("\r\n")
        with self._lock:
            self.lines.append(line)
        return line

    @staticmethod
    def _send(sock, text):
        sock.sendall((text + "\r\n").encode("latin-1"))

    @staticmethod
    def _read_reply(server_reader):
        """One whole reply from the server: its lines and its code."""
        lines = []
        first = server_reader.readline(4096).decode("latin-1").rstrip("\r\n")
        lines.append(first)
        code = first[:3]
        if len(first) > 3 and first[3] == "-":
            while True:
                line = server_reader.readline(4096).decode("latin-1").rstrip("\r\n")
                if not line:
                    break
                lines.append(line)
                if line[:3] == code and line[3:4] == " ":
                    break
        return code, lines

    def _connect(self, host, port, opened):
        if host != "127.0.0.1":
            return None, None
        server = socket.create_connection(("127.0.0.1", port), timeout=10)
        server_reader = server.makefile("rb")
        opened += [server_reader, server]
        code, _ = self._read_reply(server_reader)  # the server's greeting stays here
        if code != "220":
            return None, None
        return server, server_reader

    @staticmethod
    def _split_target(text, separator):
        """"user@host<sep>port" -> (user, host, port); port 21 when missing."""
        user, _, rest = text.rpartition("@")
        host, sep, port = rest.partition(separator)
        return user, host, int(port) if sep and port.isdigit() else 21

    def _login(self, client, reader, opened):
        self._send(client, "220 relay ready")
        kind = self.kind
        if kind == 5:
            line = self._read_command(reader)
            if line != "USER " + self.fw_user:
                self._send(client, "530 Unknown firewall user.")
                return None
            self._send(client, "331 Password required for %s." % self.fw_user)
            if self._read_command(reader) != "PASS " + self.fw_password:
                self._send(client, "530 Firewall login incorrect.")
                return None
            self._send(client, "230 Firewall login ok; name the server now.")
        line = self._read_command(reader)
        if line is None:
            return None
        if kind == 2:
            verb, _, host = line.partition(" ")
            if verb.upper() != "OPEN":
                self._send(client, "500 OPEN expected.")
                return None
            server, server_reader = self._connect(host, self.target_port, opened)
            if server is None:
                self._send(client, "421 Cannot reach %s." % host)
                return None
            self._send(client, "332 Connected to %s; log in now." % host)
            return server
        verb, _, argument = line.partition(" ")
        if verb.upper() != "USER" or "@" not in argument:
            self._send(client, "530 Name the server as user@host.")
            return None
        if kind == 3:
            user, host, port = self._split_target(argument, ":")
        elif kind in (4, 5):
            user, host, port = self._split_target(argument, " ")
        else:  # 6: "user@host[:port] fwuser"
            target, _, fw_user = argument.rpartition(" ")
            user, host, port = self._split_target(target, ":")
            if fw_user != self.fw_user:
                self._send(client, "530 Unknown firewall user.")
                return None
        if port == 21:
            port = self.target_port
        server, server_reader = self._connect(host, port, opened)
        if server is None:
            self._send(client, "421 Cannot reach %s." % host)
            return None
        self._send(server, "USER " + user)
        code, lines = self._read_reply(server_reader)
        for reply in lines:
            self._send(client, reply)
        if kind == 6 and code == "331":
            password = self._read_command(reader)
            if password is None:
                return None
            self._send(server, password)
            code, lines = self._read_reply(server_reader)
            if code != "230":
                for reply in lines:
                    self._send(client, reply)
                return server
            # The server took the login; the firewall still wants its own password.
            self._send(client, "332 Firewall password required (ACCT).")
            if self._read_command(reader) != "ACCT " + self.fw_password:
                self._send(client, "530 Firewall password incorrect.")
                return None
            for reply in lines:
                self._send(client, reply)
        return server

    def _pump(self, client, server):
        """Relays until either side closes; client lines are recorded one by one."""
        pending = b""

        def record(data):
            nonlocal pending
            pending += data
            whole, sep, pending = pending.rpartition(b"\n")
            if not sep:
                return b""
            with self._lock:
                for raw in whole.split(b"\n"):
                    self.lines.append(raw.decode("latin-1").rstrip("\r"))
            return whole + sep

        relay(client, server, lambda: self._stop, record)
