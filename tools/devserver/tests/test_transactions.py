import os
import stat
import struct
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import handlers_transactions as handlers
from handlers_transactions import PROP_INT32, PROP_STRING, Request, TransactionService
from vsmdev import wire


class Client:
    """What the service keeps of a connection."""

    def __init__(self):
        self.user_name = None
        self.user_id = None
        self.timestamp = None
        self.pending_user = None


class Server:
    """Collects what the service answers."""

    def __init__(self, folder):
        self.data_folder = folder
        self.request_handlers = {}
        self.request_observers = []
        self.extra_controls = {}
        self.topic_stampers = []
        self.sent = []

    def reply(self, client, message):
        self.sent.append(message)


def request(msg_type, txn=5, properties=None, body=b""):
    fields = {"MsgType": (PROP_INT32, msg_type), "TxnNumber": (PROP_INT32, txn)}
    fields.update(properties or {})
    return wire.StreamMessage(handlers.SYSTEM_REQUESTS, fields, body)


def text(value):
    return (PROP_STRING, value)


class TransactionHandlerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = Server(self.folder.name)
        self.service = handlers.install(self.server)
        self.client = Client()

    def tearDown(self):
        self.folder.cleanup()

    def ask(self, message):
        self.server.sent.clear()
        for observe in self.server.request_observers:
            observe(self.client, message)
        self.service.on_request(self.server, self.client, message)
        return list(self.server.sent)

    def log_in(self, name, password, version="2.7.520.0"):
        stamp = self.ask(request(36, properties={"UserName": text(name)}))[0]
        self.assertEqual((stamp.value("MsgNum"), stamp.value("TotalMsgs")), (1, 2))
        digest = handlers.md5_hex(handlers.md5_hex(password) + stamp.value("Timestamp"))
        return self.ask(request(1, properties={"UserName": text(name), "Password": text(digest),
                                               "VesmarVersion": text(version)}))[0]

    def test_accounts_are_private_digests_of_the_lower_cased_password(self):
        self.service.control({"cmd": "add_account", "name": "Ann", "password": "Secret"})
        path = os.path.join(self.folder.name, "accounts")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as accounts:
            content = accounts.read()
        self.assertNotIn("ecret", content)
        self.assertIn(handlers.md5_hex("secret"), content)

    def test_an_account_name_the_file_cannot_hold_is_refused(self):
        for name in ("ann smith", "", "tab\there", "new\nline", "ann\u2028x"):
            answer = self.service.control({"cmd": "add_account", "name": name, "password": "pw"})
            self.assertFalse(answer["ok"], repr(name))
            self.assertIn("name", answer["error"])
        self.assertEqual(self.service.handlers.accounts, {})
        self.assertTrue(self.service.control({"cmd": "add_account", "name": "ann",
                                              "password": "pass word"})["ok"])
        # What was written is read back at the next start.
        self.assertEqual(list(handlers.TransactionHandlers(self.folder.name).accounts), ["ann"])

    def test_cache_mirrors_are_offered_when_asked(self):
        self.service.control({"cmd": "add_account", "name": "ann", "password": "pw"})
        for offered in (False, True):
            self.service.handlers.offer_mirrors = offered
            self.assertEqual(self.log_in("ann", "pw").value("Sorvane"), offered)
            created = self.ask(request(39, properties={"SessionName": text("Take")}))[0]
            self.assertEqual(created.value("Sorvane"), offered)

    def test_logins(self):
        self.service.control({"cmd": "add_account", "name": "ann", "password": "secret",
                              "user_id": 7})
        self.service.control({"cmd": "add_account", "name": "sus", "password": "pw",
                              "suspended": True})
        cases = [
            ("ann", "secret", "2.7.520.0", True, 0),
            ("ann", "wrong", "2.7.520.0", False, handlers.E_BAD_LOGON),
            ("nobody", "secret", "2.7.520.0", False, handlers.E_BAD_LOGON),
            ("sus", "pw", "2.7.520.0", False, handlers.E_SUSPENDED),
            ("ann", "secret", "2.6.0.0", False, handlers.E_REFUSED_VERSION),
        ]
        for name, password, version, success, code in cases:
            answer = self.log_in(name, password, version)
            self.assertEqual(answer.value("Success"), success, name)
            self.assertEqual(answer.value("MsgType"), 22)
            if success:
                self.assertEqual(answer.value("UserId"), 7)
                self.assertTrue(answer.value("DoPings"))
            else:
                self.assertEqual(answer.value("ErrorCode") & 0xFFFFFFFF, code, name)

    def test_open_sessions_take_every_account_at_read_write(self):
        for name, number in (("ann", 7), ("bob", 8)):
            self.service.control({"cmd": "add_account", "name": name, "password": "pw",
                                  "user_id": number})
        cases = [(None, handlers.LEVEL_OWNER, [7]), (handlers.LEVEL_WRITE, handlers.LEVEL_WRITE,
                                                     [7, 8])]
        for open_level, bobs_level, users in cases:
            self.service.handlers.open_sessions_level = open_level
            ann, bob = Client(), Client()
            self.client = ann
            self.log_in("ann", "pw")
            created = self.ask(request(39, properties={"SessionName": text("Take 1")}))[0]
            self.assertEqual(created.value("SessionPermissions"), handlers.LEVEL_OWNER)
            session = max(self.service.handlers.sessions)
            self.client = bob
            self.log_in("bob", "pw")
            joined = self.ask(request(2, properties={"SessionId": (PROP_INT32, session)}))[0]
            self.assertTrue(joined.value("Success"), open_level)
            self.assertEqual(joined.value("SessionPermissions"), bobs_level, open_level)
            self.assertEqual([n for n, _ in self.service.handlers.sessions[session].users], users)
            self.client = ann
            again = self.ask(request(2, properties={"SessionId": (PROP_INT32, session)}))[0]
            self.assertEqual(again.value("SessionPermissions"), handlers.LEVEL_OWNER)

    def test_a_created_folder_answers_with_the_parents_view_in_parts(self):
        self.service.control({"cmd": "view_part_size", "bytes": 100})
        self.service.control({"cmd": "add_session", "name": "Take 1",
                              "users": [[3, "amy"], [9, "zed"]]})
        answers = self.ask(request(38, properties={"ParentId": (PROP_INT32, 1),
                                                   "Name": text("Songs")}))
        self.assertGreater(len(answers), 2)
        self.assertEqual([a.value("MsgNum") for a in answers], list(range(1, len(answers) + 1)))
        self.assertEqual({a.value("TotalMsgs") for a in answers}, {len(answers)})
        self.assertEqual(answers[0].value("ViewName"), "Projects")
        self.assertIsNone(answers[1].value("ViewName"))
        document = b""
        for answer in answers:
            length = struct.unpack(">I", answer.body[:4])[0]
            document += answer.body[4:4 + length]
        root = ElementTree.fromstring(document)
        self.assertEqual(root.tag, "project")
        self.assertEqual([c.get("name") for c in root if c.tag == "project"], ["Songs"])
        session = [c for c in root if c.tag == "session"][0]
        self.assertIn("lossMediaSize", session.attrib)
        self.assertEqual([c.get("name") for c in session], ["amy", "zed"])

    def test_permissions_written_are_read_back(self):
        body = struct.pack(">I", 1) + struct.pack(">I", 4) + struct.pack(">I", 3) + b"bob"
        body += struct.pack(">I", 1) + struct.pack(">I", 2) + struct.pack(">I", 4) + b"band"
        node = {"NodeId": (PROP_INT32, 3), "PermissionType": (PROP_INT32, 2)}
        saved = self.ask(request(52, properties=node, body=body))[0]
        self.assertTrue(saved.value("Success"))
        read = self.ask(request(50, properties=node))[0]
        owner_length = struct.unpack(">I", read.body[:4])[0]
        rest = read.body[4 + owner_length:]
        self.assertEqual(rest, struct.pack(">I", 1) + struct.pack(">I", 4) + struct.pack(">I", 3)
                         + b"bob\x00" + struct.pack(">I", 1) + struct.pack(">I", 2)
                         + struct.pack(">I", 4) + b"band\x00")

    def test_a_cancel_succeeds_while_the_answer_is_held(self):
        self.service.control({"cmd": "next_answer", "type": 42, "action": "withhold"})
        self.assertEqual(self.ask(request(42, txn=8)), [])
        cancelled = self.ask(request(19, txn=8))[0]
        self.assertEqual((cancelled.value("MsgType"), cancelled.value("Success")), (20, True))
        self.assertEqual(self.service.control({"cmd": "release", "type": 42})["count"], 0)
        refused = self.ask(request(19, txn=8))[0]
        self.assertFalse(refused.value("Success"))

    def test_a_rule_can_let_answers_pass_before_it_applies(self):
        self.service.control({"cmd": "next_answer", "type": 42, "action": "withhold",
                              "after": 2})
        self.assertEqual(len(self.ask(request(42, txn=1))), 1)
        self.assertEqual(len(self.ask(request(42, txn=2))), 1)
        self.assertEqual(self.ask(request(42, txn=3)), [])
        self.assertEqual(len(self.ask(request(42, txn=4))), 1)

    def test_a_substituted_answer_is_a_success_the_request_did_not_ask_for(self):
        self.service.control({"cmd": "next_answer", "type": 36, "action": "substitute",
                              "part": 1, "parts": 1})
        stamp = self.ask(request(36, txn=5, properties={"UserName": text("ann")}))
        self.assertEqual(len(stamp), 1)
        self.assertEqual([stamp[0].value(n) for n in ("MsgType", "Success", "MsgNum", "TotalMsgs",
                                                     "TxnNumber")], [37, True, 1, 1, 5])
        self.service.control({"cmd": "next_answer", "type": 42, "action": "substitute",
                              "answer_type": 65})
        other = self.ask(request(42, txn=6))
        self.assertEqual(len(other), 1)
        self.assertEqual([other[0].value(n) for n in ("MsgType", "Success", "TxnNumber")],
                         [65, True, 6])
        self.assertEqual(other[0].body, b"")

    def test_a_repeated_answer_comes_twice_with_the_same_transaction(self):
        self.service.control({"cmd": "next_answer", "type": 42, "action": "repeat"})
        twice = self.ask(request(42, txn=7))
        self.assertEqual(len(twice), 2)
        self.assertEqual([[a.value(n) for n in ("MsgType", "Success", "TxnNumber")]
                          for a in twice], [[43, True, 7], [43, True, 7]])
        self.assertEqual(twice[0].body, twice[1].body)
        self.assertEqual(len(self.ask(request(42, txn=8))), 1)

    def test_a_join_can_be_answered_for_another_session(self):
        asked = self.service.control({"cmd": "add_session", "name": "Take 1"})["session_id"]
        held = self.service.control({"cmd": "add_session", "name": "Take 2"})["session_id"]
        for rule, expected in (({}, asked + 1000), ({"session_id": held}, held),
                               ({"session_id": asked}, asked + 1000)):
            self.service.control(dict({"cmd": "next_answer", "type": 2,
                                       "action": "other_session"}, **rule))
            answers = self.ask(request(2, txn=9, properties={"SessionId": (PROP_INT32, asked)}))
            self.assertEqual(len(answers), 1)
            answer = answers[0]
            self.assertEqual([answer.value(n) for n in ("MsgType", "Success", "TxnNumber")],
                             [3, True, 9])
            users = struct.unpack(">i", answer.body[:4])[0]
            self.assertEqual(users, 0)
            name_length = struct.unpack(">I", answer.body[8:12])[0]
            session = struct.unpack(">i", answer.body[12 + name_length:16 + name_length])[0]
            self.assertEqual(session, expected)
        self.assertEqual(len(self.ask(request(2, txn=10,
                                              properties={"SessionId": (PROP_INT32, asked)}))), 1)

    def test_a_rule_can_apply_to_several_answers_or_every_one(self):
        self.service.control({"cmd": "next_answer", "type": 42, "action": "withhold",
                              "times": 2})
        self.assertEqual(self.ask(request(42, txn=1)), [])
        self.assertEqual(self.ask(request(42, txn=2)), [])
        self.assertEqual(len(self.ask(request(42, txn=3))), 1)
        self.service.control({"cmd": "next_answer", "type": 42, "action": "withhold",
                              "times": 0})
        for txn in range(4, 9):
            self.assertEqual(self.ask(request(42, txn=txn)), [])

    def test_secrets_stay_out_of_the_recent_requests(self):
        self.ask(request(64, properties={"Key": text("k3y")}))
        described = self.service.control({"cmd": "requests"})["requests"][-1]
        self.assertEqual(described["properties"]["Key"], "***")
        # A delivery's receiver names itself by its ticket.
        for mode, shown in ((handlers.MODE_RECEIVE_DELIVERY, "***"),
                            (handlers.MODE_SEND_DELIVERY, "ann")):
            self.ask(request(2, properties={"Mode": (PROP_INT32, handlers.to_int32(mode)),
                                            "UserName": text("ann"), "Ticket": text("ann")}))
            described = self.service.control({"cmd": "requests"})["requests"][-1]["properties"]
            self.assertEqual((described["UserName"], described["Ticket"]), (shown, "***"))

    def test_forgotten_requests_and_answers_are_no_longer_reported(self):
        self.ask(request(42, txn=1))
        self.assertEqual(len(self.service.control({"cmd": "requests", "type": 42})["requests"]), 1)
        self.service.control({"cmd": "forget_requests"})
        self.assertEqual(self.service.control({"cmd": "requests"})["requests"], [])
        self.assertEqual(self.service.control({"cmd": "answers"})["answers"], [])
        self.ask(request(42, txn=2))
        self.assertEqual(len(self.service.control({"cmd": "requests", "type": 42})["requests"]), 1)

    def test_chat_carries_its_sender(self):
        self.client.user_id = 7
        chat = wire.StreamMessage("t_com_vesmar_session_chat_public",
                                  {"MsgType": (PROP_INT32, 5), "SrcUserId": (PROP_INT32, 99)})
        self.assertTrue(self.service.stamp_topic_message(self.client, chat))
        self.assertEqual(chat.value("SrcUserId"), 7)


if __name__ == "__main__":
    unittest.main()
