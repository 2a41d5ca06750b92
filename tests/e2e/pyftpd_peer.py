"""A scripted FTP server for the end-to-end tests: pyftpdlib with faults chosen by mode.

Usage: pyftpd_peer.py ROOT MODE. Serves ROOT/user (user "user", password "12345") and ROOT/anon
(anonymous, read/write) on 127.0.0.1 and prints "READY <port>" once it listens.
"""

import asynchat
import fcntl
import logging
import os
import socket
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import (BufferedIteratorProducer, DTPHandler, FTPHandler,
                                ThrottledDTPHandler)
from pyftpdlib.servers import FTPServer

import otp_rfc2289


class Peer(FTPHandler):
    permit_foreign_addresses = True
    auth_failed_timeout = 0


class Greeting421(Peer):
    """Refuses every session with a 421 greeting, then closes."""

    def handle(self):
        self.on_connect()
        self.respond("421 Too many connections, try later.")
        self.close_when_done()


class Syst(Peer):
    def ftp_SYST(self, line):
        self.respond("215 Windows_NT")


class Canned(Peer):
    lines = [
        "-rw-r--r--   1 owner    group        1234 Jan 02  2001 canned.txt",
        "drwxr-xr-x   2 owner    group        4096 Feb 15 10:43 dir",
    ]

    def ftp_LIST(self, path):
        self.push_dtp_data("".join(l + "\r\n" for l in self.lines).encode(), cmd="LIST")
        return path


class NoPasvNoRest(Peer):
    proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("PASV", "EPSV", "REST")}


class Pasv502(Peer):
    def ftp_PASV(self, line):
        self.respond("502 Passive mode not allowed.")

    ftp_EPSV = ftp_PASV


class CutDTP(DTPHandler):
    """Sends `cut_after` bytes of a file, then cuts the transfer short with `_cut` (once, from
    the loop)."""

    cut_after = 0
    _cutting = False

    def send(self, data):
        if self.file_obj is None:
            return super().send(data)
        room = self.cut_after - self.tot_bytes_sent
        if room <= 0 or self._cutting:
            self._cut_later()
            return 0
        sent = super().send(data[:room])
        if self.tot_bytes_sent >= self.cut_after:
            self._cut_later()
        return sent

    def _cut_later(self):
        if not self._cutting:
            self._cutting = True
            self.ioloop.call_later(0, self._cut)

    def _cut(self):
        raise NotImplementedError

    SIOCOUTQ = 0x5411  # bytes the peer has not acknowledged yet
    _waited = 0

    def _unacknowledged(self):
        return struct.unpack("i", fcntl.ioctl(self.socket.fileno(), self.SIOCOUTQ, b"\0" * 4))[0]

    def _acknowledged(self):
        """True once the peer has every byte sent, or after 5 s of asking (a client that stopped
        reading); else asks again in 10 ms."""
        if self._unacknowledged() > 0 and self._waited < 500:
            self._waited += 1
            self.ioloop.call_later(0.01, self._cut)
            return False
        return True


class DropDTP(CutDTP):
    """Closes data and control after DROP_AFTER bytes of a file sent or received, with no final
    reply; only in the first DROP_TIMES transfers when that is set, later ones move whole."""

    cut_after = int(os.environ.get("DROP_AFTER", "1000"))
    drops_left = int(os.environ.get("DROP_TIMES", "-1"))  # shared by every session

    def send(self, data):
        if DropDTP.drops_left == 0 and not self._cutting:
            return DTPHandler.send(self, data)
        return super().send(data)

    def handle_read(self):
        super().handle_read()
        if DropDTP.drops_left != 0 and self.tot_bytes_received >= self.cut_after:
            # What was received is in the file already: drop at once.
            DropDTP.drops_left -= 1
            logging.info("drop after %d bytes received", self.tot_bytes_received)
            self.cmd_channel.close()

    handle_read_event = handle_read

    def _cut(self):
        # Dropped once the client has the bytes, and a moment later, so that what was sent has
        # reached its file and a resume has something to resume.
        if self._closed or not self._acknowledged():
            return
        DropDTP.drops_left -= 1
        logging.info("drop after %d bytes", self.tot_bytes_sent)
        self.ioloop.call_later(0.05, self.cmd_channel.close)


class Drop(Peer):
    dtp_handler = DropDTP
    use_sendfile = False


class ResetDTP(CutDTP):
    """Resets the data connection (SO_LINGER 0) after RESET_AFTER bytes of a file, then answers
    226 as if the file had gone out whole."""

    cut_after = int(os.environ.get("RESET_AFTER", "3000000"))

    def _cut(self):
        # A reset throws away what the peer has not acknowledged, so wait until it has every
        # byte: then all that was sent before the reset is what the client must have received.
        if self._closed or not self._acknowledged():
            return
        logging.info("reset after %d bytes, %d unacknowledged", self.tot_bytes_sent,
                     self._unacknowledged())
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.transfer_finished = True
        self._resp = ("226 Transfer complete.", logging.debug)
        self.close()


class Reset(Peer):
    dtp_handler = ResetDTP
    use_sendfile = False


class Slow(Peer):
    dtp_handler = type(
        "SlowDTP",
        (ThrottledDTPHandler,),
        dict(read_limit=int(os.environ.get("SLOW_RATE", "20480")),
             write_limit=int(os.environ.get("SLOW_RATE", "20480"))),
    )
    use_sendfile = False


