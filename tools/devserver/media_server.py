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
from pyftpdlib.ioloop import IOLoop, RetryError
from pyftpdlib.servers import FTPServer

from vsmdev import ports

LOOPBACK = '127.0.0.1'
# What a PASV reply may name: our own address, or another loopback address a
# client must not follow (it connects to the control peer instead).
PASV_HOSTS = (LOOPBACK, '127.0.0.2')
# The multi-line greeting: a 221 line inside it is not its end.
GREETING_LINES = ('220-mediad ready.', '221 not the end of the greeting', '220-still greeting')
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

    def mask(self, text):
        """The text with every ticket in it, also inside a longer name
        ("<ticket>.inc"), shown as "<ticket>"."""
        with self.lock:
            tickets = sorted(self.tickets, key=len, reverse=True)
        for ticket in tickets:
            text = text.replace(ticket, '<ticket>')
        return text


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
        self.reading_stopped = False
        self.greeted = False
        super().__init__(conn, server, ioloop)
        # The client never sends TYPE: binary from the start.
        self._current_type = 'i'

    def handle(self):
        if self.media.faults()['silent']:
            self.stop_reading()  # accepted, never greeted nor answered
            return
        if self.media.faults()['greeting'] == 'multiline':
            self.push(''.join(line + '\r\n' for line in GREETING_LINES))
        super().handle()  # ends the greeting with "220 mediad ready."
        self.greeted = True

    def respond(self, resp, *args, **kwargs):
        # A stall is for the reply to a command, never the greeting.
        if self.greeted and self.media.take_once('stall_reply'):
            return  # the client waits for this reply in vain
        super().respond(resp, *args, **kwargs)

    def modify_ioloop_events(self, events, logdebug=False):
        if not self.reading_stopped:
            super().modify_ioloop_events(events, logdebug)

    def stop_reading(self):
        """Leaves the connection open but neither read nor written, as a
        peer that hangs would; the server closes it when it stops."""
        self.reading_stopped = True
        self.del_channel()
        self.media.keep_until_stop(self)

    def pre_process_command(self, line, cmd, arg):
        # Only the command name is recorded for VSML, and a file named by a
        # ticket (a post's change spool, a download's spool) as "<ticket>":
        # tickets stay out of the record and the log.
        if cmd == 'VSML':
            line = cmd
        else:
            line = self.media.tickets.mask(line)
        self.media.record(line)
        if self.media.take_once('stop_reading'):
            self.stop_reading()
            return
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

    def ftp_PASV(self, line):
        host = self.media.faults()['pasv_host']
        self.masquerade_address = None if host == LOOPBACK else host
        return super().ftp_PASV(line)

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
        name = self.media.tickets.mask(os.path.basename(filename))
        self.log('%s %s completed=%d bytes=%d' % (cmd, name, 1 if completed else 0, bytes))


