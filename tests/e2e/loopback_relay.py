"""What the scripted firewalls and proxies of the end-to-end tests share.

`LoopbackListener` listens on 127.0.0.1 on a free port (`port`) while its `with` block runs; an
accept loop on its own thread counts the clients in `sessions` and hands each one to `_session`
on a thread of its own. Leaving the block stops the loops and waits for them, each within a bound.
`relay(client, server, stopped)` passes bytes both ways until either side closes.
"""

import select
import socket
import threading


class LoopbackListener:
    backlog = 8

    def __init__(self):
        self.sessions = 0
        self._lock = threading.Lock()
        self._stop = False
        self._threads = []

    def __enter__(self):
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(self.backlog)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        thread = threading.Thread(target=self._accept_loop, daemon=True)
        thread.start()
        self._threads.append(thread)
        return self

    def __exit__(self, *exc):
        self._stop = True
        for thread in list(self._threads):
            thread.join(5)
        self._listener.close()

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
            self._accepted(client)

    def _accepted(self, client):
        thread = threading.Thread(target=self._session, args=(client,), daemon=True)
        thread.start()
        self._threads.append(thread)

    def _session(self, client):
        raise NotImplementedError


def relay(client, server, stopped, from_client=None):
    """Relays until either side closes or `stopped()` holds. `from_client`, when given, gets each
    block the client sent and returns the bytes that go on to the server."""
    while not stopped():
        ready, _, _ = select.select([client, server], [], [], 0.2)
        for source, target in ((client, server), (server, client)):
            if source in ready:
                data = source.recv(65536)
                if not data:
                    return
                if source is client and from_client is not None:
                    data = from_client(data)
                if data:
                    target.sendall(data)
