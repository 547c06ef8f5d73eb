"""The stand-in media server: pyftpdlib speaking the media protocol, on a
thread of the devserver process, with a ticket table the collaboration side
shares. See NOTES.md for what it decides where the server side is open."""

import logging
import os
import re
import secrets
import threading
import time

from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer

LOOPBACK = '127.0.0.1'
TICKET_SECONDS = 3600.0
# A session folder or a stored file is one plain component.
BARE_NAME = re.compile(r'^[^/\\\x00-\x1f]+$')
log = logging.getLogger('devserver.media')


def is_bare_name(name):
    return bool(BARE_NAME.match(name)) and name not in ('.', '..')


class TicketTable:
    """Tickets admitting a media connection to one session folder until they
    expire. Both loops use it, hence the lock."""

    def __init__(self, clock=time.monotonic):
        self.lock = threading.Lock()
        self.clock = clock
        self.tickets = {}  # ticket -> (folder name, expiry)

    def issue(self, folder, seconds=TICKET_SECONDS, ticket=None):
        if not is_bare_name(folder):
            raise ValueError('a session folder is one plain name')
        if ticket is None:
            ticket = secrets.token_hex(16)
        elif not ticket or any(c in ticket for c in ' \r\n\x00'):
            raise ValueError('a ticket is one word')
        with self.lock:
            self.tickets[ticket] = (folder, self.clock() + float(seconds))
        return ticket

    def folder(self, ticket):
        """The ticket's session folder, or None when unknown or expired."""
        with self.lock:
            entry = self.tickets.get(ticket)
            if entry and entry[1] <= self.clock():
                del self.tickets[ticket]
                entry = None
        return entry[0] if entry else None


class MediaAuthorizer:
    """Admission is by ticket (MediaHandler.admit); once admitted, a
    connection may read and write in its session folder."""

    def has_perm(self, username, perm, path=None):
        return True

    def get_msg_quit(self, username):
        return 'Goodbye.'

    def impersonate_user(self, username, password):
        pass

    def terminate_impersonation(self, username):
        pass


class MediaHandler(FTPHandler):
    """One control connection. The class attribute `media` is the
    MediaServer it belongs to."""

    media = None
    banner = 'mediad ready.'
    authorizer = MediaAuthorizer()
    permit_foreign_addresses = False
    # Data goes through send() so that a cut can stop it at the exact byte.
    use_sendfile = False
    proto_cmds = {name: spec for name, spec in FTPHandler.proto_cmds.items()
                  if name in ('PASV', 'STOR', 'APPE', 'REST', 'RETR', 'QUIT', 'NOOP', 'ABOR')}

    def __init__(self, conn, server, ioloop=None):
        super().__init__(conn, server, ioloop)
        # The client never sends TYPE: binary from the start.
        self._current_type = 'i'

    def pre_process_command(self, line, cmd, arg):
        # Only the command name is recorded for VSML, and a file named by a
        # ticket (a post's change spool, a download's spool) as "<ticket>":
        # tickets stay out of the record and the log.
        if cmd == 'VSML':
            line = cmd
        elif self.media.tickets.folder(arg) is not None:
            line = cmd + ' <ticket>'
        self.media.record(line)
        if cmd == 'LOVE':
            self.media.count_love()  # keep-alive: never answered
            return
        if cmd == 'VSML':
            self.admit(arg)
            return
        if cmd in ('STOR', 'APPE', 'RETR') and not is_bare_name(arg):
            self.respond('553 Bare file names only.')
            return
        super().pre_process_command(line, cmd, arg)

    def admit(self, ticket):
        folder = self.media.tickets.folder(ticket)
        logon_class = self.media.faults()['logon_class']
        if folder is None or logon_class == 5:
            self.respond('530 No authentication ticket found.')
            return
        home = self.media.session_folder(folder)
        self.authenticated = True
        self.username = 'media'
        self.home = home
        self.fs = self.abstracted_fs(home, self)
        self.respond('%d Ticket accepted.' % (230 if logon_class == 2 else 331))

    def log_cmd(self, cmd, arg, respcode, respstr):
        pass  # lines are recorded by the media server instead

    def log_transfer(self, cmd, filename, receive, completed, elapsed, bytes):
        name = os.path.basename(filename)
        if self.media.tickets.folder(name) is not None:
            name = '<ticket>'
        self.log('%s %s completed=%d bytes=%d' % (cmd, name, 1 if completed else 0, bytes))


