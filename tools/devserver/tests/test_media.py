import asyncio
import json
import logging
import os
import re
import socket
import tempfile
import time
import unittest
from unittest import mock

import media_server
from media_server import TicketTable
from vsmdev import ports
from vsmdev.server import Server

TICKET = 'T1CK3T-0042-SECRET'


class Services:
    """What install() needs of the collaboration server."""

    def __init__(self, folder):
        self.data_folder = folder
        self.extra_ports = {}
        self.extra_controls = {}

    def control(self, **command):
        return self.extra_controls[command['cmd']](command)


class Control:
    """A media client speaking the protocol line by line."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=2)
        self.pending = b''

    def close(self):
        self.sock.close()

    def send(self, line):
        self.sock.sendall(line.encode() + b'\r\n')

    def reply(self, timeout=2.0):
        self.sock.settimeout(timeout)
        while b'\r\n' not in self.pending:
            data = self.sock.recv(4096)
            if not data:
                raise ConnectionError('closed')
            self.pending += data
        line, self.pending = self.pending.split(b'\r\n', 1)
        return line.decode()

    def ask(self, line):
        self.send(line)
        return self.reply()

    def silent_for(self, seconds):
        try:
            line = self.reply(seconds)
        except socket.timeout:
            return True
        self.pending = line.encode() + b'\r\n' + self.pending
        return False

    def passive(self):
        answer = self.ask('PASV')
        numbers = [int(n) for n in re.search(r'\(([\d,]+)\)', answer).group(1).split(',')]
        return socket.create_connection(('127.0.0.1', numbers[4] * 256 + numbers[5]), timeout=2)


def receive_all(data):
    chunks = []
    while True:
        chunk = data.recv(65536)
        if not chunk:
            break
        chunks.append(chunk)
    data.close()
    return b''.join(chunks)


class CapturedLog(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []

    def emit(self, record):
        self.lines.append(record.getMessage())


class MediaServerPort(unittest.TestCase):
    def test_a_taken_port_is_passed_over(self):
        # The FTP library reports a taken port wrapped in an error of its own.
        with tempfile.TemporaryDirectory() as folder, socket.socket() as held:
            held.bind(('127.0.0.1', 0))
            held.listen()
            taken = held.getsockname()[1]
            with mock.patch.object(ports, 'candidates', return_value=[taken, 0]):
                media = media_server.MediaServer(folder, TicketTable())
            try:
                self.assertNotEqual(media.port, taken)
            finally:
                media.stop()


class MediaServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.captured = CapturedLog()
        logging.getLogger().addHandler(self.captured)
        self.previous_level = logging.getLogger().level
        logging.getLogger().setLevel(logging.DEBUG)
        self.services = Services(self.folder.name)
        self.media = media_server.install(self.services)
        self.services.control(cmd='media_ticket', folder='song-1', ticket=TICKET)
        self.controls = []

    def tearDown(self):
        for control in self.controls:
            control.close()
        self.media.stop()
        logging.getLogger().removeHandler(self.captured)
        logging.getLogger().setLevel(self.previous_level)
        self.folder.cleanup()

    def connect(self, ticket=TICKET):
        control = Control(self.services.extra_ports['media'])
        self.controls.append(control)
        self.assertTrue(control.reply().startswith('220 '))
        if ticket:
            self.assertTrue(control.ask('VSML ' + ticket).startswith('230'))
        return control

    def stored(self, name, folder='song-1'):
        with open(os.path.join(self.folder.name, 'media', folder, name), 'rb') as stored:
            return stored.read()

    def store(self, control, command, data):
        channel = control.passive()
        self.assertEqual(control.ask(command)[0], '1')
        channel.sendall(data)
        channel.close()
        return control.reply()

    def store_cut(self, control, command, data):
        """A store the server may cut under the sender; its reply."""
        channel = control.passive()
        self.assertEqual(control.ask(command)[0], '1')
        try:
            channel.sendall(data)
        except OSError:
            pass  # the server closed the connection under the sender
        channel.close()
        return control.reply()

    def retrieve(self, control, name, rest=0):
        channel = control.passive()
        if rest:
            self.assertEqual(control.ask('REST %d' % rest)[:3], '350')
        self.assertEqual(control.ask('RETR ' + name)[0], '1')
        data = receive_all(channel)
        return data, control.reply()

    def test_admission_is_by_ticket_alone(self):
        cases = [  # ticket, logon class asked for, reply code
            (TICKET, 2, '230'),
            (TICKET, 3, '331'),
            (TICKET, 5, '530'),
            ('WRONG-TICKET', 2, '530'),
        ]
        for ticket, logon_class, code in cases:
            with self.subTest(ticket=ticket, logon_class=logon_class):
                self.services.control(cmd='media_faults', logon_class=logon_class)
                control = self.connect(ticket=None)
                self.assertEqual(control.ask('VSML ' + ticket)[:3], code)
        self.services.control(cmd='media_faults')
        control = self.connect(ticket=None)
        for refused in ('USER ann', 'PASS secret', 'TYPE I', 'LIST'):
            self.assertEqual(control.ask(refused)[:3], '500', refused)
        self.assertEqual(control.ask('PASV')[:3], '530')

    def test_tickets_expire_and_name_one_folder(self):
        now = [100.0]
        table = TicketTable(clock=lambda: now[0])
        short = table.issue('song-1', seconds=5)
        self.assertEqual(table.folder(short), 'song-1')
        now[0] += 5
        self.assertIsNone(table.folder(short))
        self.assertNotEqual(table.issue('song-1'), table.issue('song-1'))
        for folder in ('', '.', '..', 'a/b', 'a\\b', 'a\nb'):
            with self.subTest(folder=folder), self.assertRaises(ValueError):
                table.issue(folder)
        answer = self.services.control(cmd='media_ticket', folder='song-2', seconds=0)
        control = self.connect(ticket=None)
        self.assertEqual(control.ask('VSML ' + answer['ticket'])[:3], '530')

    def test_files_go_up_resume_and_come_back_in_binary(self):
        data = bytes(range(256)) * 40 + b'\r\n\n\r'
        control = self.connect()
        self.assertEqual(self.store(control, 'STOR take.wav', data[:3000])[:3], '226')
        self.assertEqual(self.store(control, 'APPE take.wav', data[3000:])[:3], '226')
        self.assertEqual(self.stored('take.wav'), data)
        whole, reply = self.retrieve(control, 'take.wav')
        self.assertEqual((whole, reply[:3]), (data, '226'))
        tail, reply = self.retrieve(control, 'take.wav', rest=1000)
        self.assertEqual((tail, reply[:3]), (data[1000:], '226'))
        report = self.media.report()
        self.assertEqual((report['stored_bytes'], report['sent_bytes']),
                         (len(data), 2 * len(data) - 1000))
        channel = control.passive()
        self.assertEqual(control.ask('RETR missing.wav')[:3], '550')
        channel.close()

    def test_only_bare_names_are_served(self):
        control = self.connect()
        for name in ('../song-2/x', 'a/b', 'a\\b', '..', '.', '/etc/passwd'):
            for command in ('STOR', 'APPE', 'RETR'):
                with self.subTest(command=command, name=name):
                    self.assertEqual(control.ask('%s %s' % (command, name))[:3], '553')

    def test_keep_alives_are_counted_never_answered_even_mid_transfer(self):
        control = self.connect()
        control.send('LOVE')
        self.assertTrue(control.silent_for(0.2))
        channel = control.passive()
        self.assertEqual(control.ask('STOR take.wav')[0], '1')
        channel.sendall(b'x' * 5000)
        control.send('LOVE')
        channel.sendall(b'y' * 5000)
        channel.close()
        self.assertEqual(control.reply()[:3], '226')
        self.assertTrue(control.silent_for(0.2))
        self.assertEqual(self.media.report()['loves'], 2)
        self.assertEqual(len(self.stored('take.wav')), 10000)

    def test_a_cut_stops_the_data_at_the_byte_asked_for(self):
        data = os.urandom(200000)
        control = self.connect()
        self.services.control(cmd='media_faults', cut_data_after=70001)
        self.assertEqual(self.store_cut(control, 'STOR take.wav', data)[:3], '426')
        self.assertEqual(self.stored('take.wav'), data[:70001])
        # The cut applied once; the next connection moves everything.
        self.assertEqual(self.store(control, 'STOR take.wav', data)[:3], '226')
        self.services.control(cmd='media_faults', cut_data_after=12345)
        part, reply = self.retrieve(control, 'take.wav')
        self.assertEqual((part, reply[:3]), (data[:12345], '426'))

    def test_a_cut_for_one_file_spares_the_others(self):
        data = os.urandom(100000)
        control = self.connect()
        self.services.control(cmd='media_faults', cut_data_after=40000, cut_file='take.inc')
        self.assertEqual(self.store(control, 'STOR spool', data)[:3], '226')
        self.assertEqual(self.store_cut(control, 'STOR take.inc', data)[:3], '426')
        self.assertEqual(self.stored('spool'), data)
        self.assertEqual(self.stored('take.inc'), data[:40000])
        self.assertEqual(self.store(control, 'APPE take.inc', data[40000:])[:3], '226')
        self.assertEqual(self.stored('take.inc'), data)
        with self.assertRaises(ValueError):
            self.services.control(cmd='media_faults', cut_data_after=1, cut_file='../take.inc')

    def test_a_cut_for_one_direction_spares_the_other(self):
        data = os.urandom(100000)
        control = self.connect()
        self.assertEqual(self.store(control, 'STOR take', data)[:3], '226')
        # A delivery's download is cut, whatever file it moves; the store
        # before it goes whole.
        self.services.control(cmd='media_faults', cut_data_after=30000, cut_direction='retrieve')
        self.assertEqual(self.store(control, 'STOR other', data)[:3], '226')
        part, reply = self.retrieve(control, 'take')
        self.assertEqual((part, reply[:3]), (data[:30000], '426'))
        whole, reply = self.retrieve(control, 'take')
        self.assertEqual((whole, reply[:3]), (data, '226'))
        # An upload cut; a retrieval first is spared.
        self.services.control(cmd='media_faults', cut_data_after=20001, cut_direction='store')
        whole, reply = self.retrieve(control, 'take')
        self.assertEqual((whole, reply[:3]), (data, '226'))
        self.assertEqual(self.store_cut(control, 'STOR take.inc', data)[:3], '426')
        self.assertEqual(self.stored('take.inc'), data[:20001])
        with self.assertRaises(ValueError):
            self.services.control(cmd='media_faults', cut_data_after=1, cut_direction='both')

    def test_completions_can_be_withheld_or_failed(self):
        control = self.connect()
        self.services.control(cmd='media_faults', completion='withhold')
        channel = control.passive()
        self.assertEqual(control.ask('STOR take.wav')[0], '1')
        channel.sendall(b'abc')
        channel.close()
        self.assertTrue(control.silent_for(0.3))
        self.services.control(cmd='media_faults', completion='fail')
        self.assertEqual(self.store(control, 'APPE take.wav', b'def')[0], '4')
        self.assertEqual(self.stored('take.wav'), b'abcdef')
        with self.assertRaises(ValueError):
            self.services.control(cmd='media_faults', completion='later')

    def test_the_greeting_may_run_over_several_lines(self):
        self.services.control(cmd='media_faults', greeting='multiline')
        control = Control(self.services.extra_ports['media'])
        self.controls.append(control)
        lines = [control.reply() for _ in range(4)]
        self.assertEqual(lines, ['220-mediad ready.', '221 not the end of the greeting',
                                 '220-still greeting', '220 mediad ready.'])
        self.assertEqual(control.ask('VSML ' + TICKET)[:3], '230')

    def test_passive_replies_can_name_another_loopback_address(self):
        self.services.control(cmd='media_faults', pasv_host='127.0.0.2')
        control = self.connect()
        numbers = re.search(r'\(([\d,]+)\)', control.ask('PASV')).group(1).split(',')
        self.assertEqual(numbers[:4], ['127', '0', '0', '2'])
        # The data port itself listens on 127.0.0.1 only.
        channel = socket.create_connection(
            ('127.0.0.1', int(numbers[4]) * 256 + int(numbers[5])), timeout=2)
        self.assertEqual(control.ask('STOR take.wav')[0], '1')
        channel.sendall(b'abc')
        channel.close()
        self.assertEqual(control.reply()[:3], '226')
        for host in ('10.0.0.1', '0.0.0.0'):
            with self.subTest(host=host), self.assertRaises(ValueError):
                self.services.control(cmd='media_faults', pasv_host=host)

    def test_a_stalled_reply_is_never_sent_and_applies_once(self):
        control = self.connect()
        self.services.control(cmd='media_faults', stall_reply=True)
        control.send('NOOP')
        self.assertTrue(control.silent_for(0.3))
        self.assertEqual(control.ask('NOOP')[:3], '200')

    def test_a_stalled_data_connection_moves_nothing_either_way(self):
        data = os.urandom(100000)
        control = self.connect()
        self.assertEqual(self.store(control, 'STOR take.wav', data)[:3], '226')
        self.services.control(cmd='media_faults', stall_data=True)
        channel = control.passive()
        self.assertEqual(control.ask('RETR take.wav')[0], '1')
        channel.settimeout(0.3)
        with self.assertRaises(socket.timeout):
            channel.recv(1)
        channel.close()
        self.services.control(cmd='media_faults', stall_data=True)
        channel = control.passive()
        self.assertEqual(control.ask('STOR other.wav')[0], '1')
        channel.sendall(b'x' * 1000)
        time.sleep(0.2)
        self.assertEqual(self.stored('other.wav'), b'')
        channel.close()
        # The stall applied to one connection each time.
        self.assertEqual(self.retrieve(self.connect(), 'take.wav')[0], data)

    def test_a_hung_store_writes_what_it_held_back_once_its_connection_closes(self):
        data = os.urandom(100000)
        control = self.connect()
        self.services.control(cmd='media_faults', cut_data_after=30000, cut_direction='store',
                              hang_at_cut=True)
        channel = control.passive()
        self.assertEqual(control.ask('STOR take.inc')[0], '1')
        channel.sendall(data)

        def until(done):
            deadline = time.monotonic() + 5
            while not done() and time.monotonic() < deadline:
                time.sleep(0.01)
            return done()

        # Part of what it took is written; the rest waits, and no reply comes.
        self.assertTrue(until(lambda: len(self.stored('take.inc')) >= 15000))
        self.assertTrue(control.silent_for(0.2))
        partial = self.stored('take.inc')
        self.assertLess(len(partial), 30000)
        self.assertEqual(partial, data[:len(partial)])
        channel.close()
        control.close()
        self.assertTrue(until(lambda: self.stored('take.inc') == data[:30000]))

    def test_a_hung_retrieval_sends_what_comes_before_the_cut_and_then_nothing(self):
        data = os.urandom(100000)
        control = self.connect()
        self.assertEqual(self.store(control, 'STOR take.wav', data)[:3], '226')
        self.services.control(cmd='media_faults', cut_data_after=30000, cut_file='take.wav',
                              cut_direction='retrieve', hang_at_cut=True)
        channel = control.passive()
        self.assertEqual(control.ask('RETR take.wav')[0], '1')
        channel.settimeout(0.5)
        received = b''
        try:
            while True:
                chunk = channel.recv(65536)
                if not chunk:
                    break
                received += chunk
        except socket.timeout:
            pass
        # Neither the rest, nor the end of the data, nor a reply comes.
        self.assertEqual(received, data[:30000])
        self.assertTrue(control.silent_for(0.2))
        channel.close()

    def test_a_peer_that_stops_reading_answers_nothing_more(self):
        control = self.connect()
        self.services.control(cmd='media_faults', stop_reading=True)
        control.send('PASV')
        self.assertTrue(control.silent_for(0.3))
        control.send('NOOP')
        self.assertTrue(control.silent_for(0.2))
        self.assertEqual(self.media.report()['commands'][-1], 'PASV')
        # Other connections are served as before.
        self.assertEqual(self.connect().ask('NOOP')[:3], '200')

    def test_the_report_and_log_never_hold_the_ticket(self):
        control = self.connect()
        control.send('LOVE')
        self.store(control, 'STOR take.wav', b'abc')
        control.ask('QUIT')
        report = self.media.report()
        self.assertEqual(report['commands'], ['VSML', 'LOVE', 'PASV', 'STOR take.wav', 'QUIT'])
        self.assertEqual(report['stored_bytes'], 3)
        self.assertNotIn(TICKET, json.dumps(report))
        self.assertTrue(self.captured.lines)
        for line in self.captured.lines:
            self.assertNotIn(TICKET, line)
            self.assertNotIn(TICKET[:8], line)


    def test_a_ticket_inside_a_file_name_stays_out_of_the_report_and_log(self):
        # A delivery resumes its change spool under the ticket plus ".inc".
        control = self.connect()
        for command in ('STOR ', 'APPE '):
            self.assertEqual(self.store(control, command + TICKET + '.inc', b'abc')[:3], '226')
        self.assertEqual(self.stored(TICKET + '.inc'), b'abcabc')
        control.ask('QUIT')
        report = self.media.report()
        self.assertIn('STOR <ticket>.inc', report['commands'])
        self.assertNotIn(TICKET, json.dumps(report))
        for line in self.captured.lines:
            self.assertNotIn(TICKET[:8], line)

class PortsFileTest(unittest.IsolatedAsyncioTestCase):
    async def test_the_media_port_is_written_beside_the_others(self):
        with tempfile.TemporaryDirectory() as folder:
            server = Server(folder)
            media = media_server.install(server)
            await server.start()
            try:
                with open(os.path.join(folder, 'ports.json')) as ports:
                    written = json.load(ports)
                self.assertEqual(written['media'], media.port)
                control = Control(written['media'])
                self.assertTrue(control.reply().startswith('220 '))
                control.close()
            finally:
                await server.stop()
                media.stop()


if __name__ == '__main__':
    unittest.main()