class FreezeDTP(DTPHandler):
    """Sends FREEZE_AFTER bytes of a file, then hangs the whole server (no data, no replies, the
    connections left open) for FREEZE_SECONDS."""

    freeze_after = int(os.environ.get("FREEZE_AFTER", "100000"))

    def send(self, data):
        if self.file_obj is not None and self.tot_bytes_sent >= self.freeze_after:
            logging.info("freezing after %d bytes", self.tot_bytes_sent)
            time.sleep(float(os.environ.get("FREEZE_SECONDS", "60")))
        return super().send(data[:max(self.freeze_after - self.tot_bytes_sent, 1)])


class Freeze(Peer):
    dtp_handler = FreezeDTP
    use_sendfile = False


class HangAtEnd(Peer):
    """Sends (or stores) a whole file and closes the data connection, then hangs the whole server
    for FREEZE_SECONDS instead of answering 226."""

    transferring = False

    def ftp_RETR(self, file):
        self.transferring = True
        return super().ftp_RETR(file)

    def ftp_STOR(self, file, mode="w"):
        self.transferring = True
        return super().ftp_STOR(file, mode)

    def respond(self, resp, *args, **kwargs):
        if resp.startswith("226") and self.transferring:
            logging.info("hanging before: %s", resp)
            time.sleep(float(os.environ.get("FREEZE_SECONDS", "60")))
        return super().respond(resp, *args, **kwargs)


class ShortDataTimeout(Peer):
    """Gives up a data connection that moved nothing for DATA_TIMEOUT seconds (421, then closes
    the session), as servers do after some minutes."""

    dtp_handler = type("ShortTimeoutDTP", (DTPHandler,),
                       dict(timeout=int(os.environ.get("DATA_TIMEOUT", "2"))))


MODES = dict(plain=Peer, greeting421=Greeting421, syst=Syst, canned=Canned, norest=NoPasvNoRest,
             pasv502=Pasv502, drop=Drop, reset=Reset, slow=Slow, freeze=Freeze,
             hangatend=HangAtEnd, shortdata=ShortDataTimeout)


class PasvLie(Peer):
    """Names another host in its PASV replies."""

    masquerade_address = "10.255.255.1"


class NoFinalLineEnd(Peer):
    """Sends a listing whose last line has no line end."""

    def ftp_LIST(self, path):
        self.push_dtp_data(b"first line\r\nlast line without end", cmd="LIST")
        return path


class HostileNames(Peer):
    """Lists names that are paths, hold NUL or are missing, between two plain entries."""

    lines = [
        b"total 8",
        b"-rw-r--r--   1 owner    group          12 Jan 02  2001 plain.txt",
        b"-rw-r--r--   1 owner    group          12 Jan 02  2001 ../../etc/passwd",
        b"-rw-r--r--   1 owner    group          12 Jan 02  2001 /root/.ssh/authorized_keys",
        b"drwxr-xr-x   2 owner    group        4096 Jan 02  2001 sub/dir/",
        b"-rw-r--r--   1 owner    group          12 Jan 02  2001 nul\0name",
        b"drwxr-xr-x   2 owner    group        4096 Jan 02  2001 ..",
        b"-rw-r--r--   1 owner    group          12 Jan  1 2020 ",
        b"drwxr-xr-x   2 owner    group        4096 Feb 15 10:43 folder/",
        b"-rw-r--r--   1 owner    group          12 Jan 02  2001 esc\x1b[2Jname",
    ]

    def ftp_LIST(self, path):
        self.push_dtp_data(b"".join(l + b"\r\n" for l in self.lines), cmd="LIST")
        return path


class Retr550(Peer):
    """Refuses every download."""

    def ftp_RETR(self, file):
        self.respond("550 Permission denied.")


class Delayed(Peer):
    """Takes up each command named in DELAY_COMMANDS (default REST) only DELAY_SECONDS after it
    arrived, as a busy server may."""

    delayed = os.environ.get("DELAY_COMMANDS", "REST").split(",")
    delay = float(os.environ.get("DELAY_SECONDS", "0.5"))

    def pre_process_command(self, line, cmd, arg):
        if cmd in self.delayed:
            self.ioloop.call_later(self.delay, super().pre_process_command, line, cmd, arg)
        else:
            super().pre_process_command(line, cmd, arg)


class DelayedPasv502(Delayed, Pasv502):
    pass


MODES.update(pasvlie=PasvLie, nolf=NoFinalLineEnd, hostile=HostileNames, retr550=Retr550,
             delay=Delayed, delaypasv502=DelayedPasv502)


class EndlessTree(Peer):
    """Every folder at or below anon/pub/deep lists one folder `a`, however deep it is entered:
    a tree without end. The deepest CWD reached is kept in ROOT/deepest."""

    def _endless(self, path):
        deep = os.path.join(self.authorizer.get_home_dir(self.username), "pub", "deep")
        return path == deep or path.startswith(deep + os.sep)

    def ftp_CWD(self, path):
        if not self._endless(path):
            return super().ftp_CWD(path)
        self.fs._cwd = self.fs.fs2ftp(path)
        with open(os.path.join(self.server_root, "deepest"), "w") as f:
            f.write(self.fs.cwd)
        self.respond('250 "%s" is the current directory.' % self.fs.cwd)
        return path

    def ftp_LIST(self, path):
        if not self._endless(path):
            return super().ftp_LIST(path)
        self.push_dtp_data(b"drwxr-xr-x   2 owner    group        4096 Jan 02  2001 a\r\n",
                           cmd="LIST")
        return path


MODES.update(pasvlie=PasvLie, nolf=NoFinalLineEnd, hostile=HostileNames, retr550=Retr550,
             endlesstree=EndlessTree)