class MediaDTP(DTPHandler):
    """A data connection with the media server's faults: a cut after a count
    of bytes, a stall (nothing read or written), and a completion withheld or
    answered with class 4."""

    def __init__(self, sock, cmd_channel):
        self.media = cmd_channel.media
        # Set before the base class registers the socket with the loop.
        self.stalled = self.media.take_once('stall_data') or self.media.fault('stall_every_data')
        super().__init__(sock, cmd_channel)
        self.cut_left = self.media.take_cut()
        self.cut_named = False
        self.held_back = b''

    # A stalled connection never joins the loop: a store is never read (the
    # sender's buffers fill), a retrieval never sends.
    def add_channel(self, map=None, events=None):
        if not self.stalled:
            super().add_channel(map, events)

    def modify_ioloop_events(self, events, logdebug=False):
        if not self.stalled:
            super().modify_ioloop_events(events, logdebug)

    def take_named_cut(self, direction):
        """A cut for one file or one direction applies to the first data
        connection that moves it; file and direction are known only once the
        transfer has begun."""
        if not self.cut_named and self.cut_left is None:
            self.cut_named = True
            name = getattr(self.file_obj, 'name', None)
            name = os.path.basename(name) if isinstance(name, str) else None
            self.cut_left = self.media.take_cut(name, direction)

    def recv(self, buffer_size):
        self.take_named_cut('store')
        if self.cut_left is not None:
            if self.cut_left <= 0:
                self.cut()
                return b''
            buffer_size = min(buffer_size, self.cut_left)
        data = super().recv(buffer_size)
        if self.cut_left is not None:
            self.cut_left -= len(data)
            if self.cut_left <= 0 and self.media.faults()['hang_at_cut']:
                self.hang(data)
        self.media.add_stored(len(data))
        return data

    def send(self, data):
        if self.stalled:
            return 0
        self.take_named_cut('retrieve')
        if self.cut_left is not None:
            if self.cut_left <= 0:
                self.cut()
                return 0
            data = data[:self.cut_left]
        sent = super().send(data)
        if self.cut_left is not None:
            self.cut_left -= sent
            if self.cut_left <= 0 and self.media.faults()['hang_at_cut']:
                # A retrieval that hangs sends nothing more and never ends.
                self.stalled = True
                self.cut_left = None
                self.ioloop.unregister(self._fileno)
        self.media.add_sent(sent)
        return sent

    def hang(self, data):
        """Stops reading, as a hung peer would, with half of the last bytes
        it took not yet written: they reach the file only when the connection
        is closed, so the file grows after the sender has given up."""
        written = len(data) // 2
        self.file_obj.write(data[:written])
        self.file_obj.flush()
        self.media.add_stored(written)
        self.held_back = data[written:]
        self.stalled = True
        self.cut_left = None
        self.ioloop.unregister(self._fileno)
        raise RetryError

    def cut(self):
        """Ends the data connection as a broken link would: unfinished."""
        self.transfer_finished = False
        self._resp = ('426 Connection closed; transfer aborted.', logging.debug)
        self.cut_left = None
        self.close()

    def close(self):
        held_back, self.held_back = self.held_back, b''
        if held_back and not self._closed:
            self.file_obj.write(held_back)
            self.media.add_stored(len(held_back))
        if not self._closed and self._resp and self._resp[0].startswith('226'):
            completion = self.media.faults()['completion']
            if completion == 'withhold':
                self._resp = None
            elif completion == 'fail':
                self._resp = ('451 Local error in processing.', logging.debug)
        super().close()


class TicketMaskFilter(logging.Filter):
    """Masks tickets in pyftpdlib's own records, whose debug lines show the
    open file (a spool named by a ticket) and the command lines."""

    def __init__(self, tickets):
        super().__init__()
        self.tickets = tickets

    def filter(self, record):
        record.msg = self.tickets.mask(record.getMessage())
        record.args = ()
        return True


