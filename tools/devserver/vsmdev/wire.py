"""The framed wire format of the collaboration server, written from the
protocol itself so that a fault in the client's codec cannot hide behind the
same fault here.

Every frame opens with a 32-bit big-endian magic. All frames but the client's
ping then carry a 32-bit length of the bytes that follow it.
"""

import struct

from vsmdev.reader import ByteReader

MAGIC_CONTROL = 0xACDC6660
MAGIC_STREAM = 0xBAB1F00D
MAGIC_PING = 0xFAB00000
MAGIC_SERVER_PING = 0xFEEDBABE
KNOWN_MAGICS = (MAGIC_CONTROL, MAGIC_STREAM, MAGIC_PING, MAGIC_SERVER_PING)

CONTROL_ADD_CONSUMERS = 2
CONTROL_DELETE_CONSUMERS = 3

PROP_BOOL = 1
PROP_BYTE = 2
PROP_INT32 = 3
PROP_INT16 = 4
PROP_INT64 = 5
PROP_STRING = 6

DEFAULT_FRAME_CAP = 64 << 20


class FrameError(Exception):
    """The bytes cannot be a frame of the protocol; the stream is out of step."""


def u8(value):
    return struct.pack('>B', value & 0xFF)


def u16(value):
    return struct.pack('>H', value & 0xFFFF)


def u32(value):
    return struct.pack('>I', value & 0xFFFFFFFF)


def u64(value):
    return struct.pack('>Q', value & 0xFFFFFFFFFFFFFFFF)


def text(value):
    data = value.encode('utf-8') if isinstance(value, str) else bytes(value)
    return u32(len(data)) + data


class Reader(ByteReader):
    """Reads a whole frame body; a short one is out of step."""

    error = FrameError


def signed32(value):
    return value - (1 << 32) if value & 0x80000000 else value


class StreamMessage:
    """Destination, typed properties (name -> (type, value)) and a body."""

    def __init__(self, destination='', properties=None, body=b''):
        self.destination = destination
        self.properties = dict(properties or {})
        self.body = bytes(body)

    def value(self, name):
        entry = self.properties.get(name)
        return None if entry is None else entry[1]

    def __eq__(self, other):
        return (isinstance(other, StreamMessage) and self.destination == other.destination
                and self.properties == other.properties and self.body == other.body)

    def __repr__(self):
        return 'StreamMessage(%r, %r, %r)' % (self.destination, self.properties, self.body)


def encode_property_value(kind, value):
    if kind == PROP_BOOL:
        return u8(1 if value else 0)
    if kind == PROP_BYTE:
        return u8(value)
    if kind == PROP_INT32:
        return u32(value)
    if kind == PROP_INT16:
        return u16(value)
    if kind == PROP_INT64:
        return u64(value)
    if kind == PROP_STRING:
        return text(value)
    raise ValueError('no property type %r' % kind)


def encode_stream(message):
    """The whole frame of a stream message; properties in unsigned-byte order
    of their names, a name that is a prefix of another first."""
    records = b''
    names = sorted(message.properties, key=lambda name: name.encode('utf-8'))
    for name in names:
        kind, value = message.properties[name]
        records += text(name) + u8(kind) + encode_property_value(kind, value)
    rest = (text(message.destination) + u32(len(message.properties)) + records +
            u32(len(message.body)) + message.body)
    return u32(MAGIC_STREAM) + u32(len(rest)) + rest


def decode_stream(body):
    """The message of a stream frame's body; FrameError when it is malformed:
    also when its property names are not in strictly ascending order (the
    order every sender writes, so an unsorted or repeated name is a fault of
    the sender) or bytes follow the body."""
    reader = Reader(body)
    destination = reader.text('destination').decode('utf-8', 'replace')
    count = reader.u32('property count')
    properties = {}
    previous = None
    for _ in range(count):
        raw_name = bytes(reader.text('property name'))
        if previous is not None and raw_name <= previous:
            raise FrameError('property %r %s' % (
                raw_name, 'repeated' if raw_name == previous else 'out of order'))
        previous = raw_name
        name = raw_name.decode('utf-8', 'replace')
        kind = reader.u8('property type')
        if kind == PROP_BOOL:
            value = reader.u8('bool value') != 0
        elif kind == PROP_BYTE:
            value = reader.u8('byte value')
        elif kind == PROP_INT32:
            value = signed32(reader.u32('int32 value'))
        elif kind == PROP_INT16:
            raw = reader.u16('int16 value')
            value = raw - 0x10000 if raw & 0x8000 else raw
        elif kind == PROP_INT64:
            raw = reader.u64('int64 value')
            value = raw - (1 << 64) if raw & (1 << 63) else raw
        elif kind == PROP_STRING:
            value = reader.text('string value').decode('utf-8', 'replace')
        else:
            raise FrameError('unknown property type %d for %s' % (kind, name))
        properties[name] = (kind, value)
    length = reader.u32('body length')
    message = StreamMessage(destination, properties, reader.take(length, 'body'))
    if reader.left():
        raise FrameError('%d bytes after the body' % reader.left())
    return message