class UnreadableDates(Peer):
    """Lists what it has in the Unix long format with dates that no listing parser reads as one:
    DATE_FORM "iso" as `ls --time-style=long-iso` prints them (2027-01-15 10:00), "nomonth" with
    a month that is no month name."""

    form = os.environ.get("DATE_FORM", "iso")

    def shown_date(self, st):
        stamp = time.gmtime(st.st_mtime)
        if self.form == "iso":
            return time.strftime("%Y-%m-%d %H:%M", stamp)
        return time.strftime("Qux %d %H:%M", stamp)

    def listing_line(self, path, name):
        st = os.stat(path)
        kind = "drwxr-xr-x" if os.path.isdir(path) else "-rw-r--r--"
        return "%s   1 owner    group %12d %s %s" % (kind, st.st_size, self.shown_date(st), name)

    def ftp_LIST(self, path):
        head, tail = os.path.split(path)
        if not os.path.exists(path) and tail.startswith("-") and " " in tail:
            path = os.path.join(head, tail.split(" ", 1)[1])  # "LIST -L f.bin"
        if not os.path.exists(path):
            self.respond("550 No such file or directory.")
            return None
        if os.path.isdir(path):
            names = sorted(os.listdir(path))
            lines = [self.listing_line(os.path.join(path, n), n) for n in names]
        else:
            lines = [self.listing_line(path, os.path.basename(path))]
        self.push_dtp_data("".join(l + "\r\n" for l in lines).encode(), cmd="LIST")
        return path


class ListedAt(UnreadableDates):
    """Lists every entry as last written at LISTED_DATE, in the Unix form with a year ("Jan 01
    1900": a server whose disk keeps times that no disk here does)."""

    def shown_date(self, st):
        return os.environ.get("LISTED_DATE", "Jan 01  1900")


MODES.update(unreadable=UnreadableDates, dated=ListedAt)


class IisListing(Peer):
    """Answers SYST as a Windows server and lists folders as IIS does, from what it really has:
    two-digit years for folders, four-digit years for files. With IIS_SIZE_GROUPS set to ',' or
    '.', sizes carry digit groups with that separator, as dir prints them."""

    extra = []
    groups = os.environ.get("IIS_SIZE_GROUPS", "")

    def ftp_SYST(self, line):
        self.respond("215 Windows_NT")

    @classmethod
    def iis_line(cls, path, name):
        st = os.stat(path)
        stamp = time.localtime(st.st_mtime)
        if os.path.isdir(path):
            return time.strftime("%m-%d-%y  %I:%M%p", stamp) + "       <DIR>          " + name
        size = "%d" % st.st_size
        if cls.groups:
            size = "{:,}".format(st.st_size).replace(",", cls.groups)
        return time.strftime("%m-%d-%Y  %I:%M%p", stamp) + " %20s " % size + name

    def ftp_LIST(self, path):
        if os.path.isdir(path):
            names = sorted(os.listdir(path))
            lines = [self.iis_line(os.path.join(path, n), n) for n in names] + self.extra
        else:
            lines = [self.iis_line(path, os.path.basename(path))]
        self.push_dtp_data("".join(l + "\r\n" for l in lines).encode(), cmd="LIST")
        return path


class IisHostile(IisListing):
    """The IIS listing with names that climb out, are nested or hold NUL after the real ones."""

    extra = [
        "07-10-03  12:34PM                   12 ..\\..\\escaped.txt",
        "07-10-03  12:34PM                   12 ../../escaped.txt",
        "07-10-03  12:34PM                   12 /tmp/escaped.txt",
        "07-10-03  12:34PM       <DIR>          ..",
        "07-10-03  12:34PM                   12 nul\0name",
    ]


MODES.update(iis=IisListing, iishostile=IisHostile)


class VmsListing(Peer):
    """Answers SYST as VMS, reports and takes folders as "DISK$USER:[A.B]" or "[.SUB]" and files
    as "NAME.EXT;1", and lists what it really has in VMS form (the date, time, used/allocated
    layout, the used count in bytes)."""

    device = "DISK$USER"
    extra = []
    path_commands = ("CWD", "XCWD", "LIST", "NLST", "MLSD", "MLST", "RETR", "SIZE", "MDTM", "STOR",
                     "DELE", "MKD", "RMD", "STAT")

    def ftp_SYST(self, line):
        self.respond("215 VMS OpenVMS V8.4")

    def vms_directory(self, ftp_path):
        parts = [p for p in ftp_path.split("/") if p]
        return "%s:[%s]" % (self.device, ".".join(parts) if parts else "000000")

    def ftp_PWD(self, line):
        self.respond('257 "%s" is current directory.' % self.vms_directory(self.fs.cwd))

    def unix_path(self, arg):
        """The ftp path that a VMS file or folder name points at."""
        arg = arg.strip()
        if "::" in arg:
            arg = arg.split("::", 1)[1]
        base = self.fs.cwd
        open_at = arg.find("[")
        if open_at >= 0 and "]" in arg[open_at:]:
            close_at = arg.index("]", open_at)
            inside = arg[open_at + 1:close_at]
            rest = arg[close_at + 1:]
            if inside.startswith(".") or inside.startswith("-") or inside == "":
                parts = [p for p in base.split("/") if p]
                inside = inside.lstrip(".") if inside.startswith(".") else inside
            else:
                parts = []
            for piece in inside.split("."):
                if piece in ("", "000000"):
                    continue
                if set(piece) == {"-"}:
                    del parts[len(parts) - len(piece):]
                else:
                    parts.append(piece)
            base = "/" + "/".join(parts)
            arg = rest
        elif ":" in arg:
            base, arg = "/", arg.split(":", 1)[1]
        if ";" in arg:
            arg = arg[:arg.rindex(";")]
        if arg.upper().endswith(".DIR"):
            arg = arg[:-4]
        return base.rstrip("/") + "/" + arg if arg else base

    def pre_process_command(self, line, cmd, arg):
        if cmd in self.path_commands and arg and not arg.startswith("-"):
            arg = self.unix_path(arg)
        return super().pre_process_command(line, cmd, arg)

    @staticmethod
    def vms_line(path, name):
        st = os.stat(path)
        stamp = time.strftime("%d-%b-%Y %H:%M:%S", time.localtime(st.st_mtime)).upper()
        if os.path.isdir(path):
            name, used = name + ".DIR;1", 512
        else:
            name, used = name + ";1", st.st_size
        blocks = (used + 511) // 512
        details = "%s  %d/%d  [STAFF,JOE]  (RWED,RWED,RE,)" % (stamp, used, blocks)
        if len(name) > 18:
            return name + "\r\n" + " " * 19 + details
        return "%-19s%s" % (name, details)

    def ftp_LIST(self, path):
        if not os.path.exists(path):
            self.respond("550 %RMS-E-FNF, file not found")
            return None
        if os.path.isdir(path):
            entries = [self.vms_line(os.path.join(path, n), n) for n in sorted(os.listdir(path))]
            lines = ["Directory %s" % self.vms_directory(self.fs.fs2ftp(path)), ""] + entries
            lines += self.extra + ["", "Total of %d files." % len(entries)]
        else:
            lines = [self.vms_line(path, os.path.basename(path))]
        self.push_dtp_data("".join(l + "\r\n" for l in lines).encode(), cmd="LIST")
        return path


