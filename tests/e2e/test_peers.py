"""The servers the tests start are theirs: a test never talks to another process that happened
to hold the port its server was given."""

import socket

import pytest

import peers


@pytest.mark.parametrize("server", [peers.Proftpd, peers.Vsftpd], ids=lambda c: c.name)
def test_a_server_whose_port_another_process_holds_starts_on_another(monkeypatch, server):
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        taken = holder.getsockname()[1]
        given = iter([taken])
        real = peers.free_port
        monkeypatch.setattr(peers, "free_port", lambda: next(given, None) or real())
        with server() as started:
            assert started.port != taken
            with socket.create_connection(("127.0.0.1", started.port), timeout=10) as c:
                assert c.recv(4) == b"220 "