def encode_control_request(kind, entries):
    """entries: (destination, selector) pairs; selectors only for an add."""
    body = u8(kind) + u32(len(entries))
    for destination, selector in entries:
        body += text(destination)
        if kind == CONTROL_ADD_CONSUMERS:
            body += text(selector)
    return u32(MAGIC_CONTROL) + u32(len(body)) + body


def decode_control_request(body):
    reader = Reader(body)
    kind = reader.u8('control type')
    if kind not in (CONTROL_ADD_CONSUMERS, CONTROL_DELETE_CONSUMERS):
        raise FrameError('unknown control type %d' % kind)
    count = reader.u32('consumer count')
    entries = []
    for _ in range(count):
        destination = reader.text('destination').decode('utf-8', 'replace')
        selector = ''
        if kind == CONTROL_ADD_CONSUMERS:
            selector = reader.text('selector').decode('utf-8', 'replace')
        entries.append((destination, selector))
    return kind, entries


def encode_control_reply(accepted):
    # The first byte is not read by the client; the second is the status.
    body = u8(0) + u8(1 if accepted else 0)
    return u32(MAGIC_CONTROL) + u32(len(body)) + body


CLIENT_PING = u32(MAGIC_PING)


def ping_answer():
    return u32(MAGIC_PING) + u32(0)


def server_ping():
    return u32(MAGIC_SERVER_PING) + u32(0)


MALFORMED_KINDS = ('unknown_magic', 'negative_length', 'over_cap', 'property_type',
                   'string_length', 'body_length')


def malformed_frame(kind, cap=DEFAULT_FRAME_CAP):
    """A frame the client must refuse, of a named kind."""
    if kind == 'unknown_magic':
        return u32(0x12345678) + u32(0)
    if kind == 'negative_length':
        return u32(MAGIC_STREAM) + u32(0x80000000) + b'abcd'
    if kind == 'over_cap':
        # Announces more than the cap and sends only a little of it.
        return u32(MAGIC_STREAM) + u32(cap + 1) + b'short body'
    if kind == 'property_type':
        rest = text('t_bad') + u32(1) + text('Odd') + u8(9) + u32(0) + u32(0)
        return u32(MAGIC_STREAM) + u32(len(rest)) + rest
    if kind == 'string_length':
        rest = text('t_bad') + u32(1) + text('Name') + u8(PROP_STRING) + u32(0x7FFFFFF0) + b'x'
        return u32(MAGIC_STREAM) + u32(len(rest)) + rest
    if kind == 'body_length':
        rest = text('t_bad') + u32(0) + u32(0x10000) + b'tiny'
        return u32(MAGIC_STREAM) + u32(len(rest)) + rest
    raise ValueError('no malformed kind %r' % kind)


class FrameReader:
    """Cuts a byte stream into (magic, body) frames. What a client sends holds
    its bare ping, read as (MAGIC_PING, None); what the server sends holds ping
    answers with a length (from_client=False)."""

    def __init__(self, cap=DEFAULT_FRAME_CAP, from_client=True):
        self.cap = cap
        self.from_client = from_client
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data
        frames = []
        while len(self.buffer) >= 4:
            magic = struct.unpack_from('>I', self.buffer, 0)[0]
            if magic not in KNOWN_MAGICS:
                raise FrameError('unknown magic 0x%08X' % magic)
            if magic == MAGIC_PING and self.from_client:
                del self.buffer[:4]
                frames.append((magic, None))
                continue
            if len(self.buffer) < 8:
                break
            length = struct.unpack_from('>I', self.buffer, 4)[0]
            if length > self.cap:
                raise FrameError('frame length %d over the cap of %d' % (length, self.cap))
            if len(self.buffer) < 8 + length:
                break
            body = bytes(self.buffer[8:8 + length])
            del self.buffer[:8 + length]
            frames.append((magic, body))
        return frames