class VmsHostile(VmsListing):
    """The VMS listing with names that climb out, are nested or hold NUL after the real ones."""

    extra = [
        "[-]ESCAPED.TXT;1    10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "../../escaped.txt;1 10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "/tmp/escaped.txt;1  10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "..\\escaped.txt;1   10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "DISK$USER:[000000]ESCAPED.TXT;1  10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "[.SUB]ESCAPED.TXT;1 10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
        "...DIR;1            10-JUL-2003 12:34:56  1/1  (RWED,RWED,RE,)",
        "..;1                10-JUL-2003 12:34:56  1/1  (RWED,RWED,RE,)",
        "NUL\0NAME.TXT;1     10-JUL-2003 12:34:56  12/1  (RWED,RWED,RE,)",
    ]


MODES.update(vms=VmsListing, vmshostile=VmsHostile)


class MvsListing(Peer):
    """Answers SYST as MVS and takes quoted data set names: a folder of the login folder is a
    high-level qualifier, a file in it a sequential data set, a folder in it a partitioned data set
    whose files are its members ('D.LIB(M1)'). Lists data sets and members in MVS form."""

    extra = []
    path_commands = VmsListing.path_commands

    def ftp_SYST(self, line):
        self.respond("215 MVS is the operating system of this server. FTP Server is running on z/OS.")

    def mvs_name(self, ftp_path):
        parts = [p for p in ftp_path.split("/") if p]
        if len(parts) == 1:
            return "'%s.'" % parts[0]
        return "'%s'" % ".".join(parts)

    def ftp_PWD(self, line):
        depth = len([p for p in self.fs.cwd.split("/") if p])
        kind = "partitioned data set" if depth > 1 else "is"
        self.respond('257 "%s" %s working directory.' % (self.mvs_name(self.fs.cwd), kind))

    def unix_path(self, arg):
        """The ftp path that a data set or member name names."""
        arg = arg.strip()
        if arg.startswith("'"):
            bare = arg[1:arg.index("'", 1)] if "'" in arg[1:] else arg[1:]
            first, _, rest = bare.partition(".")
            base = "/" + first
        else:
            base, rest = self.fs.cwd, arg
        rest = rest.rstrip(".")
        if rest.endswith(")") and "(" in rest:
            rest = rest[:rest.index("(")] + "/" + rest[rest.index("(") + 1:-1]
        return base.rstrip("/") + "/" + rest if rest else base

    def pre_process_command(self, line, cmd, arg):
        if cmd in self.path_commands and arg and not arg.startswith("-"):
            arg = self.unix_path(arg)
        return super().pre_process_command(line, cmd, arg)

    @staticmethod
    def mvs_line(path, name, member):
        st = os.stat(path)
        stamp = time.localtime(st.st_mtime)
        if member:
            return "%-8s  01.00 %s %s %5d %5d     0 JOE" % (
                name, time.strftime("%Y/%m/%d", stamp), time.strftime("%Y/%m/%d %H:%M", stamp),
                max(1, st.st_size // 80), max(1, st.st_size // 80))
        org = "PO" if os.path.isdir(path) else "PS"
        return "WYOSPT 3390   %s  1   15  FB      80  3120  %s  %s" % (
            time.strftime("%Y/%m/%d", stamp), org, name)

    def ftp_LIST(self, path):
        if not os.path.exists(path):
            self.respond("550 No data sets found.")
            return None
        member = len([p for p in self.fs.fs2ftp(path).split("/") if p]) > 1
        if os.path.isdir(path):
            names = sorted(os.listdir(path))
            entries = [self.mvs_line(os.path.join(path, n), n, member) for n in names]
        else:
            entries = [self.mvs_line(path, os.path.basename(path), member)]
        title = (" Name     VV.MM   Created       Changed      Size  Init   Mod   Id" if member else
                 "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname")
        lines = [title] + entries + self.extra
        self.push_dtp_data("".join(l + "\r\n" for l in lines).encode(), cmd="LIST")
        return path


class MvsHostile(MvsListing):
    """The MVS listing with names that climb out, are paths, quoted or hold NUL after the real
    ones."""

    extra = ["WYOSPT 3390   2003/07/10  1   15  FB      80  3120  PS  " + n for n in (
        "../../escaped.txt", "/tmp/escaped.txt", "'OTHER.ESCAPED'", "..", "NUL\0NAME")] + [
        "WYOSPT 3390   2003/07/10  1   15  FB      80  3120  PO  ../../escaped"]


MODES.update(mvs=MvsListing, mvshostile=MvsHostile)


class Otp(Peer):
    """Answers USER with an RFC 2289 challenge (OTP_ALGORITHM, OTP_SEQUENCE, OTP_SEED), or with
    the reply OTP_REPLY (its lines separated by "\\n") when that is set, and takes only the six
    words computed from the user's password as PASS. Every PASS that arrives is appended to
    OTP_RECORD when that is set."""

    algorithm = os.environ.get("OTP_ALGORITHM", "md5")
    sequence = os.environ.get("OTP_SEQUENCE", "499")
    seed = os.environ.get("OTP_SEED", "ke1234")
    reply = os.environ.get("OTP_REPLY")
    record = os.environ.get("OTP_RECORD")

    def ftp_USER(self, line):
        self.username = line
        if self.reply:
            self.respond(self.reply.replace("\\n", "\r\n"))
            return
        self.respond("331 Response to otp-%s %s %s ext required for %s." %
                     (self.algorithm, self.sequence, self.seed, line))

    def ftp_PASS(self, line):
        if self.record:
            with open(self.record, "a") as f:
                f.write(line + "\n")
        passphrase = os.environ.get("PEER_PASSWORD", "12345")
        expected = otp_rfc2289.answer(self.algorithm, passphrase, self.seed, int(self.sequence))
        if " ".join(line.upper().split()) == expected:
            return super().ftp_PASS(passphrase)
        self.respond("530 One-time password incorrect.")
        self.username = ""


MODES.update(otp=Otp)


class Unlisted(Peer):
    """Refuses a listing of one file with 450 (with LIST_EMPTY set, lists nothing for it, as
    pure-ftpd does for names it reads as options) and, when SIZE_REPLY is set, answers SIZE with
    it. Stands for servers that list only folders and predate SIZE (RFC 959 servers answer 502);
    without SIZE_REPLY, pyftpdlib's own SIZE refuses ASCII mode with 550, as proftpd does."""

    size_reply = os.environ.get("SIZE_REPLY")
    list_empty = os.environ.get("LIST_EMPTY")

    def ftp_LIST(self, path):
        if os.path.isfile(path):
            if self.list_empty:
                self.push_dtp_data(b"", cmd="LIST")
                return path
            self.respond("450 No files found.")
            return None
        return super().ftp_LIST(path)

    def ftp_SIZE(self, path):
        if self.size_reply:
            self.respond(self.size_reply)
            return None
        return super().ftp_SIZE(path)


MODES.update(unlisted=Unlisted)


class TelnetPeer(Peer):
    """Speaks Telnet on the control connection as RFC 854 asks: IAC IAC in a command is one 0xFF
    byte, and 0xFF in a reply goes out doubled. Every reply comes after option negotiation and
    other Telnet commands (WILL ECHO, DO SUPPRESS-GO-AHEAD, NOP, a TERMINAL-TYPE subnegotiation)
    that a client must not read as reply text. Names are the file system's bytes."""

    unicode_errors = "surrogateescape"
    telnet_prefix = b"\xff\xfb\x01\xff\xfd\x03\xff\xf1\xff\xfa\x18\x01\xff\xf0"

    def decode(self, data):
        return data.replace(b"\xff\xff", b"\xff").decode("utf8", "surrogateescape")

    def push(self, s):
        data = s.encode("utf8", "surrogateescape").replace(b"\xff", b"\xff\xff")
        super(FTPHandler, self).push(self.telnet_prefix + data)


MODES.update(telnet=TelnetPeer)


class BarePwd(Peer):
    """Names its working directory without quotes: "257 /pub is the current directory."."""

    def ftp_PWD(self, line):
        self.respond("257 %s is the current directory." % self.fs.cwd)


MODES.update(barepwd=BarePwd)


class NoPwd(Peer):
    """Refuses PWD: a server that never names its working directory."""

    def ftp_PWD(self, line):
        self.respond("502 Command not implemented.")


MODES.update(nopwd=NoPwd)


def endless(line):
    """The lines `line % n` for n = 0, 1, 2 ... without end, a thousand at a time."""
    n = 0
    while True:
        yield b"".join(line % i for i in range(n, n + 1000))
        n += 1000


class EndlessListing(Peer):
    """Lists every folder without end: a hostile server whose listing's lines never stop."""

    line = b"-rw-r--r--   1 owner    group          12 Jan 02  2001 file%09d.txt\r\n"

    def ftp_LIST(self, path):
        self.push_dtp_data(BufferedIteratorProducer(endless(self.line)), isproducer=True,
                           cmd="LIST")
        return path


MODES.update(endless=EndlessListing)


class Echoing(Peer):
    """Puts terminal controls (a title change, a screen clear, NUL) in its replies and echoes the
    password it was sent in its refusal, as some servers echo what they were sent."""

    banner = "welcome \x1b]0;owned\x07 \x1b[2J\x00 here"

    def ftp_PASS(self, line):
        self.respond("530 Login incorrect for password %s." % line)


MODES.update(echoing=Echoing)


class EchoingRetr(Peer):
    """Logs in, then refuses every download with a reply that echoes the password it was sent."""

    sent = ""

    def ftp_PASS(self, line):
        self.sent = line
        return super().ftp_PASS(line)

    def ftp_RETR(self, file):
        self.respond("550 No access for password %s." % self.sent)


MODES.update(echoingretr=EchoingRetr)


class WideTree(Peer):
    """Every folder at or below anon/pub/wide lists WIDE_COUNT (default 50,000) folders d00000,
    d00001, ..., however deep it is entered: a tree as wide as it is deep."""

    count = int(os.environ.get("WIDE_COUNT", "50000"))
    line = b"drwxr-xr-x   2 owner    group        4096 Jan 02  2001 d%05d\r\n"

    def _wide(self, path):
        wide = os.path.join(self.authorizer.get_home_dir(self.username), "pub", "wide")
        return path == wide or path.startswith(wide + os.sep)

    def ftp_CWD(self, path):
        if not self._wide(path):
            return super().ftp_CWD(path)
        self.fs._cwd = self.fs.fs2ftp(path)
        self.respond('250 "%s" is the current directory.' % self.fs.cwd)
        return path

    def ftp_LIST(self, path):
        if not self._wide(path):
            return super().ftp_LIST(path)
        self.push_dtp_data(b"".join(self.line % i for i in range(self.count)), cmd="LIST")
        return path


MODES.update(widetree=WideTree)


class Preliminary(Peer):
    """Answers each command named in PRELIMINARY_COMMANDS (default PWD,RETR) with "150 ..." again
    and again and never with a final reply: PRELIMINARY_COUNT of them at once (a flood), then one
    every PRELIMINARY_EVERY seconds (a drip; 0 for none)."""

    commands = os.environ.get("PRELIMINARY_COMMANDS", "PWD,RETR").split(",")
    count = int(os.environ.get("PRELIMINARY_COUNT", "1000"))
    every = float(os.environ.get("PRELIMINARY_EVERY", "0"))

    def pre_process_command(self, line, cmd, arg):
        if cmd not in self.commands:
            return super().pre_process_command(line, cmd, arg)
        self.push("".join("150 Still working (%d).\r\n" % i for i in range(self.count)))
        if self.every > 0:
            self._drip(self.count)

    def _drip(self, n):
        if not self.connected:
            return
        self.push("150 Still working (%d).\r\n" % n)
        self.ioloop.call_later(self.every, self._drip, n + 1)


MODES.update(preliminary=Preliminary)


class Codeless(Peer):
    """Sends lines that carry no reply code, as its greeting (CODELESS_WHEN "greeting") or in
    answer to each command named in CODELESS_WHEN (a transfer command gets its start reply
    "150 ..." first): a flood without end, or with CODELESS_EVERY set, one line every that many
    seconds. Other commands are served as usual."""

    when = os.environ.get("CODELESS_WHEN", "greeting").split(",")
    every = float(os.environ.get("CODELESS_EVERY", "0"))

    line = b"Hello from a server that never says how its reply went %09d\r\n"

    def _codeless(self):
        if self.every > 0:
            self._drip(0)
        else:
            self.push_with_producer(BufferedIteratorProducer(endless(self.line)))

    def _drip(self, n):
        if not self.connected:
            return
        self.push("Still no reply code here (%d).\r\n" % n)
        self.ioloop.call_later(self.every, self._drip, n + 1)

    def handle(self):
        if "greeting" not in self.when:
            return super().handle()
        self.on_connect()
        self._codeless()

    def pre_process_command(self, line, cmd, arg):
        if cmd not in self.when:
            return super().pre_process_command(line, cmd, arg)
        if cmd in ("RETR", "STOR", "LIST"):
            self.respond("150 File status okay. About to open data connection.")
        self._codeless()


MODES.update(codeless=Codeless)


class DiscardDTP(DTPHandler):
    """Takes an upload's data into nothing and answers 451 once it ends."""

    def handle_close(self):
        if not self.receive or self._closed:
            return super().handle_close()
        self._resp = ("451 Failure writing to local file.", logging.info)
        self.close()


class Store451(Peer):
    """Takes every upload with 150 (or 125), drops its data and answers 451, leaving the file as it
    was: a server that stores uploads aside and keeps the old file when the new one fails (a full
    disk)."""

    dtp_handler = DiscardDTP

    def ftp_STOR(self, file, mode="w"):
        self._restart_position = 0
        nothing = open(os.devnull, "wb")
        if self.data_channel is not None:
            self.respond("125 Data connection already open. Transfer starting.")
            self.data_channel.file_obj = nothing
            self.data_channel.enable_receiving(self._current_type, "STOR")
        else:
            self.respond("150 File status okay. About to open data connection.")
            self._in_dtp_queue = (nothing, "STOR")
        return file


MODES.update(store451=Store451)


class DiscardDropDTP(DTPHandler):
    """Takes an upload's data into nothing and, after DROP_AFTER bytes or at the data's end,
    closes the session without a reply; only in the first DROP_TIMES uploads when that is set,
    later ones are stored as a plain server stores them (a REST writes into the file there)."""

    drop_after = int(os.environ.get("DROP_AFTER", "1000"))
    drops_left = int(os.environ.get("DROP_TIMES", "-1"))  # shared by every session

    def _drop(self):
        DiscardDropDTP.drops_left -= 1
        logging.info("drop after %d bytes received", self.tot_bytes_received)
        self.cmd_channel.close()

    def handle_read(self):
        super().handle_read()
        if self.receive and not self._closed and self.tot_bytes_received >= self.drop_after:
            self._drop()

    handle_read_event = handle_read

    def handle_close(self):
        if not self.receive or self._closed:
            return super().handle_close()
        self._drop()


class StoreDrop(Store451):
    """Takes every upload aside as Store451 does, but loses the session in the middle of it with
    no reply at all: the old file stays whole, whatever reached the server."""

    dtp_handler = DiscardDropDTP

    def ftp_STOR(self, file, mode="w"):
        if DiscardDropDTP.drops_left == 0:
            if self.data_channel is not None:
                self.data_channel.__class__ = DTPHandler
            self.dtp_handler = DTPHandler
            return Peer.ftp_STOR(self, file, mode)
        return super().ftp_STOR(file, mode)


MODES.update(storedrop=StoreDrop)


class RestLie(Drop):
    """Drop's cuts, and REST taken with 350 but never applied: a resumed download is sent from the
    first byte, a resumed upload written from the first byte."""

    def ftp_REST(self, line):
        self.respond("350 Restarting at position %s." % line)


class Rest200(Drop):
    """Drop's cuts, and REST answered "200 Ok." instead of 350: a server that does not take the
    restart but does not say so either."""

    def ftp_REST(self, line):
        self.respond("200 Ok.")


class ReplaceDTP(DropDTP):
    """Drops a download as DropDTP does, and replaces the file in the same moment with
    REPLACE_SIZE new bytes of the current time: a new version stored between the cut and the
    resume."""

    def _cut(self):
        if self._closed or not self._acknowledged():
            return  # asked again shortly
        path = self.file_obj.name
        with open(path + ".new", "wb") as f:
            f.write(os.urandom(int(os.environ.get("REPLACE_SIZE", "1000"))))
        os.replace(path + ".new", path)
        logging.info("replaced %s", path)
        super()._cut()


class Replace(Drop):
    dtp_handler = ReplaceDTP


class Rest501(Drop):
    """Drop's cuts, and every REST refused as proftpd with hidden stores refuses it."""

    def ftp_REST(self, line):
        self.respond("501 REST not compatible with server configuration")


MODES.update(restlie=RestLie, replace=Replace, rest200=Rest200, rest501=Rest501)


class SwapFolder(Peer):
    """Swaps a local folder for a symbolic link at one exact moment, as another local user with
    write access to the destination could: SWAP_PATH is renamed to SWAP_PATH.moved and a link to
    SWAP_TARGET takes its place, once. The moment is the command SWAP_WHEN ("RETR", "LIST") on
    the name SWAP_NAME (the argument's last part, or the current folder's for a LIST without
    one), before the command is taken up; or, with SWAP_WHEN "226", the reply that the download
    of SWAP_NAME went whole, before it is sent."""

    when = os.environ.get("SWAP_WHEN", "RETR")
    name = os.environ.get("SWAP_NAME", "")
    retrieving = ""

    def _swap(self):
        path = os.environ["SWAP_PATH"]
        if os.path.islink(path) or not os.path.isdir(path):
            return
        os.rename(path, path + ".moved")
        os.symlink(os.environ["SWAP_TARGET"], path)

    def pre_process_command(self, line, cmd, arg):
        named = arg.rstrip("/") if arg and not arg.startswith("-") else self.fs.cwd.rstrip("/")
        named = named.rsplit("/", 1)[-1]
        if cmd == "RETR":
            self.retrieving = named
        if cmd == self.when and named == self.name:
            self._swap()
        super().pre_process_command(line, cmd, arg)

    def respond(self, resp, *args, **kwargs):
        if resp.startswith("226") and self.when == "226" and self.retrieving == self.name:
            self._swap()
        if resp.startswith("226"):
            self.retrieving = ""
        super().respond(resp, *args, **kwargs)


MODES.update(swap=SwapFolder)


class PhysicalFS(AbstractedFS):
    """Lists a link to a folder as the folder it points to, and entering a link moves to where it
    points: the working folder is always the real one."""

    def lstat(self, path):
        return os.stat(path)

    def listdir(self, path):
        return sorted(os.listdir(path))

    def chdir(self, path):
        os.chdir(path)
        real = os.path.realpath(path)
        root = os.path.realpath(self.root)
        relative = os.path.relpath(real, root)
        self.cwd = "/" if relative == "." else "/" + relative


class PhysicalLinks(SwapFolder):
    """Refuses PWD, shows links to folders as folders and follows them physically, so that CDUP
    from a link's folder leads to its target's parent (its replies name where it went). With
    SWAP_PATH set, a folder is swapped for a link as in mode "swap" (SWAP_WHEN "CWD" swaps it
    between its listing and the change into it)."""

    abstracted_fs = PhysicalFS

    def _swap(self):
        # SWAP_PATH below the server's root; SWAP_TARGET as the link's text.
        path = os.path.join(self.server_root, os.environ["SWAP_PATH"])
        if os.path.islink(path) or not os.path.isdir(path):
            return
        os.rename(path, path + ".moved")
        os.symlink(os.environ["SWAP_TARGET"], path)

    def ftp_PWD(self, line):
        self.respond("502 Command not implemented.")

    def pre_process_command(self, line, cmd, arg):
        if "SWAP_PATH" in os.environ:
            super().pre_process_command(line, cmd, arg)
        else:
            Peer.pre_process_command(self, line, cmd, arg)


MODES.update(physical=PhysicalLinks)


class PlantFifo(Peer):
    """Puts a FIFO at the local path FIFO_PATH (in place of a file there) at one exact moment, as
    another local user with write access to the destination could: when the command FIFO_WHEN
    ("RETR", "REST") comes, before it is taken up, once. With DROP_TIMES set, the first downloads
    are cut as in mode "drop", so that a later one resumes."""

    when = os.environ.get("FIFO_WHEN", "RETR")
    planted = False
    if "DROP_TIMES" in os.environ:
        dtp_handler = DropDTP
        use_sendfile = False

    def pre_process_command(self, line, cmd, arg):
        if cmd == self.when and not PlantFifo.planted:
            PlantFifo.planted = True
            path = os.environ["FIFO_PATH"]
            if os.path.lexists(path):
                os.remove(path)
            os.mkfifo(path)
        super().pre_process_command(line, cmd, arg)


MODES.update(fifo=PlantFifo)


class Garbled(Peer):
    """Lists as pyftpdlib does, but the line of every entry named in GARBLED (comma-separated)
    is one that no listing parser reads whole: GARBLE_FORM "fields" as a server sent it
    ("-rw-r--r-- 1 joe joe 19 ??? ?? ????? r.txt"), "kind" with a type letter that is none."""

    garbled = set(filter(None, os.environ.get("GARBLED", "").split(",")))
    form = {"fields": "-rw-r--r-- 1 joe joe %d ??? ?? ????? %s\r\n",
            "kind": "?rw-r--r-- 1 joe joe %d Jan 01  2001 %s\r\n"}[
                os.environ.get("GARBLE_FORM", "fields")]

    def ftp_LIST(self, path):
        if not self.fs.isdir(path):
            return super().ftp_LIST(path)
        lines = []
        for line in self.fs.format_list(path, sorted(self.fs.listdir(path))):
            text = line.decode() if isinstance(line, bytes) else line
            name = text.rstrip("\r\n").split(" ")[-1]
            if name in self.garbled:
                size = os.path.getsize(os.path.join(path, name))
                text = self.form % (size, name)
            lines.append(text)
        self.push_dtp_data("".join(lines).encode(), cmd="LIST")
        return path


MODES.update(garbled=Garbled)


class GateDTP(DTPHandler):
    """Moves GATE_AFTER bytes of the first file (sent or received, those received flushed to the
    file), then holds the whole server until the file GATE_PATH exists (at most 60 s): a test
    sees the moment (a file grown that far) and acts on the other end before anything moves on."""

    gate_after = int(os.environ.get("GATE_AFTER", "1000000"))
    held = False  # once per server

    def _hold(self, moved):
        if GateDTP.held or moved < self.gate_after:
            return
        GateDTP.held = True
        logging.info("held after %d bytes", moved)
        deadline = time.monotonic() + 60
        while not os.path.exists(os.environ["GATE_PATH"]) and time.monotonic() < deadline:
            time.sleep(0.01)

    def send(self, data):
        if self.file_obj is not None and not GateDTP.held:
            self._hold(self.tot_bytes_sent)
            data = data[:max(self.gate_after - self.tot_bytes_sent, 1)]
        return super().send(data)

    def handle_read(self):
        super().handle_read()
        if self.file_obj is not None and not GateDTP.held:
            self.file_obj.flush()
            self._hold(self.tot_bytes_received)

    handle_read_event = handle_read


class Gate(Peer):
    dtp_handler = GateDTP
    use_sendfile = False


MODES.update(gate=Gate)


class EchoingForms(Peer):
    """Echoes what it was sent in a line before its reply: the texts of PEER_ECHO in its answer
    to PASS, the argument of RNTO in its answer to that; refuses every download with a reply that
    echoes PEER_ECHO."""

    echo = ""

    def pre_process_command(self, line, cmd, arg):
        if cmd == "PASS":
            self.echo = "You sent %s." % os.environ.get("PEER_ECHO", "")
        elif cmd == "RNTO":
            self.echo = "Renaming to %s." % arg
        super().pre_process_command(line, cmd, arg)

    def respond(self, resp, *args, **kwargs):
        if self.echo:
            echo, self.echo = self.echo, ""
            self.push("%s-%s\r\n" % (resp[:3], echo))
        super().respond(resp, *args, **kwargs)


    def ftp_RETR(self, file):
        self.respond("550 No access; you sent %s." % os.environ.get("PEER_ECHO", ""))


MODES.update(echoingforms=EchoingForms)


class C1Controls(Peer):
    """Puts C1 controls in its greeting, a listed name and its refusal of a download: CSI and OSC
    as UTF-8 (U+009B, U+009D) and CSI as the raw byte 0x9B, which terminals also act on."""

    c1 = "\u009b2J \u009d0;owned \udc9b31m"
    banner = "welcome " + c1 + " here"

    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))

    def ftp_LIST(self, path):
        line = "-rw-r--r--   1 owner    group          12 Jan 02  2001 name" + self.c1 + ".txt"
        self.push_dtp_data((line + "\r\n").encode("utf8", "surrogateescape"), cmd="LIST")
        return path

    def ftp_RETR(self, file):
        self.respond("550 No " + self.c1 + " access.")


