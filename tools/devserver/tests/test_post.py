import os
import struct
import tempfile
import unittest

import handlers_post
import handlers_transactions as handlers
import media_server
import spool_codec
from handlers_transactions import PROP_INT32, PROP_INT64, PROP_STRING
from media_server import TicketTable
import tests.test_transactions
from tests.test_media import Control, receive_all
from vsmdev import wire
from vsmdev.selector import compile_selector, selector_values

CUSTOM = spool_codec.CLSID_VESMAR_CUSTOM
MEDIA = spool_codec.CLSID_MEDIA
NULL = spool_codec.NULL_ID


def hex_id(n):
    return "%032x" % n


# An independent writer of change records, straight from the file layout, so
# that the reader is not checked against itself.

def string(data):
    data = data.encode() if isinstance(data, str) else data
    return struct.pack(">I", len(data)) + data


def record(tag, ids, value=0, body=b""):
    content = b"".join(string(i) for i in ids) + struct.pack(">I", value) + body
    return tag + struct.pack(">I", len(content)) + content + (b"\0" if len(content) & 1 else b"")


def object_record(tag, object_id, parent, data, class_id=hex_id(0xC1A55), custom=NULL):
    body = (string("name") + string("") + string("01/02/2026 03:04:05") * 2 + string(NULL) +
            string(custom) + struct.pack(">I", len(data)) + data)
    return record(tag, [object_id, class_id, parent, NULL], 0, body)


def disk_media(media_id, flagged=False):
    body = string("take.wav") + struct.pack(">I", 1 if flagged else 0) + string("/x") + string("")
    return record(b"DSKM", [media_id, MEDIA, hex_id(0xAA), hex_id(0xBB)], 2, body)


def spool(records):
    body = b"VXSFMETA" + struct.pack(">II", 4, len(records)) + b"".join(records)
    return b"FORM" + struct.pack(">I", len(body)) + body


class Client:
    def __init__(self, user_id=7):
        self.user_name = "ann"
        self.user_id = user_id
        self.timestamp = None
        self.pending_user = None
        self.number = 1


class Server(tests.test_transactions.Server):
    """Collects what the services answer; media on a port of its own."""

    def __init__(self, folder):
        super().__init__(folder)
        self.extra_ports = {"media": 2121}
        self.media_tickets = TicketTable()
        self.echo = False


class Facade:
    def __init__(self):
        self.published = []

    def publish(self, message):
        self.published.append(message)
        return 1


