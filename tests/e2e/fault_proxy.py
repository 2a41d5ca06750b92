"""A fault-injecting FTP relay for the end-to-end tests, in front of any real server.

`FaultProxy(server_port, *faults)` listens on 127.0.0.1 and passes every client session on to the
FTP server at `server_port`: the control connection line by line, and passive data connections
through ports of its own (each 227 reply is rewritten to name one; passive mode only). A `Fault`
fires at a command verb (optionally only when its argument holds `match`, and after `skip` such
commands went on unharmed), `times` times over all sessions (-1: every time). Actions, and the real behaviour each stands for:

  close  the session's control and data connections close instead of the command going on: a
         server process that dies or a session that an administrator or a watchdog kills.
  close-after  the command goes on, and the session closes right after the server's completion
         reply (2xx) to it has passed: the same, between two steps.
  lose-start  the command goes on, and the session closes as the server's start reply (1xx) to it
         arrives, which never reaches the client: the server has begun (an upload's file may be
         made or truncated) when its session dies.
  mute   the command is swallowed and never answered: a server that hangs.
  refuse the command is answered "550 Permission denied." and never passed on: a server that
         refuses it (a folder whose permissions changed, a rule of its own).
  cut    the download's data connection closes cleanly toward the client after `after` bytes,
         while the server sends its whole file and its 226 passes on unchanged: a data stream that
         ends early behind a success reply (a file cut while it was served, a middlebox that
         closes the data flow).
  reset  as cut, but the download's data connection is reset toward the client once it has every
         byte before `after`: a data connection that breaks (a middlebox or a server that gives
         it up) while the control connection stays and the server's 226 passes on.
  421    an upload's first `after` bytes reach the server, then the session gets "421" and closes
         (with `after_eof`, only once the client has sent all its data): a server that shuts down
         or times a session out in the middle of a transfer.
  kill   a transfer's first `after` data bytes pass (either way), then the session's control and
         data connections close without a word: a session lost mid-file (a server process that
         dies, a network that fails). With `elsewhere` (another FaultProxy) it is that proxy's
         sessions that die: the server at the other end of an exchange between two servers,
         whose data does not pass its own proxy. With `data_first` (and no `elsewhere`) the
         client's end of the data connection is reset at that byte, the server's end stays open
         with what it sends dropped, and the session dies at the next line on its control
         connection, either way: the client learns of the loss from its data connection, or from
         the server at the other end of it, before the control connection tells it. With
         `then` (a callable) it is called once at that byte, before anything dies: a change the
         client meets only when it comes back (a local file replaced between a cut and a resume).
  short  an upload's first `after` bytes reach the server, whose data connection then ends
         cleanly, while the rest that the client sends is read and dropped: a middlebox that ends
         the data flow early, so every send succeeds and the server stores a short file with 226.
  hold   the replies to the command, from its start reply (1xx) on, reach the client only once
         `elsewhere` (another FaultProxy) has passed the final reply to a RETR, STOR or APPE of
         its own and the client has read that reply: in an exchange between two servers, a server
         whose start reply arrives late (its control connection is slow) and is read after the
         other server's final reply.

`commands` records every command line the client sent, `sessions` counts the sessions, `held`
the start replies that a hold kept back until its moment came.
"""

import dataclasses
import fcntl
import re
import select
import socket
import struct
import threading
import time

from loopback_relay import LoopbackListener

