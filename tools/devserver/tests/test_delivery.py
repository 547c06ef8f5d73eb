import struct
import tempfile
import unittest

import handlers_delivery as delivery
import handlers_transactions as handlers
from handlers_transactions import PROP_INT32, PROP_INT64, PROP_STRING, BodyReader, Request


class Client:
    """What the service keeps of a connection."""

    def __init__(self, user_name):
        self.user_name = user_name


class Server:
    def __init__(self, folder):
        self.data_folder = folder
        self.request_handlers = {}
        self.request_observers = []
        self.extra_controls = {}
        self.topic_stampers = []


def text(value):
    return (PROP_STRING, value)


def number(value):
    return (PROP_INT32, value)


def body_text(value):
    data = value.encode()
    return struct.pack(">I", len(data)) + data


class DeliveryServiceTest(unittest.TestCase):
    SIZE = 5 << 20

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        server = Server(self.folder.name)
        self.service = delivery.install(server, handlers.install(server))
        self.ann = Client("ann")
        self.bob = Client("bob")

    def tearDown(self):
        self.folder.cleanup()

    def ask(self, handler, client, msg_type, properties, body=b""):
        fields = {"MsgType": number(msg_type), "TxnNumber": number(5)}
        fields.update(properties)
        return handler(Request(client, handlers.SYSTEM_REQUESTS, fields, body))

    def finish(self, client, address, part):
        return self.ask(self.service.on_finish, client, delivery.FINISH_DELIVERY_REQUEST,
                        {"NumRecipients": number(1)}, body_text(address) + body_text(part))

    def recipients(self):
        (stored,) = self.service.deliveries.values()
        return stored.recipients

    def test_only_the_senders_connection_finishes_its_delivery(self):
        created = self.ask(self.service.on_create, self.ann, delivery.CREATE_DELIVERY_REQUEST, {
            "Size": (PROP_INT64, self.SIZE), "NumRecipients": number(1),
            "Key": text("ticket-1"), "DeliveryName": text("song"),
            "DeliveryCost": number(delivery.price_of(self.SIZE, 1))})
        self.assertTrue(created[0].properties["Success"][1])
        self.assertTrue(self.finish(self.ann, "bob@example.com", "bobspart")[0]
                        .properties["Success"][1])

        # Bob opens the delivery by his part, then tries to finish it with
        # recipients of his own: refused, and the recipients stay.
        received = self.ask(self.service.on_receive, self.bob, delivery.RECEIVE_DELIVERY_REQUEST,
                            {"UserName": text("bobspart"), "Ticket": text("bobspart")})
        self.assertTrue(received[0].properties["Success"][1])
        refused = self.finish(self.bob, "eve@example.com", "evespart")
        self.assertFalse(refused[0].properties["Success"][1])
        self.assertEqual(self.recipients(), {"bob@example.com": "bobspart"})
        # His receipt still counts.
        receipt = self.ask(self.service.on_complete, self.bob, delivery.DELIVERY_COMPLETE_REQUEST,
                           {"UserName": text("bobspart"), "Ticket": text("bobspart")})
        self.assertTrue(receipt[0].properties["Success"][1])

    def test_the_receive_answer_announces_the_senders_size_and_name(self):
        self.ask(self.service.on_create, self.ann, delivery.CREATE_DELIVERY_REQUEST, {
            "Size": (PROP_INT64, self.SIZE), "NumRecipients": number(1),
            "Key": text("ticket-1"), "DeliveryName": text("song"),
            "DeliveryCost": number(delivery.price_of(self.SIZE, 1))})
        self.finish(self.ann, "bob@example.com", "bobspart")
        (answer,) = self.ask(self.service.on_receive, self.bob, delivery.RECEIVE_DELIVERY_REQUEST,
                             {"UserName": text("bobspart"), "Ticket": text("bobspart")})
        body = BodyReader(bytes(answer.body))
        for _ in range(body.int32()):
            body.int32()
            body.string()
        body.int32()
        body.string()
        body.int32()
        body.string()
        for _ in range(5):
            body.int32()
        body.string()
        body.int32()
        self.assertEqual(body.string(), "ann")
        for _ in range(4):
            body.int32()
        body.string()
        self.assertEqual([body.u64() for _ in range(5)], [self.SIZE, 0, 0, 0, 0])


if __name__ == "__main__":
    unittest.main()
