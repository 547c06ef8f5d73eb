#!/usr/bin/python3
"""A plain FTP server standing in for a user's cache mirror in tests.

pyftpdlib on 127.0.0.1 only, one user with a password, active and passive data
connections as the client asks. Once it listens it writes its port to the file
named by --port-file (written whole: a temporary name, then a rename).

Fault controls for tests: --cut-data-after N closes every data connection of a
store after N bytes (0: never); --stall-data leaves every data connection open
but moves nothing either way; --die-mid-retr N ends the whole server, as a
killed mirror would, once one data connection has sent N bytes (a retrieval:
a test's listings are shorter); --stall-reply CMD never answers the first CMD
(USER, MKD, SIZE...), the connection staying open; --endless-reply CMD answers
the first CMD with a line that never ends (64 KiB without a line feed, then
silence); a test learns that either fault was met from the file named like
the port file with ".fault" added, which then holds the command's name;
the file with ".listings" added holds how many listings (LIST, NLST, MLSD)
were asked for;
--intruder-first connects to every address a PORT names from
127.0.0.2 first and sends a few bytes, before the data connection of the
mirror itself. Nothing it logs holds the password.
"""
import argparse
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def make_dtp(cut_after, stall, die_after):
    class CuttingDTP(DTPHandler):
        # A stalled connection never joins the loop: nothing is read or sent.
        def add_channel(self, map=None, events=None):
            if not stall:
                super().add_channel(map, events)

        def modify_ioloop_events(self, events, logdebug=False):
            if not stall:
                super().modify_ioloop_events(events, logdebug)

        def send(self, data):
            if stall:
                return 0
            if not die_after:
                return super().send(data)
            sent = super().send(data[:die_after - self.tot_bytes_sent])
            if self.tot_bytes_sent >= die_after:
                os._exit(1)
            return sent

        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            self._moved = 0

        def handle_read(self):
            if cut_after and self._moved >= cut_after:
                self.close()
                return
            super().handle_read()

    class CountingDTP(CuttingDTP):
        def handle_read(self):
            before = self.tot_bytes_received
            super().handle_read()
            self._moved += self.tot_bytes_received - before

    return CountingDTP


def make_handler(args):
    stalled = args.stall_reply.upper() if args.stall_reply else None
    endless = args.endless_reply.upper() if args.endless_reply else None

    class MirrorHandler(FTPHandler):
        faulted = set()
        listings = 0

        def pre_process_command(self, line, cmd, arg):
            if cmd in ("LIST", "NLST", "MLSD"):
                MirrorHandler.listings += 1
                self.write_whole(".listings", str(MirrorHandler.listings))
            if cmd == stalled and "stall" not in self.faulted:
                self.met("stall", cmd)
                return
            if cmd == endless and "endless" not in self.faulted:
                # Told before the line goes: the client fails on it at once.
                self.met("endless", cmd)
                self.push("550 " + "x" * 65536)
                return
            super().pre_process_command(line, cmd, arg)

        def met(self, fault, cmd):
            self.faulted.add(fault)
            self.write_whole(".fault", cmd)

        @staticmethod
        def write_whole(suffix, text):
            temporary = args.port_file + suffix + ".tmp"
            with open(temporary, "w") as out:
                out.write(text)
            os.replace(temporary, args.port_file + suffix)

        def ftp_PORT(self, line):
            if args.intruder_first:
                self.intrude(line)
            return super().ftp_PORT(line)

        def intrude(self, line):
            try:
                numbers = [int(part) for part in line.split(",")]
                host = ".".join(str(n) for n in numbers[:4])
                port = numbers[4] * 256 + numbers[5]
            except (ValueError, IndexError):
                return
            if host != "127.0.0.1":
                return
            try:
                with socket.create_connection((host, port), timeout=2,
                                              source_address=("127.0.0.2", 0)) as intruder:
                    intruder.sendall(b"intruder")
            except OSError as error:
                logging.warning("intruder could not connect: %s", error)

    return MirrorHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cut-data-after", type=int, default=0)
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--die-mid-retr", type=int, default=0)
    parser.add_argument("--stall-reply", default="")
    parser.add_argument("--endless-reply", default="")
    parser.add_argument("--intruder-first", action="store_true")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = make_handler(args)
    handler.authorizer = authorizer
    handler.dtp_handler = make_dtp(args.cut_data_after, args.stall_data, args.die_mid_retr)
    if args.die_mid_retr:
        # sendfile would bypass send(), where the death is made.
        handler.use_sendfile = False
    handler.permit_foreign_addresses = False
    # A refused logon answers at once; tests need no brute-force delay.
    handler.auth_failed_timeout = 0.05
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(port))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
