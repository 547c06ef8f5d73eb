"""The stand-in server's side of deliveries: requests 66 to 71.

A price table, a store of deliveries keyed by ticket (each also a session, so
that the post and download messages serve its files), the recipients with the
recipient parts of their keys, and the finish and receipt bookkeeping.

Controls:
  {"cmd": "delivery_fail_price", "code": C}  the next price request is refused
  {"cmd": "delivery_stall_creates", "count": N}  the next N creates are kept
                                              but never answered
  {"cmd": "deliveries"}                       what is stored (no keys, tickets
                                              or recipient parts: counts and
                                              flags only)
  {"cmd": "delivery_price", "cost": C, "kind": K, "text": T}
                                              a hostile server's price: every
                                              price answer carries C as K
                                              ("int32", "string" or "absent")
                                              and the text T, and a create
                                              takes whatever cost it names;
                                              without "cost", prices are
                                              honest again
  {"cmd": "delivery_reprice", "cost": C, "kind": K}
                                              the next create is refused as
                                              at a changed price, naming C as
                                              K ("int32", "string" or
                                              "absent")
  {"cmd": "delivery_size", "size": N}         every receive answer announces
                                              N bytes (an int64, any sign);
                                              without "size", the true size
"""

from handlers_transactions import (JOIN_SESSION_REQUEST, JOIN_SESSION_RESPONSE, ROOT_FOLDER_ID,
                                   Answer, BodyReader, Session, failure, to_int32)

PRICE_REQUEST = 66
PRICE_RESPONSE = 67
CREATE_DELIVERY_REQUEST = 68
FINISH_DELIVERY_REQUEST = 69
RECEIVE_DELIVERY_REQUEST = 70
DELIVERY_COMPLETE_REQUEST = 71
ACK_RESPONSE = 25

E_DELIVERY_COST = 0x88040149
E_INVALID_TICKET = 0x88040147
E_UNKNOWN = 0x84140103

CONTROLS = ("delivery_fail_price", "delivery_stall_creates", "deliveries", "delivery_price",
            "delivery_size", "delivery_reprice")


def price_of(size, recipients):
    """Whole credits: a base, one per recipient, one per started MiB."""
    return 100 + 10 * max(recipients, 0) + (max(size, 0) + (1 << 20) - 1) // (1 << 20)


class Delivery:
    def __init__(self, ticket, session, size, recipients, cost, owner):
        self.ticket = ticket
        self.session = session
        self.size = size
        self.recipient_count = recipients
        self.cost = cost
        self.owner = owner
        # The account that created it: only it may join to finish it.
        self.sender = None
        # address -> recipient part, once finished.
        self.recipients = {}
        self.key_in_mail = False
        self.finished = 0
        self.receipts = 0