PASV = re.compile(rb"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
TRANSFER_VERBS = ("RETR", "STOR", "APPE", "LIST", "NLST")


def _proc_address(address):
    ip, port = address
    return "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(ip))[0], port)


def _read_by_peer(sock):
    """True once every byte sent on `sock` (a loopback connection) has been read by the process
    at its other end: none unacknowledged here, none unread there (the kernel's queues)."""
    here, there = _proc_address(sock.getsockname()), _proc_address(sock.getpeername())
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            unsent, unread = (int(n, 16) for n in fields[4].split(":"))
            if (fields[1], fields[2]) == (here, there) and unsent:
                return False
            if (fields[1], fields[2]) == (there, here) and unread:
                return False
    return True


@dataclasses.dataclass
class Fault:
    verb: str
    action: str
    match: str = ""
    times: int = 1
    after: int = 0
    after_eof: bool = False
    skip: int = 0  # matching commands passed on before the fault first fires
    elsewhere: object = None  # kill: the FaultProxy whose sessions die; hold: whose end waits
    data_first: bool = False  # kill: the data connection breaks first, the control at its next line
    then: object = None  # kill: called once as the sessions are about to die

    def fires(self, verb, argument):
        if self.times == 0 or verb != self.verb or self.match not in argument:
            return False
        if self.skip > 0:
            self.skip -= 1
            return False
        return True


class _Session:
    def __init__(self, proxy, client):
        self.proxy = proxy
        self.client = client
        self.server = None
        self.lock = threading.Lock()  # one writer at a time toward the client's control
        self.sockets = [client]
        self.data = None  # the latest passive data relay
        self.moving = None  # the relay of the running transfer
        self.closed = False
        self.close_after_reply = False
        self.close_at_start = False
        self.dying = False  # dies at the next line on its control connection
        self.transferring = False  # a file's transfer command awaits its final reply
        self.hold = None  # the hold fault whose start reply is still to come

    def send_client(self, data):
        with self.lock:
            if not self.closed:
                self.client.sendall(data)

    def kill(self):
        with self.lock:
            self.closed = True
            for sock in self.sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                try:
                    sock.close()
                except OSError:
                    pass

    def track(self, sock):
        with self.lock:
            self.sockets.append(sock)
            if self.closed:
                sock.close()


class _DataRelay:
    """One passive data connection: the client's end on a port of the proxy, the server's end on
    the port its 227 named."""

    def __init__(self, session, server_port):
        self.session = session
        self.server_port = server_port
        self.fault = None
        self.ready = threading.Event()  # the transfer command has been seen (or not sent)
        self.done = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(10)
        session.track(self.listener)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        try:
            self._relay()
        finally:
            self.done.set()

    def _relay(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        self.session.track(client)
        try:
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=10)
        except OSError:
            client.close()
            return
        self.session.track(server)
        self.client_end = client
        self.ready.wait(10)
        try:
            self._pump(client, server)
        except (OSError, ValueError):
            pass  # the session was killed under it
        for sock in (client, server):
            try:
                sock.close()
            except OSError:
                pass

    def _pump(self, client, server):
        fault = self.fault
        to_client = to_server = 0
        open_ends = {client, server}
        cut = False  # the client's end is gone; what the server sends is dropped
        dropping = False  # the server's end is done; what the client sends is dropped
        while open_ends:
            ready, _, _ = select.select(list(open_ends), [], [], 10)
            if not ready:
                return
            for sock in ready:
                data = sock.recv(65536)
                if sock is server:
                    if not data:
                        open_ends.discard(server)
                        # A short flow's client goes on sending into the void until it is done.
                        if not cut and not dropping:
                            client.shutdown(socket.SHUT_WR)
                        continue
                    if cut:
                        continue
                    if fault is not None and fault.action == "kill":
                        to_client += self._pass_until_kill(fault, client, data, to_client + to_server)
                        fault, cut = self._after_kill(fault, to_client + to_server, open_ends)
                        continue
                    if fault is not None and fault.action in ("cut", "reset"):
                        room = fault.after - to_client
                        client.sendall(data[:room])
                        to_client += min(room, len(data))
                        if to_client >= fault.after:
                            cut = True
                            if fault.action == "reset":
                                self._wait_acknowledged(client)
                                self._reset(client)
                            else:
                                client.shutdown(socket.SHUT_RDWR)
                                client.close()
                            open_ends.discard(client)
                        continue
                    client.sendall(data)
                    to_client += len(data)
                else:
                    if fault is not None and fault.action == "kill" and data:
                        to_server += self._pass_until_kill(fault, server, data, to_client + to_server)
                        fault, cut = self._after_kill(fault, to_client + to_server, open_ends)
                        continue
                    if fault is not None and fault.action == "short":
                        if not data:
                            open_ends.discard(client)
                            if not dropping:
                                server.shutdown(socket.SHUT_WR)
                            continue
                        if dropping:
                            continue
                        room = fault.after - to_server
                        server.sendall(data[:room])
                        to_server += min(room, len(data))
                        if to_server >= fault.after:
                            dropping = True
                            server.shutdown(socket.SHUT_WR)
                        continue
                    if fault is not None and fault.action == "421":
                        room = max(fault.after - to_server, 0)
                        if room:
                            server.sendall(data[:room])
                        to_server += len(data)
                        if not data or (to_server >= fault.after and not fault.after_eof):
                            self._close_with_421(server)
                            return
                        continue
                    if not data:
                        open_ends.discard(client)
                        server.shutdown(socket.SHUT_WR)
                        continue
                    server.sendall(data)
                    to_server += len(data)

    def _pass_until_kill(self, fault, to, data, passed):
        """Passes the bytes before the fault's byte on, and there kills the sessions: this one
        (the pump then fails on its closed sockets and stops), or the other proxy's, while this
        data goes on whole. Data first: the client's end of this data connection is reset, and
        the sessions die at their next command. Returns the bytes passed."""
        if fault.elsewhere is not None:
            to.sendall(data)
            if passed + len(data) >= fault.after:
                fault.elsewhere.kill_sessions()
            return len(data)
        room = max(fault.after - passed, 0)
        if room:
            to.sendall(data[:room])
        if passed + len(data) >= fault.after:
            if fault.then is not None:
                then, fault.then = fault.then, None
                then()
            if fault.data_first:
                self.session.dying = True
                self._reset(self.client_end)
            else:
                self.session.kill()
        return min(room, len(data))

    def _after_kill(self, fault, passed, open_ends):
        """(fault, cut) for the rest of the pump: the other side's loss lets this exchange go on
        unharmed; a reset client end leaves the server's end open, its data dropped, until the
        session dies."""
        if passed < fault.after:
            return fault, False
        if fault.elsewhere is not None:
            return None, False
        open_ends.discard(self.client_end)
        return fault, True

    SIOCOUTQ = 0x5411  # bytes the peer has not acknowledged yet

    @classmethod
    def _wait_acknowledged(cls, sock):
        """Until the peer has every byte sent (a reset throws away what it has not), at most 5 s."""
        for _ in range(500):
            waiting = struct.unpack("i", fcntl.ioctl(sock.fileno(), cls.SIOCOUTQ, b"\0" * 4))[0]
            if waiting == 0:
                return
            time.sleep(0.01)

    @staticmethod
    def _reset(sock):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def _close_with_421(self, server):
        server.close()
        self.session.send_client(b"421 Service not available, closing control connection.\r\n")
        self.session.kill()


class FaultProxy(LoopbackListener):
    backlog = 16

    def __init__(self, server_port, *faults):
        super().__init__()
        self.server_port = server_port
        self.faults = [dataclasses.replace(f) for f in faults]  # each proxy counts its own
        self.commands = []
        self.held = 0
        # Only a proxy that another one's hold waits for watches its transfers end: a final reply
        # to a file's transfer command has passed, and the client has read it.
        self.watched = False
        self.transfer_ended = threading.Event()
        for fault in self.faults:
            if fault.action == "hold":
                fault.elsewhere.watched = True
        self._live = []

    def __exit__(self, *exc):
        super().__exit__(*exc)
        for session in list(self._live):
            session.kill()

    def url(self, path="", user=None, password=None):
        auth = ""
        if user is not None:
            auth = user + (":" + password if password is not None else "") + "@"
        return f"ftp://{auth}127.0.0.1:{self.port}/{path}"

    def kill_sessions(self):
        """Closes every session's control and data connections at once."""
        for session in list(self._live):
            session.kill()

    def sent(self, verb):
        """The command lines of one verb that reached the proxy."""
        return [c for c in self.commands if c.split(" ", 1)[0].upper() == verb]

    def _take_fault(self, verb, argument):
        with self._lock:
            for fault in self.faults:
                if fault.fires(verb, argument):
                    if fault.times > 0:
                        fault.times -= 1
                    return fault
        return None

    def _accepted(self, client):
        # Session threads are not waited for: leaving the block kills their sessions.
        session = _Session(self, client)
        self._live.append(session)
        threading.Thread(target=self._session, args=(session,), daemon=True).start()

    def _session(self, session):
        try:
            session.server = socket.create_connection(("127.0.0.1", self.server_port), timeout=10)
            session.track(session.server)
            self._pump(session)
        except (OSError, ValueError):
            pass
        session.kill()

    def _pump(self, session):
        client, server = session.client, session.server
        from_client = from_server = b""
        while not self._stop and not session.closed:
            ready, _, _ = select.select([client, server], [], [], 0.2)
            if server in ready:
                data = server.recv(65536)
                if not data:
                    return
                from_server += data
                while b"\n" in from_server:
                    line, from_server = from_server.split(b"\n", 1)
                    if session.moving is not None and re.match(rb"2\d\d ", line):
                        # A completion reply passes once the data it completes has.
                        session.moving.done.wait(5)
                        session.moving = None
                    if session.dying:
                        return
                    if session.close_at_start and re.match(rb"1\d\d", line):
                        return
                    if session.hold is not None and re.match(rb"1\d\d ", line):
                        self._hold(session)
                    session.send_client(self._reply_line(session, line + b"\n"))
                    if session.transferring and re.match(rb"[2-5]\d\d ", line):
                        session.transferring = False
                        if self.watched:
                            threading.Thread(target=self._note_transfer_end,
                                             args=(session.client,), daemon=True).start()
                    if session.close_after_reply and re.match(rb"2\d\d ", line):
                        return
            if client in ready:
                data = client.recv(65536)
                if not data:
                    return
                from_client += data
                while b"\n" in from_client:
                    line, from_client = from_client.split(b"\n", 1)
                    if not self._command(session, line + b"\n"):
                        return

    def _hold(self, session):
        fault, session.hold = session.hold, None
        if fault.elsewhere.transfer_ended.wait(30):
            with self._lock:
                self.held += 1

    def _note_transfer_end(self, client):
        deadline = time.monotonic() + 10
        try:
            while not _read_by_peer(client) and time.monotonic() < deadline:
                time.sleep(0.005)  # polls the kernel's queues; nothing here waits on time alone
        except OSError:
            pass  # the session is gone: nothing more will be read
        self.transfer_ended.set()

    def _reply_line(self, session, line):
        found = PASV.match(line)
        if not found:
            return line
        numbers = [int(n) for n in found.groups()]
        session.data = _DataRelay(session, numbers[4] * 256 + numbers[5])
        port = session.data.port
        return b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port // 256, port % 256)

    def _command(self, session, line):
        """Passes one command on, or acts out its fault; False once the session is gone."""
        text = line.decode("latin-1").rstrip("\r\n")
        with self._lock:
            self.commands.append(text)
        if session.dying:
            return False
        verb, _, argument = text.partition(" ")
        # An ABOR comes after Telnet's "interrupt process" and "data mark" (IAC IP IAC DM).
        verb = verb.lstrip("\xff\xf4\xf2").upper()
        fault = self._take_fault(verb, argument)
        data = session.data
        if verb in ("RETR", "STOR", "APPE"):
            session.transferring = True
        if fault is not None and fault.action == "hold":
            session.hold = fault
        if verb in TRANSFER_VERBS and data is not None:
            data.fault = (fault if fault is not None
                          and fault.action in ("cut", "reset", "421", "kill", "short") else None)
            session.data = None
            session.moving = data
            data.ready.set()
        if fault is not None and fault.action == "close":
            session.kill()
            return False
        if fault is not None and fault.action == "mute":
            return True
        if fault is not None and fault.action == "refuse":
            session.send_client(b"550 Permission denied.\r\n")
            return True
        if fault is not None and fault.action == "close-after":
            session.close_after_reply = True
        if fault is not None and fault.action == "lose-start":
            session.close_at_start = True
        session.server.sendall(line)
        return True
