"""The stand-in collaboration server: one asyncio loop serving many clients on
127.0.0.1, and a control port for tests (one JSON line in, one JSON line out).
See NOTES.md for what it decides where the server side is open."""

import asyncio
import json
import logging
import os
import socket

from . import ports, wire
from .selector import SelectorError, compile_selector, selector_values

LOOPBACK = '127.0.0.1'
log = logging.getLogger('devserver')


class Client:
    """One connection: its subscriptions and an ordered writer, which the
    controls can slow down (pieces) or cut short (drop after N bytes)."""

    def __init__(self, server, number, reader, writer):
        self.server = server
        self.number = number
        self.reader = reader
        self.writer = writer
        self.subscriptions = {}  # destination -> (selector text, compiled test)
        self.outgoing = asyncio.Queue()
        self.drop_after = None
        self.closed = False
        self.bytes_received = 0
        self.bytes_sent = 0

    def send(self, data):
        if not self.closed:
            self.outgoing.put_nowait(bytes(data))

    def close(self):
        if not self.closed:
            self.closed = True
            self.outgoing.put_nowait(None)
            self.writer.close()

    async def write_loop(self):
        try:
            while True:
                data = await self.outgoing.get()
                if data is None:
                    return
                await self.write(data)
        except (ConnectionError, OSError):
            self.close()

    async def write(self, data):
        if self.drop_after is not None and self.drop_after <= len(data):
            data = data[:self.drop_after]
            self.drop_after = 0
        elif self.drop_after is not None:
            self.drop_after -= len(data)
        size, delay = self.server.pieces
        step = size if size > 0 else max(len(data), 1)
        for at in range(0, len(data), step):
            self.writer.write(data[at:at + step])
            await self.writer.drain()
            self.bytes_sent += len(data[at:at + step])
            if size > 0 and delay > 0:
                await asyncio.sleep(delay)
        if self.drop_after == 0:
            log.info('client %d: dropped after the bytes asked for', self.number)
            self.close()

    def describe(self):
        return {'client': self.number, 'received': self.bytes_received,
                'sent': self.bytes_sent,
                'subscriptions': sorted(self.subscriptions)}