class MediaServer:
    """Listens on 127.0.0.1 and serves on a thread of its own until stop()."""

    def __init__(self, data_folder, tickets):
        self.root = os.path.join(data_folder, 'media')
        os.makedirs(self.root, exist_ok=True)
        self.tickets = tickets
        self.lock = threading.Lock()
        self.fault_settings = self.settings_from({})
        self.commands = []
        self.hanging = []  # connections that stopped reading, closed at stop
        self.stored_bytes = 0
        self.sent_bytes = 0
        self.loves = 0
        self.log_filter = TicketMaskFilter(tickets)
        logging.getLogger('pyftpdlib').addFilter(self.log_filter)
        handler = type('BoundMediaHandler', (MediaHandler,), {'media': self})
        handler.dtp_handler = MediaDTP
        self.ioloop = IOLoop()
        self.ftp = ports.bind_first(
            None, lambda chosen: FTPServer((LOOPBACK, chosen), handler, ioloop=self.ioloop))
        self.port = self.ftp.socket.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, name='media server', daemon=True)
        self.thread.start()
        log.info('media server on %s:%d', LOOPBACK, self.port)

    def run(self):
        # The loop itself, one pass at a time: serve_forever would log a
        # "starting" line on every pass.
        while not self.stopping.is_set():
            self.ioloop.loop(0.05, blocking=False)
        for channel in self.hanging:
            channel.socket.close()
        self.ftp.close_all()

    def stop(self):
        self.stopping.set()
        self.thread.join()
        logging.getLogger('pyftpdlib').removeFilter(self.log_filter)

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

    def add_sent(self, count):
        with self.lock:
            self.sent_bytes += count

    def keep_until_stop(self, channel):
        self.hanging.append(channel)  # the loop's own thread only

    def faults(self):
        with self.lock:
            return dict(self.fault_settings)

    def take_cut(self, file_name=None, direction=None):
        """The cut for a data connection moving file_name the given way
        ('store' or 'retrieve'; both None: a new data connection, before its
        transfer is known); it applies once, and only to the file named by
        cut_file and the direction named by cut_direction when they are."""
        with self.lock:
            settings = self.fault_settings
            cut = settings['cut_data_after']
            wanted_file, wanted_direction = settings['cut_file'], settings['cut_direction']
            # A cut that names a file or a direction waits for the transfer.
            named = wanted_file is not None or wanted_direction is not None
            if cut is None or named != (direction is not None):
                return None
            if wanted_file not in (None, file_name) or wanted_direction not in (None, direction):
                return None
            settings['cut_data_after'] = None
        return cut

    def fault(self, name):
        """A fault that applies to every reply or connection until changed."""
        with self.lock:
            return self.fault_settings[name]

    def take_once(self, name):
        """True once for a fault that applies to one reply or connection."""
        with self.lock:
            taken, self.fault_settings[name] = self.fault_settings[name], False
        return taken

    @staticmethod
    def settings_from(command):
        """The faults a media_faults command asks for; omitted ones normal."""
        completion = command.get('completion', 'normal')
        if completion not in ('normal', 'withhold', 'fail'):
            raise ValueError('completion is normal, withhold or fail')
        logon_class = int(command.get('logon_class', 2))
        if logon_class not in (2, 3, 5):
            raise ValueError('logon_class is 2, 3 or 5')
        pasv_host = command.get('pasv_host', LOOPBACK)
        if pasv_host not in PASV_HOSTS:
            raise ValueError('pasv_host is one of ' + ', '.join(PASV_HOSTS))
        greeting = command.get('greeting', 'single')
        if greeting not in ('single', 'multiline'):
            raise ValueError('greeting is single or multiline')
        cut = command.get('cut_data_after')
        cut_file = command.get('cut_file')
        if cut_file is not None and not is_bare_name(cut_file):
            raise ValueError('cut_file is a bare file name')
        cut_direction = command.get('cut_direction')
        if cut_direction not in (None, 'store', 'retrieve'):
            raise ValueError('cut_direction is store or retrieve')
        return {'cut_data_after': None if cut is None else int(cut), 'cut_file': cut_file,
                'cut_direction': cut_direction,
                'completion': completion, 'logon_class': logon_class,
                'pasv_host': pasv_host, 'greeting': greeting,
                'stall_reply': bool(command.get('stall_reply', False)),
                'stall_data': bool(command.get('stall_data', False)),
                'stall_every_data': bool(command.get('stall_every_data', False)),
                'hang_at_cut': bool(command.get('hang_at_cut', False)),
                'stop_reading': bool(command.get('stop_reading', False)),
                'silent': bool(command.get('silent', False))}

    def set_faults(self, command):
        settings = self.settings_from(command)
        with self.lock:
            self.fault_settings = settings

    def report(self):
        with self.lock:
            return {'stored_bytes': self.stored_bytes, 'sent_bytes': self.sent_bytes,
                    'loves': self.loves,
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
