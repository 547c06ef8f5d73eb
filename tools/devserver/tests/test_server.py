import asyncio
import json
import os
import socket
import tempfile
import unittest

from vsmdev import ports, wire
from vsmdev.server import Server
from vsmdev.wire import PROP_INT32, PROP_STRING, FrameReader, StreamMessage


class Peer:
    """A client of the stand-in speaking the wire format directly."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.frames = FrameReader(from_client=False)
        self.pending = []

    @classmethod
    async def connect(cls, port):
        reader, writer = await asyncio.open_connection('127.0.0.1', port)
        return cls(reader, writer)

    async def send(self, data):
        self.writer.write(data)
        await self.writer.drain()

    async def next_frame(self, timeout=2.0):
        while not self.pending:
            data = await asyncio.wait_for(self.reader.read(65536), timeout)
            if not data:
                raise ConnectionError('closed')
            self.pending += self.frames.feed(data)
        return self.pending.pop(0)

    async def nothing_for(self, seconds):
        try:
            frame = await self.next_frame(seconds)
        except asyncio.TimeoutError:
            return True
        self.pending.insert(0, frame)
        return False

    async def subscribe(self, entries):
        await self.send(wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS, entries))
        magic, body = await self.next_frame()
        return magic == wire.MAGIC_CONTROL and body[1] != 0

    def close(self):
        self.writer.close()


def free_high_port():
    """A port above the low range that nothing listens on just now."""
    for port in range(ports.HIGHEST + 1000, ports.HIGHEST + 2000):
        with socket.socket() as probe:
            try:
                probe.bind(('127.0.0.1', port))
                return port
            except OSError:
                continue
    raise unittest.SkipTest('no free port above the low range')


class StandIn(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = Server(self.folder.name, frame_cap=1 << 20)
        await self.server.start()
        self.peers = []

    async def asyncTearDown(self):
        for peer in self.peers:
            peer.close()
        await self.server.stop()
        self.folder.cleanup()

    async def peer(self):
        peer = await Peer.connect(self.server.port())
        self.peers.append(peer)
        return peer

    async def test_ports_unless_given_are_ones_the_network_preferences_take(self):
        # The client's Network Preferences accept server ports up to 32768.
        self.assertLessEqual(self.server.port(), ports.HIGHEST)
        self.assertLessEqual(self.server.control_port(), ports.HIGHEST)
        self.assertGreaterEqual(self.server.port(), ports.LOWEST)
        # A given port wins, 0 (any free one) included.
        for given in (0, free_high_port()):
            other = Server(None)
            await other.start(given, 0)
            try:
                if given:
                    self.assertEqual(other.port(), given)
                self.assertNotEqual(other.port(), self.server.port())
            finally:
                await other.stop()

    async def test_a_taken_low_port_is_passed_over(self):
        held = [socket.socket() for _ in range(3)]
        try:
            for sock in held:
                sock.bind(('127.0.0.1', 0))
            taken = [sock.getsockname()[1] for sock in held]
            chosen = []

            def bind(port):
                if len(chosen) < len(taken):
                    port = taken[len(chosen)]
                chosen.append(port)
                probe = socket.socket()
                probe.bind(('127.0.0.1', port))
                return probe
            probe = ports.bind_first(None, bind)
            probe.close()
            self.assertEqual(chosen[:3], taken)
            self.assertEqual(len(chosen), 4)
        finally:
            for sock in held:
                sock.close()

    async def test_ports_are_written_to_the_data_folder(self):
        with open(os.path.join(self.folder.name, 'ports.json')) as ports:
            written = json.load(ports)
        self.assertEqual(written['server'], self.server.port())
        self.assertEqual(written['control'], self.server.control_port())

    async def test_a_ping_gets_an_empty_answer(self):
        peer = await self.peer()
        await peer.send(wire.CLIENT_PING)
        self.assertEqual(await peer.next_frame(), (wire.MAGIC_PING, b''))

    async def test_ping_answers_can_be_delayed_or_withheld(self):
        peer = await self.peer()
        self.server.control({'cmd': 'ping_answers', 'mode': 'withhold'})
        await peer.send(wire.CLIENT_PING)
        self.assertTrue(await peer.nothing_for(0.2))
        self.server.control({'cmd': 'ping_answers', 'mode': 'delay', 'delay': 0.2})
        await peer.send(wire.CLIENT_PING)
        self.assertTrue(await peer.nothing_for(0.1))
        self.assertEqual(await peer.next_frame(), (wire.MAGIC_PING, b''))

    async def test_topics_reach_every_matching_subscriber_and_the_sender(self):
        ann, bob, eve = await self.peer(), await self.peer(), await self.peer()
        topic = 't_com_vesmar_session_chat_public'
        self.assertTrue(await ann.subscribe([(topic, 'SessionId = 12')]))
        self.assertTrue(await bob.subscribe([(topic, 'SessionId = 12 AND UserId <> 1')]))
        self.assertTrue(await eve.subscribe([(topic, 'SessionId = 13')]))
        chat = wire.encode_stream(StreamMessage(topic, {
            'SessionId': (PROP_INT32, 12), 'UserId': (PROP_INT32, 2),
            'ChatText': (PROP_STRING, 'hi')}))
        await ann.send(chat)
        self.assertEqual(await ann.next_frame(), (wire.MAGIC_STREAM, chat[8:]))
        self.assertEqual(await bob.next_frame(), (wire.MAGIC_STREAM, chat[8:]))
        self.assertTrue(await eve.nothing_for(0.1))
        subscriptions = self.server.control({'cmd': 'subscriptions'})['subscriptions']
        self.assertEqual(len(subscriptions), 3)

    async def test_control_requests_can_be_refused_or_ignored(self):
        peer = await self.peer()
        self.server.control({'cmd': 'control_reply', 'mode': 'refuse'})
        self.assertFalse(await peer.subscribe([('t_a', '')]))
        self.assertTrue(await peer.subscribe([('t_a', '')]))
        self.assertFalse(await peer.subscribe([('t_b', 'SessionId > 3')]))
        self.server.control({'cmd': 'control_reply', 'mode': 'ignore'})
        await peer.send(wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS, [('t_c', '')]))
        self.assertTrue(await peer.nothing_for(0.2))
        self.server.control({'cmd': 'control_reply', 'mode': 'delay', 'delay': 0.2})
        await peer.send(wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS, [('t_d', '')]))
        self.assertTrue(await peer.nothing_for(0.1))
        self.assertEqual((await peer.next_frame())[1][1], 1)
        # Served at once, its reply kept until released.
        self.server.control({'cmd': 'control_reply', 'mode': 'hold'})
        await peer.send(wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS, [('t_e', '')]))
        self.assertTrue(await peer.nothing_for(0.1))
        self.assertIn('t_e', [s['destination'] for s in
                              self.server.control({'cmd': 'subscriptions'})['subscriptions']])
        self.assertEqual(self.server.control({'cmd': 'control_reply', 'mode': 'release'})['count'],
                         1)
        self.assertEqual((await peer.next_frame())[1][1], 1)
        await peer.send(wire.encode_control_request(wire.CONTROL_DELETE_CONSUMERS,
                                                    [('t_a', ''), ('t_d', ''), ('t_e', '')]))
        self.assertEqual((await peer.next_frame())[1][1], 1)
        listed = self.server.control({'cmd': 'subscriptions'})['subscriptions']
        self.assertEqual([s['destination'] for s in listed], [])

    async def test_echo_mode_returns_queue_messages_unchanged(self):
        peer = await self.peer()
        self.assertTrue(await peer.subscribe([('q_com_vesmar_session_requests', '')]))
        request = wire.encode_stream(StreamMessage('q_com_vesmar_session_requests', {
            'MsgType': (PROP_INT32, 44)}, b'\x00\x01body'))
        await peer.send(request)
        self.assertTrue(await peer.nothing_for(0.1))
        self.server.control({'cmd': 'echo', 'on': True})
        await peer.send(request)
        magic, body = await peer.next_frame()
        self.assertEqual(wire.u32(magic) + wire.u32(len(body)) + body, request)

    async def test_written_in_pieces_and_dropped_after_bytes(self):
        peer = await self.peer()
        self.server.control({'cmd': 'pieces', 'size': 1, 'delay': 0})
        await peer.send(wire.CLIENT_PING)
        self.assertEqual(await peer.next_frame(), (wire.MAGIC_PING, b''))
        self.server.control({'cmd': 'drop', 'after_bytes': 3})
        await peer.send(wire.CLIENT_PING)
        with self.assertRaises(ConnectionError):
            await peer.next_frame()
        self.assertEqual(peer.frames.buffer, bytearray(wire.ping_answer()[:3]))

    async def test_malformed_frames_of_each_kind(self):
        peer = await self.peer()
        for kind in wire.MALFORMED_KINDS:
            with self.subTest(kind):
                reply = self.server.control({'cmd': 'malformed', 'kind': kind, 'cap': 4096})
                self.assertEqual(reply['count'], 1)
                data = await asyncio.wait_for(peer.reader.readexactly(8), 2)
                self.assertEqual(data, wire.malformed_frame(kind, 4096)[:8])
                rest = wire.malformed_frame(kind, 4096)[8:]
                self.assertEqual(await peer.reader.readexactly(len(rest)), rest)

    async def test_a_client_out_of_step_is_dropped(self):
        peer = await self.peer()
        await peer.send(wire.u32(0x01020304) + wire.u32(0))
        with self.assertRaises(ConnectionError):
            await peer.next_frame()
        self.assertEqual(self.server.control({'cmd': 'clients'})['clients'], [])

    async def test_controls_over_the_control_port(self):
        reader, writer = await asyncio.open_connection('127.0.0.1', self.server.control_port())
        for line, ok in ((b'{"cmd": "echo", "on": true}\n', True), (b'{"cmd": "bogus"}\n', False),
                         (b'not json\n', False)):
            writer.write(line)
            await writer.drain()
            answer = json.loads(await reader.readline())
            self.assertEqual(answer['ok'], ok)
        writer.close()
        self.assertTrue(self.server.echo)

    async def test_server_pings_at_a_cadence(self):
        peer = await self.peer()
        self.server.control({'cmd': 'server_pings', 'interval': 0.05})
        self.assertEqual(await peer.next_frame(), (wire.MAGIC_SERVER_PING, b''))

    async def test_requests_go_to_their_handler_and_the_reply_only_to_the_requester(self):
        asker, other = await self.peer(), await self.peer()
        queue = 'q_com_vesmar_system_requests'
        self.assertTrue(await other.subscribe([(queue, '')]))

        def answer(server, client, message):
            server.reply(client, StreamMessage(queue, {'TxnNumber': message.properties['TxnNumber']}))
        self.server.request_handlers[queue] = answer
        seen = []
        self.server.request_observers.append(lambda client, message: seen.append(message))
        request = wire.encode_stream(StreamMessage(queue, {'TxnNumber': (PROP_INT32, 5)}))
        # The answer would travel on a queue the asker does not hear.
        await asker.send(request)
        self.assertTrue(await asker.nothing_for(0.1))
        self.server.next_control_reply = 'refuse'
        self.assertFalse(await asker.subscribe([(queue, '')]))
        await asker.send(request)
        self.assertTrue(await asker.nothing_for(0.1))
        self.assertTrue(await asker.subscribe([(queue, '')]))
        await asker.send(request)
        magic, body = await asker.next_frame()
        self.assertEqual(wire.decode_stream(body).value('TxnNumber'), 5)
        self.assertTrue(await other.nothing_for(0.1))
        # Observers see every queue's requests, also those no handler answers.
        unhandled = 'q_com_vesmar_session_requests'
        self.assertTrue(await asker.subscribe([(unhandled, '')]))
        await asker.send(wire.encode_stream(StreamMessage(unhandled, {}, b'\x01')))
        self.assertTrue(await asker.nothing_for(0.1))
        self.assertEqual([(m.destination, m.body) for m in seen],
                         [(queue, b'')] * 3 + [(unhandled, b'\x01')])

if __name__ == '__main__':
    unittest.main()
