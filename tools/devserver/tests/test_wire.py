import unittest

from vsmdev import wire
from vsmdev.wire import (PROP_BOOL, PROP_BYTE, PROP_INT16, PROP_INT32, PROP_INT64, PROP_STRING,
                         FrameError, FrameReader, StreamMessage)


def hexed(data):
    return data.hex(' ').upper()


class GoldenFrames(unittest.TestCase):
    def test_frames_the_client_knows_by_heart(self):
        chat = StreamMessage('t_com_vesmar_session_chat_public', {
            'ChatText': (PROP_STRING, 'hi'), 'SrcUserId': (PROP_INT32, 7),
            'ChatType': (PROP_INT32, 0), 'SessionId': (PROP_INT32, 12),
            'MsgType': (PROP_INT32, 5)})
        entries = [('t_com_vesmar_system_chat', "UserName like 'ann'"),
                   ('q_com_vesmar_system_requests', '')]
        cases = [
            ('client ping', wire.CLIENT_PING, 4, None, 'FA B0 00 00'),
            ('empty message', wire.encode_stream(StreamMessage('q_com_vesmar_session_requests')),
             49, 0x29, None),
            ('public chat', wire.encode_stream(chat), 140, 0x84, None),
            ('add consumers', wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS, entries),
             100, 92, None),
            ('delete consumers',
             wire.encode_control_request(wire.CONTROL_DELETE_CONSUMERS, entries), 73, 65, None),
        ]
        for name, frame, size, length, spelled in cases:
            with self.subTest(name):
                self.assertEqual(len(frame), size)
                if length is not None:
                    self.assertEqual(frame[4:8], wire.u32(length))
                if spelled:
                    self.assertEqual(hexed(frame), spelled)

    def test_chat_records_in_name_order(self):
        chat = StreamMessage('t', {'SrcUserId': (PROP_INT32, 7), 'ChatText': (PROP_STRING, 'hi')})
        expected = (wire.text('t') + wire.u32(2) + wire.text('ChatText') + bytes([6]) +
                    wire.text('hi') + wire.text('SrcUserId') + bytes([3]) + wire.u32(7) +
                    wire.u32(0))
        self.assertEqual(wire.encode_stream(chat)[8:], expected)

    def test_property_names_sort_by_unsigned_bytes(self):
        cases = [(['TxnNumber', 'MsgType', 'UserId'], ['MsgType', 'TxnNumber', 'UserId']),
                 (['MsgType', 'UserId', 'SessionId', 'MsgNum', 'TotalMsgs', 'TxnNumber', 'Mode'],
                  ['Mode', 'MsgNum', 'MsgType', 'SessionId', 'TotalMsgs', 'TxnNumber', 'UserId']),
                 (['UserId', 'Url'], ['Url', 'UserId']), (['abc', 'ab'], ['ab', 'abc']),
                 (['a', 'Z'], ['Z', 'a']), (['été', 'zz'], ['zz', 'été'])]
        for given, order in cases:
            with self.subTest(given):
                message = StreamMessage('d', {name: (PROP_BYTE, 1) for name in given})
                records = b''.join(wire.text(n) + bytes([PROP_BYTE, 1]) for n in order)
                self.assertEqual(wire.encode_stream(message)[8:],
                                 wire.text('d') + wire.u32(len(order)) + records + wire.u32(0))

    def test_values_round_trip(self):
        message = StreamMessage('q', {
            'b': (PROP_BOOL, True), 'y': (PROP_BYTE, 254), 'i': (PROP_INT32, -2),
            's': (PROP_INT16, -3), 'l': (PROP_INT64, -(1 << 40)), 't': (PROP_STRING, '')},
            b'body')
        frame = wire.encode_stream(message)
        self.assertEqual(wire.decode_stream(frame[8:]), message)
        self.assertIn(wire.text('l') + bytes([5]) + wire.u64(-(1 << 40)), frame)
        self.assertIn(wire.text('t') + bytes([6]) + wire.u32(0), frame)

    def test_bodies_a_sender_cannot_write_are_refused(self):
        def body(*records, tail=b''):
            return (wire.text('q') + wire.u32(len(records)) + b''.join(
                wire.text(name) + bytes([PROP_INT32]) + wire.u32(1) for name in records) +
                wire.u32(0) + tail)
        self.assertEqual(set(wire.decode_stream(body('A', 'AB', 'a')).properties),
                         {'A', 'AB', 'a'})
        cases = [('repeated name', body('ErrorCode', 'ErrorCode')),
                 ('unsorted names', body('UserId', 'MsgType')),
                 ('lower case before upper', body('a', 'B')),
                 ('longer name before its prefix', body('AB', 'A')),
                 ('bytes after the body', body('A', tail=b'\0'))]
        for name, data in cases:
            with self.subTest(name), self.assertRaises(FrameError):
                wire.decode_stream(data)


class Reassembly(unittest.TestCase):
    STREAM = (wire.encode_stream(StreamMessage('t_x', {'A': (PROP_INT32, 1)}, b'xyz')) +
              wire.CLIENT_PING + wire.encode_control_request(wire.CONTROL_ADD_CONSUMERS,
                                                             [('t_x', '')]))

    def frames(self, pieces):
        reader = FrameReader()
        out = []
        for piece in pieces:
            out += reader.feed(piece)
        return [magic for magic, _ in out]

    def test_every_split_point(self):
        expected = [wire.MAGIC_STREAM, wire.MAGIC_PING, wire.MAGIC_CONTROL]
        for cut in range(len(self.STREAM) + 1):
            with self.subTest(cut):
                self.assertEqual(self.frames([self.STREAM[:cut], self.STREAM[cut:]]), expected)

    def test_one_byte_at_a_time(self):
        pieces = [self.STREAM[i:i + 1] for i in range(len(self.STREAM))]
        self.assertEqual(len(self.frames(pieces)), 3)

    def test_refused_frames(self):
        cases = [('unknown magic', wire.u32(0x12345678)),
                 ('over the cap', wire.u32(wire.MAGIC_STREAM) + wire.u32(1025))]
        for name, data in cases:
            with self.subTest(name), self.assertRaises(FrameError):
                FrameReader(cap=1024).feed(data)


class MalformedFrames(unittest.TestCase):
    def test_each_kind_is_refused_by_a_reader(self):
        for kind in wire.MALFORMED_KINDS:
            with self.subTest(kind), self.assertRaises(FrameError):
                frame = wire.malformed_frame(kind, cap=4096)
                for magic, body in FrameReader(cap=4096).feed(frame):
                    wire.decode_stream(body)
                if kind in ('negative_length', 'over_cap'):
                    self.fail('a length over the cap was waited for')


if __name__ == '__main__':
    unittest.main()
