#!/usr/bin/python3
"""A plain FTP server standing in for a user's cache mirror in tests.

pyftpdlib on 127.0.0.1 only, one user with a password, active and passive data
connections as the client asks. Once it listens it writes its port to the file
named by --port-file (written whole: a temporary name, then a rename).

Fault controls for tests: --cut-data-after N closes every data connection of a
store after N bytes (0: never); --stall-data leaves every data connection open
but moves nothing either way. Nothing it logs holds the password.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def make_dtp(cut_after, stall):
    class CuttingDTP(DTPHandler):
        # A stalled connection never joins the loop: nothing is read or sent.
        def add_channel(self, map=None, events=None):
            if not stall:
                super().add_channel(map, events)

        def modify_ioloop_events(self, events, logdebug=False):
            if not stall:
                super().modify_ioloop_events(events, logdebug)

        def send(self, data):
            return 0 if stall else super().send(data)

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cut-data-after", type=int, default=0)
    parser.add_argument("--stall-data", action="store_true")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = type("MirrorHandler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.dtp_handler = make_dtp(args.cut_data_after, args.stall_data)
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
