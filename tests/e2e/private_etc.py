"""Runs a command where chosen files of /etc are replaced, without touching the machine's own:
for what a test needs of the password database or the name service. Start it in a private mount
namespace, and with --dns in a private network namespace too:

    unshare -m [-n] --propagation private python3 private_etc.py \\
        [--bind FILE:/etc/NAME ...] [--dns NAME=IPV6 ...] -- COMMAND ...

--dns answers name lookups on 127.0.0.1:53 (made the only name server): each NAME with its IPv6
address and no IPv4 one, any other name as missing. The command's status is this script's.

As a module, `run` starts it for a test and `available` tells whether this machine lets it."""

import argparse
import functools
import ipaddress
import os
import pathlib
import socket
import struct
import subprocess
import sys
import tempfile
import threading

HERE = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"

TYPE_AAAA = 28
CLASS_IN = 1


def _question(packet):
    """(name in lower case, qtype, end of the question) of a DNS query, or None."""
    pos, labels = 12, []
    while pos < len(packet):
        length = packet[pos]
        pos += 1
        if length == 0:
            break
        if length > 63 or pos + length > len(packet):
            return None
        labels.append(packet[pos:pos + length].decode("ascii", "replace").lower())
        pos += length
    if pos + 4 > len(packet):
        return None
    qtype, _ = struct.unpack("!HH", packet[pos:pos + 4])
    return ".".join(labels), qtype, pos + 4


def _answer(packet, names):
    if len(packet) < 12:
        return None
    asked = _question(packet)
    if asked is None:
        return None
    name, qtype, end = asked
    (ident,) = struct.unpack("!H", packet[:2])
    if name not in names:
        return struct.pack("!HHHHHH", ident, 0x8183, 1, 0, 0, 0) + packet[12:end]  # NXDOMAIN
    records = b""
    if qtype == TYPE_AAAA:
        address = ipaddress.IPv6Address(names[name]).packed
        records = struct.pack("!HHHIH", 0xC00C, TYPE_AAAA, CLASS_IN, 60, 16) + address
    # A name that exists: an A question gets no record (the answer "no data").
    return struct.pack("!HHHHHH", ident, 0x8180, 1, 1 if records else 0, 0, 0) + \
        packet[12:end] + records


def _serve_dns(names):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))

    def loop():
        while True:
            packet, peer = server.recvfrom(4096)
            reply = _answer(packet, names)
            if reply is not None:
                server.sendto(reply, peer)

    threading.Thread(target=loop, daemon=True).start()
    conf = tempfile.NamedTemporaryFile("w", suffix=".resolv.conf", delete=False)
    conf.write("nameserver 127.0.0.1\noptions attempts:1 timeout:2\n")
    conf.close()
    return conf.name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", action="append", default=[])
    parser.add_argument("--dns", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    binds = [tuple(b.split(":", 1)) for b in args.bind]
    if args.dns:
        names = dict(entry.split("=", 1) for entry in args.dns)
        binds.append((_serve_dns({n.lower(): a for n, a in names.items()}), "/etc/resolv.conf"))
    for source, target in binds:
        subprocess.run(["mount", "--bind", source, target], check=True)
    status = subprocess.run(command).returncode
    sys.exit(status if status >= 0 else 128 - status)


def _unshare(dns):
    return ["unshare", "-m", *(["-n"] if dns else []), "--propagation", "private"]


@functools.lru_cache(maxsize=None)
def available(dns=False):
    """Whether private namespaces (with a network of their own when `dns`) can be made here."""
    try:
        probe = subprocess.run([*_unshare(dns), "true"], capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return probe.returncode == 0


def run(command, *, env, cwd, binds=(), dns=None, timeout=60):
    """Runs `command` with `binds` ({file: "/etc/NAME"}) in place and the names of `dns`
    ({name: IPv6 address}) served."""
    wrapper = [*_unshare(bool(dns)), PYTHON, str(HERE / "private_etc.py")]
    for source, target in dict(binds).items():
        wrapper += ["--bind", f"{source}:{target}"]
    for name, address in (dns or {}).items():
        wrapper += ["--dns", f"{name}={address}"]
    return subprocess.run([*wrapper, "--", *[str(c) for c in command]], env=env, cwd=cwd,
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout)


if __name__ == "__main__":
    main()
