"""A scripted command-template proxy for the end-to-end tests.

`CommandProxy(prompt)` listens on 127.0.0.1. On each connection it prints a banner line, then
the prompt in two pieces (so the client must assemble it), reads one command line
"connect HOST PORT" and, for HOST 127.0.0.1, connects there and relays bytes both ways without
answering anything itself. Every command line is recorded in `commands`, as the raw bytes that
came; `sessions` counts the connections.
"""

import re
import select
import socket
import threading
import time

COMMAND = re.compile(rb"connect (\S+) (\d+)\r\n")


class CommandProxy:
    def __init__(self, prompt=b"proxy> "):
        self.prompt = prompt
        self.commands = []
        self.sessions = 0
        self._lock = threading.Lock()
        self._stop = False
        self._threads = []

    def __enter__(self):
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        thread = threading.Thread(target=self._accept_loop, daemon=True)
        thread.start()
        self._threads.append(thread)
        return self

    def __exit__(self, *exc):
        self._stop = True
        for thread in self._threads:
            thread.join(5)
        self._listener.close()

    def recorded(self):
        with self._lock:
            return list(self.commands)

    def _accept_loop(self):
        while not self._stop:
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.sessions += 1
            thread = threading.Thread(target=self._session, args=(client,), daemon=True)
            thread.start()
            self._threads.append(thread)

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
            self._pump(client, server)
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

    def _pump(self, client, server):
        while not self._stop:
            ready, _, _ = select.select([client, server], [], [], 0.2)
            for source, target in ((client, server), (server, client)):
                if source in ready:
                    data = source.recv(65536)
                    if not data:
                        return
                    target.sendall(data)
