#!/usr/bin/python3
"""Sends commands to a running stand-in's control port.

    control.py FOLDER COMMAND...

FOLDER is the stand-in's --data folder (its ports.json names the control
port); each COMMAND is one JSON object, for example
'{"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7}'.
Each answer is printed on a line of its own; the status is 1 when the
stand-in cannot be reached or refuses a command.
"""

import json
import os
import socket
import sys


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, commands = argv[0], argv[1:]
    try:
        with open(os.path.join(folder, 'ports.json')) as ports:
            port = json.load(ports)['control']
    except (OSError, ValueError, KeyError) as error:
        print('no stand-in in %s: %s' % (folder, error), file=sys.stderr)
        return 1
    failed = False
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=10) as control:
            replies = control.makefile('r')
            for command in commands:
                try:
                    json.loads(command)
                except ValueError as error:
                    print('not a JSON command: %s (%s)' % (command, error), file=sys.stderr)
                    return 1
                control.sendall((command.strip() + '\n').encode())
                line = replies.readline()
                if not line:
                    print('the stand-in closed its control link', file=sys.stderr)
                    return 1
                print(line.strip())
                failed = failed or not json.loads(line).get('ok')
    except OSError as error:
        print('the stand-in does not answer on port %d: %s' % (port, error), file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