class SpoolCodecTest(unittest.TestCase):
    def test_change_records_read_as_written(self):
        stream = b"\x01\x02\x03"  # odd, so the record is padded
        data = spool([
            object_record(b"CREA", hex_id(1), hex_id(9), stream),
            object_record(b"UPDA", hex_id(2), hex_id(9), b"", CUSTOM, hex_id(0x77)),
            record(b"DELE", [hex_id(3), hex_id(4), hex_id(5), NULL], 12),
            disk_media(hex_id(0x10), flagged=True),
            record(b"DEFI", [hex_id(0x11), NULL, NULL, NULL]),
            record(b"RAMM", [hex_id(0x12), MEDIA, hex_id(1), NULL], 0,
                   string("n") + string("") + string("d") * 2 + string(NULL) * 2 +
                   string(spool_codec.MEDIA_MARKER + string("m.mid") + b"MIDI")),
        ])
        records = spool_codec.read_records(data)
        self.assertEqual([r.kind for r in records], ["C", "U", "D", "M", "0", "I"])
        self.assertEqual((records[0].object_id, records[0].parent_id, records[0].data),
                         (hex_id(1), hex_id(9), stream))
        self.assertEqual((records[1].class_id, records[1].custom_type), (CUSTOM, hex_id(0x77)))
        self.assertEqual((records[2].class_id, records[2].related_id, records[2].value),
                         (hex_id(4), NULL, 12))
        self.assertEqual((records[3].media_name, records[3].flags), ("take.wav", 1))
        self.assertEqual(records[5].data, spool_codec.MEDIA_MARKER + string("m.mid") + b"MIDI")

    def test_spools_that_cannot_be_read_fail_whole(self):
        good = object_record(b"CREA", hex_id(1), NULL, b"x")
        cases = {
            "short": b"FORM",
            "form type": spool([good]).replace(b"VXSF", b"VXSG"),
            "unknown tag": spool([good, b"DOWN" + good[4:]]),
            "count past the end": spool([good])[:20] + struct.pack(">I", 2) + good,
            "cut record": spool([good])[:-3],
            "bad id": spool([record(b"DELE", ["xyz", NULL, NULL, NULL])]),
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(spool_codec.SpoolError):
                    spool_codec.read_records(data)

    def test_down_records_and_spool_header(self):
        down = spool_codec.down_record(hex_id(1), hex_id(2), hex_id(3), b"abc")
        self.assertEqual(down[:4], b"DOWN")
        self.assertEqual(struct.unpack(">I", down[4:8])[0], 3 * 36 + 4 + 3)
        self.assertEqual(len(down), 8 + 115 + 1)  # padded to even
        self.assertEqual(down[8:44], string(hex_id(1)))
        self.assertEqual(down[116:120], struct.pack(">I", 3))
        self.assertEqual(down[120:123], b"abc")
        whole = spool_codec.write_spool([down, down])
        self.assertEqual(whole[:4] + whole[8:20], b"FORMVXSFMETA" + struct.pack(">I", 4))
        self.assertEqual(struct.unpack(">II", whole[4:8] + whole[20:24]),
                         (len(whole) - 8, 2))

    def test_identifier_texts(self):
        words = "0123abcd4567ef0189abcdef01234567"
        braced = "{0123abcd-4567-ef01-89ab-cdef01234567}"
        self.assertEqual(spool_codec.text_of_hex(words), braced)
        self.assertEqual(spool_codec.hex_of_text(braced.upper().replace("X", "x")), words)
        self.assertEqual(spool_codec.hex_of_text("0"), NULL)
        for bad in ("", "{}", words, braced[:-1] + ")", "{0123abcd-4567-ef01-89ab-cdef0123456g}"):
            self.assertIsNone(spool_codec.hex_of_text(bad), bad)


class PostFixture:
    """A session "Band" of ann (user 7) and the requests of a post and a
    download."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = Server(self.folder.name)
        self.transactions = handlers.install(self.server)
        self.facade = Facade()
        self.service = handlers_post.install(self.server, self.transactions, self.facade)
        self.client = Client()
        self.session_id = self.transactions.handlers.add_session("Band", [(7, "ann")])
        self.session = self.transactions.handlers.sessions[self.session_id]
        self.media = os.path.join(self.folder.name, "media", "session-%d" % self.session_id)

    def tearDown(self):
        self.folder.cleanup()

    def ask(self, msg_type, body=b"", properties=None, txn=5, queue=handlers_post.SESSION_REQUESTS):
        fields = {"MsgType": (PROP_INT32, msg_type), "TxnNumber": (PROP_INT32, txn),
                  "SessionId": (PROP_INT32, self.session_id)}
        fields.update(properties or {})
        self.server.sent.clear()
        self.server.request_handlers[queue](self.server, self.client,
                                            wire.StreamMessage(queue, fields, body))
        return list(self.server.sent)

    def write(self, name, data):
        os.makedirs(self.media, exist_ok=True)
        with open(os.path.join(self.media, name), "wb") as f:
            f.write(data)

    def post(self, names):
        body = struct.pack(">i", len(names) + 1) + string("Unknown at this time")
        body += b"".join(string(n) for n in names)
        answer = self.ask(44, body)[0]
        reader = handlers.BodyReader(answer.body)
        host, port, ticket = reader.string(), reader.int32(), reader.string()
        self.assertEqual((host, port), ("127.0.0.1", self.server.extra_ports["media"]))
        held = [(reader.string(), struct.unpack(">q", reader.take(8))[0])
                for _ in range(answer.value("FileCount"))]
        self.assertEqual(reader.left(), 0)
        return ticket, held

    def commit(self, ticket, names, complete=True, session=None):
        body = (b"\x01" if complete else b"\x00") + string(ticket) + b"\x01"
        body += b"".join(string(n) + (b"\x01" if complete else b"\x00") for n in names)
        return self.ask(45, body, {"MirrorBytes": (PROP_INT64, 0),
                                   "ProductId": (PROP_STRING, "0" * 32),
                                   "SessionId": (PROP_INT32, session or self.session_id)})

    def store(self):
        return self.service.control({"cmd": "session_store", "session_id": self.session_id})

    def changes(self):
        return [object_record(b"CREA", hex_id(1), hex_id(9), b"first"),
                object_record(b"CREA", hex_id(2), hex_id(9), b"doomed"),
                object_record(b"UPDA", hex_id(1), hex_id(9), b"second"),
                object_record(b"CREA", hex_id(3), hex_id(9), b"tune", CUSTOM, hex_id(0xCC)),
                record(b"DELE", [hex_id(2), hex_id(0xC1A55), hex_id(9), NULL]),
                disk_media(hex_id(0x10)),
                record(b"DEFI", [hex_id(0x11), NULL, NULL, NULL])]

    def download(self, kind, ids=()):
        body = kind + (struct.pack(">i", len(ids)) + b"".join(string(spool_codec.text_of_hex(i))
                                                            for i in ids)
                       if kind != b"DSES" else b"")
        answer = self.ask(46, body)[0]
        reader = handlers.BodyReader(answer.body)
        reader.string(), reader.int32()
        ticket = reader.string()
        files = []
        while reader.left():
            reader.int32()
            files.append((reader.string(), struct.unpack(">q", reader.take(8))[0]))
        return ticket, files

    def committed_session(self):
        ticket, _ = self.post([hex_id(0x10)])
        self.write(ticket, spool(self.changes()))
        self.write(hex_id(0x10) + ".inc", b"media")
        self.commit(ticket, [hex_id(0x10)])

    def read_down(self, ticket):
        with open(os.path.join(self.media, ticket), "rb") as f:
            data = f.read()
        count = spool_codec.read_header(data)
        at, found = 24, []
        for _ in range(count):
            self.assertEqual(data[at:at + 4], b"DOWN")
            at += 8
            ids = []
            for _ in range(3):
                ids.append(data[at + 4:at + 36].decode())
                at += 36
            size = struct.unpack(">I", data[at:at + 4])[0]
            found.append((ids, data[at + 4:at + 4 + size]))
            at += 4 + size + (at + 4 + size) % 2
        self.assertEqual(at, len(data))
        return found

class PostServiceTest(PostFixture, unittest.TestCase):
    def test_ticket_lists_the_bytes_held_per_media(self):
        self.write(hex_id(0x10) + ".inc", b"12345")
        self.write(hex_id(0x11), b"1234567")
        ticket, held = self.post([hex_id(0x10), hex_id(0x11), hex_id(0x12)])
        self.assertEqual(held, [(hex_id(0x10), 5), (hex_id(0x11), 7), (hex_id(0x12), 0)])
        self.assertEqual(self.server.media_tickets.folder(ticket), "session-%d" % self.session_id)

    def test_commit_applies_the_spool_and_notifies_once(self):
        ticket, _ = self.post([hex_id(0x10)])
        self.write(ticket, spool(self.changes()))
        self.write(hex_id(0x10) + ".inc", b"media")
        answer = self.commit(ticket, [hex_id(0x10)])[0]
        self.assertTrue(answer.value("Success"))
        self.assertEqual(answer.value("MsgType"), 45)
        self.assertTrue(os.path.isfile(os.path.join(self.media, hex_id(0x10))))
        self.assertFalse(os.path.exists(os.path.join(self.media, hex_id(0x10) + ".inc")))
        store = self.store()
        self.assertEqual(store["version"], 1)
        self.assertEqual([(o["id"], bytes.fromhex(o["data_hex"])) for o in store["objects"]],
                         [(hex_id(1), b"second"), (hex_id(3), b"tune")])

        note, granted = self.facade.published
        self.assertEqual(note.destination, handlers_post.UPDATES_TOPIC)
        self.assertEqual([note.value(n) for n in ("MsgType", "SessionId", "UserId",
                                                  "SessionVersion")],
                         [21, self.session_id, 7, 1])
        reader = handlers.BodyReader(note.body)
        listed = []
        for _ in range(reader.int32()):
            kind = reader.take(1).decode()
            ids = [spool_codec.hex_of_text(reader.string()) for _ in range(3)]
            if ids[2] == CUSTOM:
                ids.append(spool_codec.hex_of_text(reader.string()))
            listed.append((kind, ids))
        self.assertEqual(reader.left(), 0)
        self.assertEqual([k for k, _ in listed], ["C", "C", "U", "C", "D", "M"])
        self.assertEqual(listed[0][1], [hex_id(1), hex_id(9), hex_id(0xC1A55)])
        self.assertEqual(listed[3][1], [hex_id(3), hex_id(9), CUSTOM, hex_id(0xCC)])
        self.assertEqual(listed[5][1], [hex_id(0x10), hex_id(0xAA), MEDIA])

        # The poster holds what it created and is still there: everyone in
        # the session hears it, and later joins find it in the table.
        self.assertEqual(granted.destination, handlers_post.SESSION_SYSTEM_TOPIC)
        self.assertEqual([granted.value(n) for n in ("MsgType", "SessionId", "NewOwnerId",
                                                     "BodySize")],
                         [60, self.session_id, 7, 4 + 2 * 16])
        self.assertEqual(granted.body, struct.pack(">5I", 2, 0, 0, 0, 1) +
                         struct.pack(">4I", 0, 0, 0, 3))
        self.assertEqual(self.session.ownership, {7: [[0, 0, 0, 1], [0, 0, 0, 3]]})
        member = compile_selector("SessionId = %d AND (ExcludeUser NOT LIKE 'ann')"
                                  % self.session_id)
        self.assertTrue(member(selector_values(granted)))

        again = self.commit(ticket, [hex_id(0x10)])[0]
        self.assertEqual(again, answer)
        self.assertEqual((self.store()["version"], len(self.facade.published)), (1, 2))

    def test_incomplete_commits_apply_nothing(self):
        ticket, _ = self.post([hex_id(0x10)])
        self.write(ticket, spool(self.changes()))
        self.write(hex_id(0x10) + ".inc", b"med")
        other = self.transactions.handlers.add_session("Other", [(7, "ann")])
        cases = {"flagged incomplete": (ticket, False, self.session_id),
                 "unknown ticket": ("nope", True, self.session_id),
                 "another session's ticket": (ticket, True, other)}
        for name, (which, complete, session) in cases.items():
            with self.subTest(name):
                answer = self.commit(which, [hex_id(0x10)], complete, session)[0]
                self.assertFalse(answer.value("Success"))
        os.remove(os.path.join(self.media, hex_id(0x10) + ".inc"))
        self.assertFalse(self.commit(ticket, [hex_id(0x10)])[0].value("Success"))
        self.write(hex_id(0x10) + ".inc", b"med")
        self.write(ticket, b"FORM not a spool")
        self.assertFalse(self.commit(ticket, [hex_id(0x10)])[0].value("Success"))
        self.assertTrue(os.path.isfile(os.path.join(self.media, hex_id(0x10) + ".inc")))
        self.assertEqual((self.store()["version"], self.store()["objects"]), (0, []))
        self.assertEqual(self.facade.published, [])

    def test_withheld_commit_is_applied_and_answered_on_resend(self):
        ticket, _ = self.post([])
        self.write(ticket, spool(self.changes()[:1]))
        self.service.control({"cmd": "commit_answers", "withhold": 1})
        self.assertEqual(self.commit(ticket, []), [])
        self.assertEqual(self.store()["version"], 1)
        self.assertTrue(self.commit(ticket, [])[0].value("Success"))
        self.assertEqual((self.store()["version"], len(self.facade.published)), (1, 2))

    def test_downloads_of_the_session_objects_and_media(self):
        self.committed_session()
        ticket, files = self.download(b"DSES")
        self.assertEqual(files, [(ticket, os.path.getsize(os.path.join(self.media, ticket)))])
        self.assertEqual(self.read_down(ticket),
                         [([hex_id(1), hex_id(0xC1A55), hex_id(9)], b"second"),
                          ([hex_id(3), CUSTOM, hex_id(9)], b"tune")])

        ticket, files = self.download(b"DOBJ", [hex_id(3), hex_id(2), hex_id(3)])
        self.assertEqual(len(files), 1)
        self.assertEqual([d for _, d in self.read_down(ticket)], [b"tune"])

        self.write(hex_id(0x20), b"other!")
        _, files = self.download(b"DMED", [hex_id(0x20), hex_id(0x99), hex_id(0x10)])
        self.assertEqual(files, [(hex_id(0x20), 6), (hex_id(0x10), 5)])

    def test_listing_changes_apply_to_the_next_download_only(self):
        self.committed_session()
        self.write(hex_id(0x20), b"other!")
        media = [hex_id(0x10), hex_id(0x20)]
        cases = [({"reverse": True}, [(hex_id(0x20), 6), (hex_id(0x10), 5)]),
                 ({"omit": 0}, [(hex_id(0x20), 6)]),
                 ({"extra": "stray", "extra_size": 3},
                  [(hex_id(0x10), 5), (hex_id(0x20), 6), ("stray", 3)])]
        for change, expected in cases:
            with self.subTest(change):
                self.service.control(dict(change, cmd="download_listing"))
                self.assertEqual(self.download(b"DMED", media)[1], expected)
                self.assertEqual(self.download(b"DMED", media)[1],
                                 [(hex_id(0x10), 5), (hex_id(0x20), 6)])

    def test_download_results_are_recorded(self):
        body = b"\x00" + string("a") + b"\x01" + string("b") + b"\x00"
        answer = self.ask(47, body, {"MirrorBytes": (PROP_INT64, 5),
                                     "MirrorUploadBytes": (PROP_INT64, 0)})[0]
        self.assertTrue(answer.value("Success"))
        [result] = self.service.control({"cmd": "download_results"})["results"]
        self.assertEqual((result["all_done"], result["results"], result["mirror_bytes"]),
                         (False, [["a", True], ["b", False]], 5))

    def test_folder_view_in_parts_with_its_filter_recorded(self):
        self.transactions.control({"cmd": "view_part_size", "parts": 3, "secure": True})
        filter_properties = {"ParentId": (PROP_INT32, handlers.ROOT_FOLDER_ID),
                             "Application": (PROP_STRING, "0"), "Modified": (PROP_INT32, 30),
                             "AllUsers": (PROP_INT32, 1), "BitDepth": (PROP_INT32, 24),
                             "SampleRate": (PROP_INT32, 48000)}
        parts = self.ask(40, b"", filter_properties, queue=handlers.SYSTEM_REQUESTS)
        self.assertEqual([(p.value("MsgNum"), p.value("TotalMsgs")) for p in parts],
                         [(1, 3), (2, 3), (3, 3)])
        self.assertEqual((parts[0].value("ViewName"), parts[0].value("SecureMode")),
                         ("Projects", True))
        self.assertNotIn("ViewName", parts[1].properties)
        self.assertNotIn("SecureMode", parts[2].properties)
        document = b"".join(p.body[4:] for p in parts)
        self.assertIn(b'<session name="Band"', document)
        [recorded] = self.service.control({"cmd": "view_filters"})["filters"]
        self.assertEqual(recorded["Modified"], 30)
        self.assertEqual(recorded["SampleRate"], 48000)

        filter_properties["ParentId"] = (PROP_INT32, 4242)
        [refused] = self.ask(40, b"", filter_properties, queue=handlers.SYSTEM_REQUESTS)
        self.assertEqual((refused.value("Success"), refused.value("ErrorCode")),
                         (False, handlers.to_int32(0x88040100)))

    def test_other_requests_and_echo_mode_are_left_to_the_server(self):
        handler = self.server.request_handlers[handlers_post.SESSION_REQUESTS]
        message = wire.StreamMessage(handlers_post.SESSION_REQUESTS,
                                     {"MsgType": (PROP_INT32, 61)}, b"")
        self.assertIs(handler(self.server, self.client, message), False)
        self.server.echo = True
        message.properties["MsgType"] = (PROP_INT32, 44)
        self.assertIs(handler(self.server, self.client, message), False)
        self.assertEqual(self.server.sent, [])


class PostThroughTheMediaServerTest(PostFixture, unittest.TestCase):
    """The post's files go through the media server under the post's ticket;
    a download's come back under the download's."""

    def setUp(self):
        super().setUp()
        self.media_server = media_server.install(self.server)
        self.controls = []

    def tearDown(self):
        for control in self.controls:
            control.close()
        self.media_server.stop()
        super().tearDown()

    def connect(self, ticket):
        control = Control(self.server.extra_ports["media"])
        self.controls.append(control)
        self.assertTrue(control.reply().startswith("220 "))
        self.assertTrue(control.ask("VSML " + ticket).startswith("230"))
        return control

    def store(self, control, name, data):
        channel = control.passive()
        self.assertEqual(control.ask("STOR " + name)[0], "1")
        channel.sendall(data)
        channel.close()
        self.assertTrue(control.reply().startswith("226"))

    def retrieve(self, control, name):
        channel = control.passive()
        self.assertEqual(control.ask("RETR " + name)[0], "1")
        data = receive_all(channel)
        self.assertTrue(control.reply().startswith("226"))
        return data

    def test_a_post_and_its_download_over_the_media_protocol(self):
        media = hex_id(0x10)
        ticket, held = self.post([media])
        self.assertEqual(held, [(media, 0)])
        control = self.connect(ticket)
        self.store(control, ticket, spool(self.changes()))
        self.store(control, media + ".inc", b"half")
        self.assertEqual(self.post([media])[1], [(media, 4)])
        self.assertTrue(self.commit(ticket, [media])[0].value("Success"))

        ticket, files = self.download(b"DMED", [media])
        self.assertEqual(files, [(media, 4)])
        self.assertEqual(self.retrieve(self.connect(ticket), media), b"half")
        ticket, files = self.download(b"DSES")
        data = self.retrieve(self.connect(ticket), ticket)
        self.assertEqual((len(data), spool_codec.read_header(data)), (files[0][1], 2))
        # The files named by tickets are recorded without them.
        commands = self.media_server.report()["commands"]
        self.assertIn("STOR <ticket>", commands)
        self.assertIn("RETR <ticket>", commands)
        self.assertIn("STOR %s.inc" % media, commands)
        self.assertFalse(any(ticket in line for line in commands))


if __name__ == "__main__":
    unittest.main()