class Server:
    def __init__(self, data_folder, frame_cap=wire.DEFAULT_FRAME_CAP, server_ping_interval=0):
        self.data_folder = data_folder
        self.frame_cap = frame_cap
        self.server_ping_interval = server_ping_interval
        self.clients = {}
        self.next_number = 1
        self.echo = False
        self.pieces = (0, 0.0)
        # 'refuse', 'ignore', 'delay' or 'hold' for the next control request.
        self.next_control_reply = 'normal'
        self.control_reply_delay = 0.0
        # (client, reply) of the control requests served whose replies are
        # kept until released.
        self.held_control_replies = []
        self.ping_mode = 'normal'  # 'delay' or 'withhold'
        self.ping_delay = 0.0
        self.pings_answered = 0
        # Queue destination -> handler(server, client, message) for requests;
        # the handler sends what it answers with reply().
        self.request_handlers = {}
        # observe(client, message) for every message to a queue, handled or not.
        self.request_observers = []
        # Command name -> handler(command) for controls added by the handlers.
        self.extra_controls = {}
        # stamp(client, message) -> True when it changed a topic message.
        self.topic_stampers = []
        # observe(client, kind, entries, accepted) after each control request.
        self.control_observers = []
        # gone(client) once a connection has ended, whoever ended it.
        self.disconnect_observers = []
        # Name -> port of the other services in this process, for ports.json.
        self.extra_ports = {}
        self.server_port = 0
        self.listener = None
        self.control_listener = None
        self.ping_task = None

    # Starting and stopping.

    async def start(self, port=None, control_port=None):
        """Listens on the ports given, else on free ones of the low range."""
        self.listener = await ports.bind_first_async(
            port, lambda chosen: asyncio.start_server(self.serve_client, LOOPBACK, chosen))
        self.control_listener = await ports.bind_first_async(
            control_port,
            lambda chosen: asyncio.start_server(self.serve_control, LOOPBACK, chosen))
        self.server_port = self.listener.sockets[0].getsockname()[1]
        self.restart_server_pings()
        listening = {'server': self.port(), 'control': self.control_port(), 'pid': os.getpid()}
        listening.update(self.extra_ports)
        if self.data_folder:
            path = os.path.join(self.data_folder, 'ports.json')
            partial = path + '.partial'
            with open(partial, 'w') as out:
                json.dump(listening, out)
            os.replace(partial, path)
        log.info('listening on %s:%d, controls on %d', LOOPBACK, self.port(), self.control_port())
        return listening

    def port(self):
        return self.server_port

    def stop_listening(self):
        """Closes the listening socket: new connections are refused (the
        connections made stay) until listen_again."""
        if self.listener:
            self.listener.close()
            self.listener = None
            log.info('no longer listening')

    def listen_again(self):
        """Listens on the same port again; connections queue at once."""
        if self.listener or self.server_port == 0:
            return
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((LOOPBACK, self.server_port))
        sock.listen(100)
        asyncio.ensure_future(self.serve_on(sock))
        log.info('listening again')

    async def serve_on(self, sock):
        self.listener = await asyncio.start_server(self.serve_client, sock=sock)

    def control_port(self):
        return self.control_listener.sockets[0].getsockname()[1]

    async def stop(self):
        if self.ping_task:
            self.ping_task.cancel()
        for client in list(self.clients.values()):
            client.close()
        for listener in (self.listener, self.control_listener):
            if listener:
                listener.close()
                await listener.wait_closed()

    def restart_server_pings(self):
        if self.ping_task:
            self.ping_task.cancel()
            self.ping_task = None
        if self.server_ping_interval > 0:
            self.ping_task = asyncio.ensure_future(self.send_server_pings())

    async def send_server_pings(self):
        while True:
            await asyncio.sleep(self.server_ping_interval)
            for client in list(self.clients.values()):
                client.send(wire.server_ping())

    # The protocol.

    async def serve_client(self, reader, writer):
        client = Client(self, self.next_number, reader, writer)
        self.next_number += 1
        self.clients[client.number] = client
        log.info('client %d connected', client.number)
        writing = asyncio.ensure_future(client.write_loop())
        frames = wire.FrameReader(self.frame_cap)
        try:
            while not client.closed:
                data = await reader.read(65536)
                if not data:
                    break
                client.bytes_received += len(data)
                for magic, body in frames.feed(data):
                    self.handle_frame(client, magic, body)
        except wire.FrameError as error:
            log.warning('client %d: %s; closing', client.number, error)
        except (ConnectionError, OSError):
            pass
        finally:
            log.info('client %d gone', client.number)
            self.clients.pop(client.number, None)
            client.close()
            for gone in self.disconnect_observers:
                gone(client)
            await writing

    def handle_frame(self, client, magic, body):
        if magic == wire.MAGIC_PING:
            self.answer_ping(client)
        elif magic == wire.MAGIC_CONTROL:
            self.handle_control(client, body)
        elif magic == wire.MAGIC_STREAM:
            self.handle_stream(client, body)
        else:
            raise wire.FrameError('a client does not send magic 0x%08X' % magic)

    def answer_ping(self, client):
        if self.ping_mode == 'withhold':
            return
        self.pings_answered += 1
        if self.ping_mode == 'delay' and self.ping_delay > 0:
            asyncio.get_running_loop().call_later(self.ping_delay, client.send, wire.ping_answer())
            return
        client.send(wire.ping_answer())

    def handle_control(self, client, body):
        kind, entries = wire.decode_control_request(body)
        mode, self.next_control_reply = self.next_control_reply, 'normal'
        if mode == 'ignore':
            log.info('client %d: control request ignored', client.number)
            return
        accepted = mode != 'refuse'
        if accepted and kind == wire.CONTROL_ADD_CONSUMERS:
            try:
                compiled = [(d, s, compile_selector(s)) for d, s in entries]
            except SelectorError as error:
                log.info('client %d: selector refused: %s', client.number, error)
                accepted = False
            else:
                for destination, selector, test in compiled:
                    client.subscriptions[destination] = (selector, test)
        elif accepted:
            for destination, _ in entries:
                client.subscriptions.pop(destination, None)
        for observe in self.control_observers:
            observe(client, kind, entries, accepted)
        reply = wire.encode_control_reply(accepted)
        if mode == 'delay':
            asyncio.get_running_loop().call_later(self.control_reply_delay, client.send, reply)
        elif mode == 'hold':
            log.info('client %d: control reply held', client.number)
            self.held_control_replies.append((client, reply))
        else:
            client.send(reply)

    def handle_stream(self, client, body):
        message = wire.decode_stream(body)
        frame = wire.u32(wire.MAGIC_STREAM) + wire.u32(len(body)) + body
        if message.destination.startswith('q_'):
            for observe in self.request_observers:
                observe(client, message)
            # Answers travel on the request's queue: a requester that holds no
            # accepted subscription to it would never see them.
            if message.destination not in client.subscriptions:
                log.info('client %d: request to %s without a subscription to it; dropped',
                         client.number, message.destination)
                return
            handler = self.request_handlers.get(message.destination)
            # A handler that serves only some of a queue's requests declines
            # the others by answering False.
            if handler and handler(self, client, message) is not False:
                pass
            elif self.echo:
                client.send(frame)
            else:
                log.info('client %d: no handler for %s', client.number, message.destination)
            return
        # A topic: every subscriber whose selector matches, the sender included.
        if any([stamp(client, message) for stamp in self.topic_stampers]):
            frame = wire.encode_stream(message)
        values = selector_values(message)
        for other in list(self.clients.values()):
            subscription = other.subscriptions.get(message.destination)
            if subscription and subscription[1](values):
                other.send(frame)

    def reply(self, client, message):
        """Answers a request: only the requester gets it, on the request's queue."""
        client.send(wire.encode_stream(message))

    # Controls.

    async def serve_control(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                try:
                    answer = self.control(json.loads(line))
                except Exception as error:  # a bad command answers, never kills the server
                    answer = {'ok': False, 'error': str(error)}
                writer.write((json.dumps(answer) + '\n').encode())
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    def targets(self, command):
        number = command.get('client')
        if number is None:
            return list(self.clients.values())
        return [self.clients[number]] if number in self.clients else []

    def control(self, command):
        name = command.get('cmd')
        if name == 'clients':
            return {'ok': True, 'clients': [c.describe() for c in self.clients.values()]}
        if name == 'subscriptions':
            return {'ok': True, 'subscriptions': [
                {'client': c.number, 'destination': d, 'selector': s}
                for c in self.clients.values() for d, (s, _) in sorted(c.subscriptions.items())]}
        if name == 'drop':
            targets = self.targets(command)
            after = command.get('after_bytes')
            for client in targets:
                if after is None:
                    client.close()
                else:
                    client.drop_after = int(after)
            return {'ok': True, 'count': len(targets)}
        if name == 'control_reply':
            if command.get('mode') not in ('normal', 'refuse', 'ignore', 'delay', 'hold',
                                           'release'):
                raise ValueError('mode is normal, refuse, ignore, delay, hold or release')
            if command['mode'] == 'release':
                held, self.held_control_replies = self.held_control_replies, []
                for client, reply in held:
                    client.send(reply)
                return {'ok': True, 'count': len(held)}
            self.next_control_reply = command['mode']
            self.control_reply_delay = float(command.get('delay', 0))
            return {'ok': True}
        if name == 'ping_answers':
            if command.get('mode') not in ('normal', 'delay', 'withhold'):
                raise ValueError('mode is normal, delay or withhold')
            self.ping_mode = command['mode']
            self.ping_delay = float(command.get('delay', 0))
            return {'ok': True}
        if name == 'pings':
            return {'ok': True, 'answered': self.pings_answered}
        if name == 'server_pings':
            self.server_ping_interval = float(command.get('interval', 0))
            self.restart_server_pings()
            return {'ok': True}
        if name == 'malformed':
            frame = wire.malformed_frame(command.get('kind'), int(command.get('cap',
                                                                              self.frame_cap)))
            targets = self.targets(command)
            for client in targets:
                client.send(frame)
            return {'ok': True, 'count': len(targets)}
        if name == 'pieces':
            self.pieces = (int(command.get('size', 0)), float(command.get('delay', 0)))
            return {'ok': True}
        if name == 'echo':
            self.echo = bool(command.get('on', True))
            return {'ok': True}
        if name == 'deliver':
            message = wire.StreamMessage(
                command['destination'],
                {k: (int(t), v) for k, (t, v) in command.get('properties', {}).items()},
                bytes.fromhex(command.get('body_hex', '')))
            targets = self.targets(command)
            for client in targets:
                client.send(wire.encode_stream(message))
            return {'ok': True, 'count': len(targets)}
        if name in self.extra_controls:
            return self.extra_controls[name](command)
        raise ValueError('unknown command %r' % name)