class DeliveryService:
    def __init__(self, transactions):
        self.transactions = transactions
        self.handlers = transactions.handlers
        self.deliveries = {}
        self.fail_price = 0
        self.stall_creates = 0
        # A hostile server's price answer and announced size; None: honest.
        self.hostile_price = None
        self.hostile_size = None
        # The next create's hostile new price: (cost, kind), or None.
        self.reprice = None

    def on_price(self, request):
        if self.fail_price:
            code, self.fail_price = self.fail_price, 0
            return [failure(PRICE_RESPONSE, request, code, "No price today")]
        answer = Answer(PRICE_RESPONSE, request)
        if self.hostile_price is not None:
            cost, kind, text = self.hostile_price
            if kind == "int32":
                answer.set_int32("DeliveryCost", int(cost))
            elif kind == "string":
                answer.set_string("DeliveryCost", str(cost))
            answer.set_string("DeliveryCostMsg", text)
            return [answer]
        cost = price_of(request.get("Size", 0), request.int32("NumRecipients"))
        answer.set_int32("DeliveryCost", cost)
        answer.set_string("DeliveryCostMsg", "%d credits" % cost)
        return [answer]

    def on_create(self, request):
        size = request.get("Size", 0)
        count = request.int32("NumRecipients")
        ticket = request.string("Key")
        cost = price_of(size, count)
        if self.hostile_price is not None:
            cost = request.int32("DeliveryCost")
        if self.reprice is not None:
            (new_cost, kind), self.reprice = self.reprice, None
            answer = failure(JOIN_SESSION_RESPONSE, request, E_DELIVERY_COST,
                             "The price has changed")
            if kind == "int32":
                answer.set_int32("DeliveryCost", int(new_cost))
            elif kind == "string":
                answer.set_string("DeliveryCost", str(new_cost))
            return [answer]
        if request.int32("DeliveryCost") != cost:
            answer = failure(JOIN_SESSION_RESPONSE, request, E_DELIVERY_COST,
                             "The price has changed")
            answer.set_int32("DeliveryCost", cost)
            return [answer]
        if not ticket or ticket in self.deliveries:
            return [failure(JOIN_SESSION_RESPONSE, request, E_UNKNOWN, "Bad delivery ticket")]
        custom_size = request.int32("CustomInfoSize")
        custom = request.body[:max(custom_size, 0)]
        sender = getattr(request.client, "user_name", None)
        session = Session(next(self.handlers.ids), request.string("DeliveryName"),
                          ROOT_FOLDER_ID, request.string("OwnerName") or sender or "",
                          custom=custom)
        session.announced_size = max(size, 0)
        # Its upload closes by session, its files named as the sender chose.
        session.is_delivery = True
        self.handlers.sessions[session.id] = session
        self.handlers.keys[session.id] = ticket
        delivery = Delivery(ticket, session, size, count, cost, session.creator)
        delivery.sender = sender
        self.deliveries[ticket] = delivery
        request.client.delivery_ticket = ticket
        if self.stall_creates:
            self.stall_creates -= 1
            return []
        return [self.handlers.join_answer(request, session)]

    def on_finish(self, request):
        delivery = self.deliveries.get(getattr(request.client, "delivery_ticket", None))
        if delivery is None:
            return [failure(ACK_RESPONSE, request, E_UNKNOWN, "No delivery to finish")]
        count = request.int32("NumRecipients")
        recipients = {}
        reader = BodyReader(request.body)
        for _ in range(max(count, 0)):
            address = reader.string()
            recipients[address] = reader.string()
        delivery.recipients = recipients
        delivery.key_in_mail = "Key" in request.properties
        delivery.finished += 1
        return [Answer(ACK_RESPONSE, request)]

    def delivery_of(self, request):
        part = request.string("UserName")
        if not part or part != request.string("Ticket"):
            return None
        for delivery in self.deliveries.values():
            if part in delivery.recipients.values():
                return delivery
        return None

    def on_receive(self, request):
        delivery = self.delivery_of(request)
        if delivery is None:
            return [failure(JOIN_SESSION_RESPONSE, request, E_INVALID_TICKET,
                            "Invalid ticket or delivery no longer exists")]
        # A recipient's connection reads the delivery; only the sender's
        # (delivery_ticket) may finish it.
        if self.hostile_size is not None:
            delivery.session.announced_size = self.hostile_size
        return [self.handlers.join_answer(request, delivery.session)]

    def on_complete(self, request):
        delivery = self.delivery_of(request)
        if delivery is None:
            return [failure(ACK_RESPONSE, request, E_INVALID_TICKET, "No such delivery")]
        delivery.receipts += 1
        return [Answer(ACK_RESPONSE, request)]

    def on_join(self, join, request):
        """A resumed send joins its delivery's session again, as its owner:
        the finish that follows on this connection is that delivery's."""
        answers = join(request)
        store = self.transactions.handlers
        session = store.sessions.get(request.int32("SessionId"))
        account = store.account_of(request)
        delivery = self.deliveries.get(store.keys.get(session.id)) if session else None
        if (delivery is not None and getattr(session, "is_delivery", False) and
                account is not None and account.name == delivery.sender):
            request.client.delivery_ticket = delivery.ticket
        return answers

    def control(self, command):
        name = command["cmd"]
        if name == "delivery_fail_price":
            self.fail_price = to_int32(int(command.get("code", E_UNKNOWN)))
            return {"ok": True}
        if name == "delivery_stall_creates":
            self.stall_creates = int(command.get("count", 1))
            return {"ok": True}
        if name == "delivery_price":
            if "cost" not in command:
                self.hostile_price = None
            else:
                kind = command.get("kind", "int32")
                if kind not in ("int32", "string", "absent"):
                    raise ValueError("unknown kind %r" % kind)
                self.hostile_price = (command["cost"], kind,
                                      str(command.get("text", "%s credits" % command["cost"])))
            return {"ok": True}
        if name == "delivery_reprice":
            kind = command.get("kind", "int32")
            if kind not in ("int32", "string", "absent"):
                raise ValueError("unknown kind %r" % kind)
            self.reprice = (command.get("cost", 0), kind)
            return {"ok": True}
        if name == "delivery_size":
            self.hostile_size = int(command["size"]) if "size" in command else None
            return {"ok": True}
        if name == "deliveries":
            return {"ok": True, "deliveries": [
                {"session_id": d.session.id, "name": d.session.name, "size": d.size,
                 "cost": d.cost, "recipients": sorted(d.recipients),
                 "key_in_mail": d.key_in_mail, "finished": d.finished,
                 "receipts": d.receipts, "custom_hex": d.session.custom.hex()}
                for d in self.deliveries.values()]}
        raise ValueError("unknown command %r" % name)


def install(server, transactions):
    """Serves 66 to 71 on the system requests queue and adds the controls."""
    service = DeliveryService(transactions)
    handlers = transactions.handlers.handlers
    handlers[PRICE_REQUEST] = service.on_price
    handlers[CREATE_DELIVERY_REQUEST] = service.on_create
    handlers[FINISH_DELIVERY_REQUEST] = service.on_finish
    handlers[RECEIVE_DELIVERY_REQUEST] = service.on_receive
    handlers[DELIVERY_COMPLETE_REQUEST] = service.on_complete
    join = handlers[JOIN_SESSION_REQUEST]
    handlers[JOIN_SESSION_REQUEST] = lambda request: service.on_join(join, request)
    for name in CONTROLS:
        server.extra_controls[name] = service.control
    return service
