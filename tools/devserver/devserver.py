#!/usr/bin/python3
"""Runs the stand-in collaboration server on 127.0.0.1.

    devserver.py --data FOLDER [--port N] [--control-port N]
                 [--frame-cap BYTES] [--server-ping SECONDS] [--open-sessions]

Unless given (0 asks for any free port), the ports are free ones from 1024 to
32768, which the client's Network Preferences take; they are written to
FOLDER/ports.json once the server listens, with the media server's ("media").
SIGTERM or SIGINT stops it.
"""

import argparse
import asyncio
import logging
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import handlers_delivery  # noqa: E402
import handlers_facade  # noqa: E402
import handlers_post  # noqa: E402
import handlers_transactions  # noqa: E402
import media_server  # noqa: E402
from vsmdev import wire  # noqa: E402
from vsmdev.server import Server  # noqa: E402


async def main(arguments):
    server = Server(arguments.data, arguments.frame_cap, arguments.server_ping)
    transactions = handlers_transactions.install(server)
    if arguments.open_sessions:
        transactions.handlers.open_sessions_level = handlers_transactions.LEVEL_WRITE
    transactions.handlers.offer_mirrors = arguments.offer_mirrors
    facade = handlers_facade.install(server, transactions)
    media = media_server.install(server)
    handlers_post.install(server, transactions, facade)
    handlers_delivery.install(server, transactions)
    await server.start(arguments.port, arguments.control_port)
    stopped = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stopped.set)
    await stopped.wait()
    await server.stop()
    media.stop()


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--data', required=True, help='folder for ports.json and the log')
    parser.add_argument('--port', type=int, default=None)
    parser.add_argument('--control-port', type=int, default=None)
    parser.add_argument('--frame-cap', type=int, default=wire.DEFAULT_FRAME_CAP)
    parser.add_argument('--server-ping', type=float, default=0,
                        help='seconds between server pings (0: none)')
    parser.add_argument('--open-sessions', action='store_true',
                        help='every account may join the sessions clients create, at Read/Write')
    parser.add_argument('--offer-mirrors', action='store_true',
                        help='the logon and join answers offer cache mirrors: joining a session '
                             'without a mirror configuration asks for one')
    return parser.parse_args(argv)


if __name__ == '__main__':
    arguments = parse(sys.argv[1:])
    # Posted spools are named by live tickets and the accounts hold digests:
    # everything the stand-in writes is its user's alone.
    os.umask(0o077)
    os.makedirs(arguments.data, mode=0o700, exist_ok=True)
    os.chmod(arguments.data, 0o700)
    logging.basicConfig(filename=os.path.join(arguments.data, 'devserver.log'),
                        level=logging.INFO, format='%(asctime)s %(message)s')
    asyncio.run(main(arguments))
