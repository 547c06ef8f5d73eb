"""What the server communication's tests need of the stand-in beyond the
requests: a record of every control request, refusing new connections, the
version of a session, leaving a session (joining session 0), the push that ends an older logon of the same user,
and the session's members told when a user enters or leaves it.

Controls:
  {"cmd": "control_requests", "client": N}   add/delete requests in order
  {"cmd": "forget_control_requests"}          that record emptied
  {"cmd": "refuse_connections", "on": B}      new connections are refused
  {"cmd": "bump_version", "session_id": S}    the session is one version further
  {"cmd": "session_version", "session_id": S} the session's version
  {"cmd": "session_key", "session_id": S, "key": K}  the key check text its joins carry
  {"cmd": "add_folder", "name": N, "parent": P} a project folder; answers its folder_id
  {"cmd": "publish", "destination": D, "properties": {"Name": [type, value]}, "body": H}
                                              a topic message to every matching subscriber
                                              (body in hexadecimal, empty if left out)
  {"cmd": "do_pings", "on": B}                what later logons' welcomes say in "DoPings"
"""

import logging

from handlers_transactions import ROOT_FOLDER_ID, Folder, Session
from vsmdev import wire
from vsmdev.wire import PROP_BOOL, PROP_INT32, PROP_STRING
from vsmdev.selector import selector_values

log = logging.getLogger("devserver")

AJC_TOPIC = "t_com_vesmar_system_ajc"
LOGIN_REQUEST = 1
JOIN_SESSION_REQUEST = 2
REMOTE_LOGOFF_MSG = 4
STUDIO_USER_INFO_MSG = 8
SESSION_SYSTEM_TOPIC = "t_com_vesmar_session_system"