MODES.update(c1=C1Controls)


class LineBreakName(Peer):
    """Lists every folder as a file "f" and one whose name holds a CR (sent as CR NUL, the form a
    bare CR takes on the wire) followed by a command; commands go to the real files."""

    def ftp_LIST(self, path):
        self.push_dtp_data(b"-rw-r--r--   1 owner    group           1 Jan 02  2001 f\r\n"
                           b"-rw-r--r--   1 owner    group           1 Jan 02  2001 a\r\0DELE f\r\n",
                           cmd="LIST")
        return path


MODES.update(linebreak=LineBreakName)


def main():
    root, mode = sys.argv[1], sys.argv[2]
    handler = MODES[mode]
    auth = DummyAuthorizer()
    auth.add_user("user", os.environ.get("PEER_PASSWORD", "12345"), os.path.join(root, "user"), perm="elradfmwMT")
    auth.add_anonymous(os.path.join(root, "anon"), perm="elradfmwMT")
    handler.authorizer = auth
    # Wall-clock stamps, so that two servers' logs tell which of them heard its command first.
    logging.basicConfig(filename=os.path.join(root, "pyftpd-%s.log" % mode), level=logging.DEBUG,
                        format="%(created).6f %(levelname)s:%(name)s:%(message)s")

    handler.server_root = root
    server = FTPServer(("127.0.0.1", 0), handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
