import tempfile
import unittest

import handlers_facade
import handlers_transactions as handlers
from handlers_transactions import PROP_INT32, PROP_STRING
from vsmdev import wire
from vsmdev.selector import compile_selector


class Client:
    def __init__(self, number):
        self.number = number
        self.user_name = None
        self.user_id = None
        self.timestamp = None
        self.pending_user = None
        self.subscriptions = {}
        self.received = []

    def send(self, data):
        self.received.append(data)

    def subscribe(self, destination, selector):
        self.subscriptions[destination] = (selector, compile_selector(selector))


class Server:
    def __init__(self, folder):
        self.data_folder = folder
        self.request_handlers = {}
        self.extra_controls = {}
        self.topic_stampers = []
        self.control_observers = []
        self.request_observers = []
        self.disconnect_observers = []
        self.clients = {}
        self.listening = True

    def reply(self, client, message):
        """Answers arrive as messages; pushes as encoded frames."""
        client.send(message)

    def stop_listening(self):
        self.listening = False

    def listen_again(self):
        self.listening = True


def request(msg_type, properties=None):
    fields = {"MsgType": (PROP_INT32, msg_type), "TxnNumber": (PROP_INT32, 5)}
    fields.update(properties or {})
    return wire.StreamMessage(handlers.SYSTEM_REQUESTS, fields)


class FacadeSupportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = Server(self.folder.name)
        self.service = handlers.install(self.server)
        self.support = handlers_facade.install(self.server, self.service)
        self.service.handlers.add_account("ann", "secret", 7)
        self.service.handlers.add_account("bob", "pw", 8)

    def tearDown(self):
        self.folder.cleanup()

    def log_on(self, number, user="ann", password="secret"):
        client = Client(number)
        self.server.clients[number] = client
        self.service.on_request(self.server, client,
                                request(36, {"UserName": (PROP_STRING, user)}))
        stamp = client.timestamp
        digest = handlers.md5_hex(handlers.md5_hex(password) + stamp)
        self.service.on_request(self.server, client, request(1, {
            "UserName": (PROP_STRING, user), "Password": (PROP_STRING, digest),
            "VesmarVersion": (PROP_STRING, handlers.SUPPORTED_VERSION)}))
        client.subscribe(handlers_facade.AJC_TOPIC,
                         "UserName like '%s' and Timestamp like '%s'" % (user, stamp))
        client.received.clear()
        return client

    def test_second_logon_pushes_a_remote_logoff_to_the_first_only(self):
        first = self.log_on(1)
        second = self.log_on(2)
        self.assertEqual(len(first.received), 1)
        self.assertEqual(second.received, [])
        _, body = wire.FrameReader(1 << 20).feed(first.received[0])[0]
        message = wire.decode_stream(body)
        self.assertEqual(message.value("MsgType"), 4)
        self.assertEqual(message.value("UserName"), "ann")

    def test_control_requests_are_recorded_per_connection(self):
        client = Client(3)
        self.support.observe(client, wire.CONTROL_ADD_CONSUMERS, [("t_a", "x = 1"), ("q_b", "")],
                             True)
        self.support.observe(client, wire.CONTROL_DELETE_CONSUMERS, [("t_a", "")], False)
        answer = self.support.control({"cmd": "control_requests", "client": 3})
        self.assertEqual(answer["requests"], [
            {"kind": "add", "entries": [["t_a", "x = 1"], ["q_b", ""]], "accepted": True},
            {"kind": "delete", "entries": [["t_a", ""]], "accepted": False}])

    def test_forgotten_control_requests_are_no_longer_reported(self):
        client = Client(3)
        self.support.observe(client, wire.CONTROL_ADD_CONSUMERS, [("t_a", "x = 1")], True)
        self.assertEqual(self.support.control({"cmd": "forget_control_requests"}), {"ok": True})
        self.assertEqual(self.support.control({"cmd": "control_requests"})["requests"], {})
        self.support.observe(client, wire.CONTROL_DELETE_CONSUMERS, [("t_a", "")], True)
        answer = self.support.control({"cmd": "control_requests", "client": 3})
        self.assertEqual(answer["requests"],
                         [{"kind": "delete", "entries": [["t_a", ""]], "accepted": True}])

    def test_session_versions_belong_to_the_session(self):
        session = self.service.handlers.add_session("Take 1")
        self.support.control({"cmd": "bump_version", "session_id": session})
        answer = self.support.control({"cmd": "session_version", "session_id": session})
        self.assertEqual(answer["version"], 1)

    def test_joining_session_zero_answers_an_empty_join(self):
        client = self.log_on(4)
        self.service.on_request(self.server, client, request(2, {"SessionId": (PROP_INT32, 0)}))
        self.assertEqual(len(client.received), 1)
        answer = client.received[0]
        self.assertEqual(answer.value("MsgType"), 3)
        self.assertTrue(answer.value("Success"))

    def join(self, client, session):
        self.service.on_request(self.server, client,
                                request(2, {"SessionId": (PROP_INT32, session)}))
        # The members' selector of the session system topic, as the client
        # writes it.
        client.subscribe(handlers_facade.SESSION_SYSTEM_TOPIC,
                         "SessionId = %d AND (ExcludeUser NOT LIKE '%s')"
                         % (session, client.user_name))

    @staticmethod
    def user_infos(client):
        """(entered, user number, name) of each user message the client got."""
        infos = []
        for data in client.received:
            if isinstance(data, wire.StreamMessage):
                continue
            for _, body in wire.FrameReader(1 << 20).feed(data):
                message = wire.decode_stream(body)
                if message.value("MsgType") == handlers_facade.STUDIO_USER_INFO_MSG:
                    infos.append((message.value("EnterLeaveFlag"), message.value("UserId"),
                                  message.value("UserName")))
        return infos

    def test_members_hear_who_enters_and_leaves_the_session(self):
        session = self.service.handlers.add_session("Take 1", users=[[7, "ann"]])
        other = self.service.handlers.add_session("Take 2")
        ann = self.log_on(1)
        self.join(ann, session)
        bob = self.log_on(2, "bob", "pw")
        self.join(bob, session)
        # Bob leaves by joining none, comes back, moves to another session,
        # comes back and then loses his link.
        self.join(bob, 0)
        self.join(bob, session)
        self.join(bob, session)
        self.join(bob, other)
        self.join(bob, session)
        self.support.gone(bob)
        self.assertEqual(self.user_infos(ann), [
            (True, 8, "bob"), (False, 8, "bob"), (True, 8, "bob"), (False, 8, "bob"),
            (True, 8, "bob"), (False, 8, "bob")])
        self.assertEqual(self.user_infos(bob), [], "nobody is told of themselves")

    def test_a_new_link_joining_before_the_old_one_ends_is_no_coming_and_going(self):
        session = self.service.handlers.add_session("Take 1")
        ann = self.log_on(1)
        self.join(ann, session)
        old = self.log_on(2, "bob", "pw")
        self.join(old, session)
        new = self.log_on(3, "bob", "pw")
        self.join(new, session)
        self.support.gone(old)
        self.assertEqual(self.user_infos(ann), [(True, 8, "bob")])

    def test_refusing_connections_stops_and_restarts_listening(self):
        self.support.control({"cmd": "refuse_connections", "on": True})
        self.assertFalse(self.server.listening)
        self.support.control({"cmd": "refuse_connections", "on": False})
        self.assertTrue(self.server.listening)


if __name__ == "__main__":
    unittest.main()