class FacadeSupport:
    def __init__(self, server, transactions):
        self.server = server
        self.handlers = transactions.handlers
        # client number -> [{"kind", "entries", "accepted"}]
        self.requests = {}
        # client number -> (user name, login timestamp) of its logon
        self.logons = {}
        self.do_pings = True
        # client number -> (session id, user number, user name) of the
        # session that logon is in.
        self.present = {}
        self.wrap_login()
        self.wrap_join()

    def observe(self, client, kind, entries, accepted):
        self.requests.setdefault(client.number, []).append({
            "kind": "add" if kind == wire.CONTROL_ADD_CONSUMERS else "delete",
            "entries": [[d, s] for d, s in entries],
            "accepted": accepted})

    def wrap_login(self):
        original = self.handlers.handlers[LOGIN_REQUEST]

        def on_login(request):
            stamp = request.client.timestamp
            answers = original(request)
            if answers and answers[0].properties.get("Success", (0, False))[1]:
                self.logged_on(request.client, stamp)
                answers[0].set_bool("DoPings", self.do_pings)
            return answers

        self.handlers.handlers[LOGIN_REQUEST] = on_login

    def wrap_join(self):
        """Joining session 0 leaves the session: the answer is an empty join."""
        original = self.handlers.handlers[JOIN_SESSION_REQUEST]
        nowhere = Session(0, "", ROOT_FOLDER_ID, "")

        def on_join(request):
            session_id = request.int32("SessionId")
            if session_id == 0:
                self.left(request.client)
                return [self.handlers.join_answer(request, nowhere)]
            answers = original(request)
            if answers and answers[0].properties.get("Success", (0, False))[1]:
                self.entered(request.client, session_id)
            return answers

        self.handlers.handlers[JOIN_SESSION_REQUEST] = on_join

    def entered(self, client, session_id):
        """A logged-on user in a session (not a delivery's ticket holder):
        the other members hear of it once, also when the user comes back."""
        if client.number not in self.logons:
            return
        if self.present.get(client.number, (None,))[0] == session_id:
            return
        self.left(client)
        where = (session_id, client.user_id, client.user_name)
        # A reconnect's new link may join before the old one is seen gone:
        # the user never left.
        already = any(other == where for other in self.present.values())
        self.present[client.number] = where
        if not already:
            self.push_user_info(session_id, client.user_id, client.user_name, True)

    def left(self, client):
        """The user left its session: by joining another or none, by logging
        off, or by losing the link."""
        where = self.present.pop(client.number, None)
        if where is None:
            return
        session_id, user_id, name = where
        # Another connection of the same user still in the session (a
        # reconnect's new link joined first) keeps the user there.
        if any(other == where for other in self.present.values()):
            return
        self.push_user_info(session_id, user_id, name, False)

    def push_user_info(self, session_id, user_id, name, entered):
        message = wire.StreamMessage(SESSION_SYSTEM_TOPIC, {
            "MsgType": (PROP_INT32, STUDIO_USER_INFO_MSG),
            "SessionId": (PROP_INT32, session_id),
            # The user's own copy selects it away; the others take it.
            "ExcludeUser": (PROP_STRING, name),
            "EnterLeaveFlag": (PROP_BOOL, entered),
            "UserId": (PROP_INT32, user_id),
            "UserName": (PROP_STRING, name)})
        count = self.publish(message)
        log.info("user %d %s session %d; %d told", user_id,
                 "entered" if entered else "left", session_id, count)

    def gone(self, client):
        self.left(client)

    def logged_on(self, client, stamp):
        name = client.user_name
        for number, (other_name, other_stamp) in list(self.logons.items()):
            if number != client.number and other_name == name:
                self.push_remote_logoff(name, other_stamp)
                del self.logons[number]
        self.logons[client.number] = (name, stamp or "")

    def push_remote_logoff(self, name, stamp):
        message = wire.StreamMessage(AJC_TOPIC, {
            "MsgType": (PROP_INT32, REMOTE_LOGOFF_MSG),
            "UserName": (PROP_STRING, name),
            "Timestamp": (PROP_STRING, stamp),
            "Reason": (PROP_STRING, "Logged on elsewhere")})
        self.publish(message)
        log.info("remote log-off pushed for an older logon of %s", name)

    def publish(self, message):
        """Sends a topic message to every connection whose selector takes it."""
        frame = wire.encode_stream(message)
        values = selector_values(message)
        count = 0
        for other in list(self.server.clients.values()):
            subscription = other.subscriptions.get(message.destination)
            if subscription and subscription[1](values):
                other.send(frame)
                count += 1
        return count

    def control(self, command):
        name = command["cmd"]
        if name == "control_requests":
            number = command.get("client")
            if number is None:
                return {"ok": True, "requests": self.requests}
            return {"ok": True, "requests": self.requests.get(int(number), [])}
        if name == "forget_control_requests":
            # A test reads the requests its own steps made.
            self.requests.clear()
            return {"ok": True}
        if name == "refuse_connections":
            if command.get("on", True):
                self.server.stop_listening()
            else:
                self.server.listen_again()
            return {"ok": True}
        if name in ("bump_version", "session_version"):
            session = self.handlers.sessions[int(command["session_id"])]
            if name == "bump_version":
                session.version += 1
            return {"ok": True, "version": session.version}
        if name == "do_pings":
            self.do_pings = bool(command.get("on", True))
            return {"ok": True}
        if name == "session_key":
            self.handlers.sessions[int(command["session_id"])].key = command.get("key", "")
            return {"ok": True}
        if name == "add_folder":
            folder_id = next(self.handlers.ids)
            parent = int(command.get("parent", ROOT_FOLDER_ID))
            if parent not in self.handlers.folders:
                raise ValueError("no folder %d" % parent)
            self.handlers.folders[folder_id] = Folder(folder_id, command["name"], parent,
                                                      command.get("creator", ""))
            return {"ok": True, "folder_id": folder_id}
        if name == "publish":
            message = wire.StreamMessage(
                command["destination"],
                {k: (int(t), v) for k, (t, v) in command.get("properties", {}).items()},
                bytes.fromhex(command.get("body", "")))
            return {"ok": True, "count": self.publish(message)}
        raise ValueError("unknown command %r" % name)

CONTROLS = ("control_requests", "forget_control_requests", "refuse_connections", "bump_version",
            "session_version", "add_folder", "publish", "session_key", "do_pings")

def install(server, transactions):
    support = FacadeSupport(server, transactions)
    server.control_observers.append(support.observe)
    server.disconnect_observers.append(support.gone)
    for name in CONTROLS:
        server.extra_controls[name] = support.control
    return support