class MediaDTP(DTPHandler):
    """A data connection with the media server's faults: a cut after a count
    of bytes, and a completion withheld or answered with class 4."""

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self.media = cmd_channel.media
        self.cut_left = self.media.take_cut()

    def recv(self, buffer_size):
        if self.cut_left is not None:
            if self.cut_left <= 0:
                self.cut()
                return b''
            buffer_size = min(buffer_size, self.cut_left)
        data = super().recv(buffer_size)
        if self.cut_left is not None:
            self.cut_left -= len(data)
        self.media.add_stored(len(data))
        return data

    def send(self, data):
        if self.cut_left is not None:
            if self.cut_left <= 0:
                self.cut()
                return 0
            data = data[:self.cut_left]
        sent = super().send(data)
        if self.cut_left is not None:
            self.cut_left -= sent
        return sent

    def cut(self):
        """Ends the data connection as a broken link would: unfinished."""
        self.transfer_finished = False
        self._resp = ('426 Connection closed; transfer aborted.', logging.debug)
        self.cut_left = None
        self.close()

    def close(self):
        if not self._closed and self._resp and self._resp[0].startswith('226'):
            completion = self.media.faults()['completion']
            if completion == 'withhold':
                self._resp = None
            elif completion == 'fail':
                self._resp = ('451 Local error in processing.', logging.debug)
        super().close()


class MediaServer:
    """Listens on 127.0.0.1 and serves on a thread of its own until stop()."""

    def __init__(self, data_folder, tickets):
        self.root = os.path.join(data_folder, 'media')
        os.makedirs(self.root, exist_ok=True)
        self.tickets = tickets
        self.lock = threading.Lock()
        self.fault_settings = {'cut_data_after': None, 'completion': 'normal', 'logon_class': 2}
        self.commands = []
        self.stored_bytes = 0
        self.loves = 0
        handler = type('BoundMediaHandler', (MediaHandler,), {'media': self})
        handler.dtp_handler = MediaDTP
        self.ioloop = IOLoop()
        self.ftp = FTPServer((LOOPBACK, 0), handler, ioloop=self.ioloop)
        self.port = self.ftp.socket.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, name='media server', daemon=True)
        self.thread.start()
        log.info('media server on %s:%d', LOOPBACK, self.port)

    def run(self):
        while not self.stopping.is_set():
            self.ftp.serve_forever(timeout=0.05, blocking=False, handle_exit=False)
        self.ftp.close_all()

    def stop(self):
        self.stopping.set()
        self.thread.join()

    def session_folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    # State the controls read and change, from the other loop.

    def record(self, line):
        with self.lock:
            self.commands.append(line)

    def count_love(self):
        with self.lock:
            self.loves += 1

    def add_stored(self, count):
        with self.lock:
            self.stored_bytes += count

    def faults(self):
        with self.lock:
            return dict(self.fault_settings)

    def take_cut(self):
        """The cut for a new data connection; it applies once."""
        with self.lock:
            cut, self.fault_settings['cut_data_after'] = self.fault_settings['cut_data_after'], None
        return cut

    def set_faults(self, command):
        completion = command.get('completion', 'normal')
        if completion not in ('normal', 'withhold', 'fail'):
            raise ValueError('completion is normal, withhold or fail')
        logon_class = int(command.get('logon_class', 2))
        if logon_class not in (2, 3, 5):
            raise ValueError('logon_class is 2, 3 or 5')
        cut = command.get('cut_data_after')
        with self.lock:
            self.fault_settings = {'cut_data_after': None if cut is None else int(cut),
                                   'completion': completion, 'logon_class': logon_class}

    def report(self):
        with self.lock:
            return {'stored_bytes': self.stored_bytes, 'loves': self.loves,
                    'commands': list(self.commands)}


def install(server):
    """Starts the media server beside the collaboration server, sharing its
    ticket table, and adds its controls."""
    tickets = getattr(server, 'media_tickets', None) or TicketTable()
    server.media_tickets = tickets
    media = MediaServer(server.data_folder, tickets)
    server.extra_ports['media'] = media.port

    def issue(command):
        given = command.get('ticket')
        ticket = tickets.issue(command['folder'], float(command.get('seconds', TICKET_SECONDS)),
                               given)
        media.session_folder(command['folder'])
        log.info('media ticket issued for %s', command['folder'])
        return {'ok': True} if given else {'ok': True, 'ticket': ticket}

    def faults(command):
        media.set_faults(command)
        return {'ok': True}

    server.extra_controls['media_ticket'] = issue
    server.extra_controls['media_faults'] = faults
    server.extra_controls['media_report'] = lambda command: dict(media.report(), ok=True)
    return media
