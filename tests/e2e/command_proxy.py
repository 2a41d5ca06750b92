"""A scripted command-template proxy for the end-to-end tests.

`CommandProxy(prompt)` listens on 127.0.0.1. On each connection it prints a banner line, then
the prompt in two pieces (so the client must assemble it), reads one command line
"connect HOST PORT" and, for HOST 127.0.0.1, connects there and relays bytes both ways without
answering anything itself. Every command line is recorded in `commands`, as the raw bytes that
came; `sessions` counts the connections.
"""

import re
import socket
import time

from loopback_relay import LoopbackListener, relay

COMMAND = re.compile(rb"connect (\S+) (\d+)\r\n")


class CommandProxy(LoopbackListener):
    def __init__(self, prompt=b"proxy> "):
        super().__init__()
        self.prompt = prompt
        self.commands = []

    def recorded(self):
        with self._lock:
            return list(self.commands)

    def _session(self, client):
        client.settimeout(10)
        server = None
        try:
            if self.prompt:
                half = len(self.prompt) // 2
                client.sendall(b"command proxy\r\n" + self.prompt[:half])
                time.sleep(0.05)
                client.sendall(self.prompt[half:])
            line, rest = self._read_line(client)
            with self._lock:
                self.commands.append(line)
            match = COMMAND.fullmatch(line)
            if match is None or match.group(1) != b"127.0.0.1":
                return
            server = socket.create_connection(("127.0.0.1", int(match.group(2))), timeout=10)
            if rest:
                server.sendall(rest)
            relay(client, server, lambda: self._stop)
        except OSError:
            pass
        finally:
            for sock in (client, server):
                if sock is not None:
                    sock.close()

    @staticmethod
    def _read_line(client):
        data = b""
        while b"\n" not in data and len(data) < 4096:
            chunk = client.recv(4096)
            if not chunk:
                break
            data += chunk
        line, sep, rest = data.partition(b"\n")
        return line + sep, rest
