"""Request handlers of the stand-in collaboration server: logon, session
creation and joining, folder creation, permissions, object-id seeds,
custom-type registration, addresses, session keys and cancels.

Each handler takes a decoded request and gives the answers to send back on the
request's queue, each carrying the request's "TxnNumber". The glue in
handlers_glue.py feeds them requests and applies the test controls (fail,
delay, withhold, release, substitute, repeat, another session, malformed
answers) to what they give.

Secrets (passwords, digests, keys, tickets) never reach the output.
"""

import asyncio
import collections
import hashlib
import itertools
import os
import struct
import time
from xml.sax.saxutils import quoteattr

from vsmdev import wire
from vsmdev.reader import ByteReader

from vsmdev.wire import PROP_BOOL, PROP_BYTE, PROP_INT16, PROP_INT32, PROP_INT64, PROP_STRING

# Request and response types of the protocol.
LOGIN_REQUEST = 1
JOIN_SESSION_REQUEST = 2
JOIN_SESSION_RESPONSE = 3
REGISTER_CUSTOM_DATA_TYPES = 7
CANCEL_REQUEST = 19
CANCEL_RESPONSE = 20
LOGIN_RESPONSE = 22
OBJECT_ID_REQUEST = 23
OBJECT_ID_RESPONSE = 24
TIMESTAMP_REQUEST = 36
TIMESTAMP_RESPONSE = 37
CREATE_PROJECT_FOLDER_REQUEST = 38
CREATE_SESSION_REQUEST = 39
FILE_SYSTEM_VIEW_RESPONSE = 41
REQUEST_URL_REQUEST = 42
REQUEST_URL_RESPONSE = 43
GET_PERMISSIONS_REQUEST = 50
GET_PERMISSIONS_RESPONSE = 51
SET_PERMISSIONS_REQUEST = 52
SET_PERMISSIONS_RESPONSE = 53
SET_ENCRYPTION_KEY_REQUEST = 64
SET_ENCRYPTION_KEY_RESPONSE = 65

# Result codes the handlers answer with.
E_UNKNOWN = 0x84140103
E_OBJECT_DELETED = 0x88040100
E_BAD_LOGON = 0x88040106
E_PERMISSION = 0x88040109
E_SUSPENDED = 0x88040133
E_REFUSED_VERSION = 0x84140115

MODE_RECEIVE_DELIVERY = 0x52435620
MODE_SEND_DELIVERY = 0x444C5620

# The protocol version this stand-in speaks with.
SUPPORTED_VERSION = "2.7.520.0"

# Properties whose values are never shown.
SECRET_PROPERTIES = {"Password", "Key", "Ticket"}

# Permission levels of the permissions answers.
LEVEL_READ = 1
LEVEL_WRITE = 2
LEVEL_DELETE = 3
LEVEL_OWNER = 4
# The permission type of a session's permissions.
PERMISSION_SESSION = 2

ROOT_FOLDER_ID = 1


def to_int32(value):
    """The signed 32-bit value of a number given as unsigned."""
    value &= 0xFFFFFFFF
    return value - 0x100000000 if value & 0x80000000 else value


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest().upper()


class Underflow(Exception):
    """A request body ended early."""


class BodyReader(ByteReader):
    error = Underflow


class Request:
    """A decoded request: its queue, properties (name to (type, value)) and
    body bytes, with the connection that sent it."""

    def __init__(self, client, destination, properties, body):
        self.client = client
        self.destination = destination
        self.properties = properties
        self.body = bytes(body)

    def get(self, name, default=None):
        entry = self.properties.get(name)
        return default if entry is None else entry[1]

    def int32(self, name):
        entry = self.properties.get(name)
        return entry[1] if entry and entry[0] == PROP_INT32 else 0

    def string(self, name):
        entry = self.properties.get(name)
        return entry[1] if entry and entry[0] == PROP_STRING else ""

    @property
    def msg_type(self):
        return self.int32("MsgType")

    @property
    def txn(self):
        return self.int32("TxnNumber")

    def describe(self):
        return describe(self.destination, self.properties, self.body)


class Answer:
    """One response message: header properties and a body."""

    def __init__(self, msg_type, request, success=True, part=1, parts=1):
        self.properties = {}
        self.body = bytearray()
        self.destination = request.destination if request else ""
        self.request_type = request.msg_type if request else 0
        self.set_int32("MsgType", msg_type)
        self.set_bool("Success", success)
        self.set_int32("TxnNumber", request.txn if request else 0)
        self.set_int32("MsgNum", part)
        self.set_int32("TotalMsgs", parts)

    @property
    def msg_type(self):
        return self.properties["MsgType"][1] if "MsgType" in self.properties else 0

    @property
    def txn(self):
        return self.properties["TxnNumber"][1]

    def set_bool(self, name, value):
        self.properties[name] = (PROP_BOOL, bool(value))

    def set_int32(self, name, value):
        self.properties[name] = (PROP_INT32, to_int32(value))

    def set_int64(self, name, value):
        self.properties[name] = (PROP_INT64, value)

    def set_string(self, name, value):
        self.properties[name] = (PROP_STRING, value)

    def put_int32(self, value):
        self.body += struct.pack(">i", to_int32(value))

    def put_int64(self, value):
        self.body += struct.pack(">q", value)

    def put_bool(self, value):
        self.body += b"\x01" if value else b"\x00"

    def put_string(self, value):
        data = value.encode("utf-8")
        self.body += struct.pack(">I", len(data)) + data

    def put_bytes(self, data):
        self.body += data

    def to_wire(self):
        return wire.StreamMessage(self.destination, self.properties, bytes(self.body))

    def describe(self):
        return describe(self.destination, self.properties, self.body)

    def put_time(self, year, month, day, hour, minute, second):
        """A date and time as two words, fields as struct tm holds them."""
        self.put_int32((year << 16) | (month << 8) | day)
        self.put_int32((hour << 16) | (minute << 8) | second)


def describe(destination, properties, body):
    """A message's decoded fields as plain data, secrets masked. A receiver of a
    delivery sends its ticket as its user name too."""
    secret = set(SECRET_PROPERTIES)
    mode = properties.get("Mode")
    if mode and mode[1] == to_int32(MODE_RECEIVE_DELIVERY):
        secret.add("UserName")
    fields = {}
    for name, (_, value) in properties.items():
        fields[name] = "***" if name in secret else value
    return {"destination": destination, "properties": fields, "body_hex": bytes(body).hex()}


def failure(msg_type, request, code, reason):
    answer = Answer(msg_type, request, success=False)
    answer.set_int32("ErrorCode", code)
    answer.set_string("Reason", reason)
    answer.set_bool("DoMessageBox", False)
    answer.set_string("Url", "")
    return answer


def packed_date(stamp):
    """The folder view's date text: date and time numbers joined by '.'."""
    t = time.gmtime(stamp)
    date = ((t.tm_year - 1900) << 16) | ((t.tm_mon - 1) << 8) | t.tm_mday
    clock = (t.tm_hour << 16) | (t.tm_min << 8) | t.tm_sec
    return "%d.%d" % (date, clock)


class Account:
    def __init__(self, name, user_id, digest, suspended=False):
        self.name = name
        self.user_id = user_id
        self.digest = digest
        self.suspended = suspended


class Folder:
    def __init__(self, folder_id, name, parent, creator, public=False):
        self.id = folder_id
        self.name = name
        self.parent = parent
        self.creator = creator
        self.public = public
        self.created = time.time()
        self.notes = ""


class Session:
    def __init__(self, session_id, name, parent, creator, sample_rate=1, bit_depth=1,
                 interleaving=0, custom=b""):
        self.id = session_id
        self.name = name
        self.parent = parent
        self.creator = creator
        self.sample_rate = sample_rate
        self.bit_depth = bit_depth
        self.interleaving = interleaving
        self.custom = custom
        self.created = time.time()
        self.notes = ""
        self.version = 0
        # (user number, name) of the users in the session.
        self.users = []
        # user number -> object ids (four words each) that user owns.
        self.ownership = {}
        self.project_id = "{%08x-0000-0000-0000-%012x}" % (session_id, session_id)
        # Set once a post created the session's project, which then names it.
        self.project_posted = False
        self.permission_level = LEVEL_OWNER
        # Set for a session open to every account at this level.
        self.open_level = None
        self.key = ""
        self.contributors = []
        # What the sender of a delivery announced: its total size in bytes.
        self.announced_size = 0


class TransactionHandlers:
    """The server's side of the logon, session, folder and permission
    exchanges, with the state they share."""

    def __init__(self, data_folder):
        self.data_folder = data_folder
        self.accounts_path = os.path.join(data_folder, "accounts")
        self.accounts = {}
        self.load_accounts()
        self.folders = {ROOT_FOLDER_ID: Folder(ROOT_FOLDER_ID, "Projects", 0, "", public=True)}
        self.sessions = {}
        self.permissions = {}
        # The level at which every account may join the sessions clients
        # create (their creator stays owner); None keeps one level for all.
        self.open_sessions_level = None
        # Whether the logon and join answers offer cache mirrors ("Sorvane").
        self.offer_mirrors = False
        self.keys = {}
        self.ids = itertools.count(100)
        self.timestamps = itertools.count(int(time.time()))
        self.seeds = itertools.count(1)
        self.view_part_size = 1 << 16
        # When set, a view goes in exactly this many parts (as far as its
        # bytes allow) instead of parts of view_part_size.
        self.view_parts = 0
        # The "SecureMode" the first part of a view carries.
        self.view_secure = False
        self.refused_versions = set()
        self.handlers = {
            TIMESTAMP_REQUEST: self.on_timestamp,
            LOGIN_REQUEST: self.on_login,
            JOIN_SESSION_REQUEST: self.on_join,
            OBJECT_ID_REQUEST: self.on_object_id,
            REGISTER_CUSTOM_DATA_TYPES: self.on_register_type,
            REQUEST_URL_REQUEST: self.on_request_url,
            SET_ENCRYPTION_KEY_REQUEST: self.on_set_key,
            GET_PERMISSIONS_REQUEST: self.on_get_permissions,
            SET_PERMISSIONS_REQUEST: self.on_set_permissions,
            CREATE_SESSION_REQUEST: self.on_create_session,
            CREATE_PROJECT_FOLDER_REQUEST: self.on_create_folder,
        }

    # Accounts ------------------------------------------------------------

    def load_accounts(self):
        if not os.path.exists(self.accounts_path):
            return
        with open(self.accounts_path, encoding="utf-8") as accounts:
            for line in accounts:
                fields = line.split()
                if len(fields) >= 3:
                    self.accounts[fields[0]] = Account(fields[0], int(fields[1]), fields[2],
                                                       len(fields) > 3 and fields[3] == "suspended")

    def save_accounts(self):
        # Written private: it holds password digests.
        fd = os.open(self.accounts_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as accounts:
            for account in self.accounts.values():
                accounts.write("%s %d %s%s\n" % (account.name, account.user_id, account.digest,
                                                  " suspended" if account.suspended else ""))

    def add_account(self, name, password, user_id=None, suspended=False):
        """The digest stored is of the lower-cased password, as the client
        lower-cases what the user typed."""
        name = name.lower()
        # The accounts file holds one account a line, its fields apart by
        # blanks: a name must be one printable word to be read back.
        if name.split() != [name] or not name.isprintable():
            raise ValueError("an account name must be one word of printable characters, "
                             "without blanks: %r" % name)
        if user_id is None:
            user_id = next(self.ids)
        self.accounts[name] = Account(name, user_id, md5_hex(password.lower()), suspended)
        self.save_accounts()
        return user_id

    def account_of(self, request):
        return self.accounts.get(request.client.user_name or "")

    # The handlers --------------------------------------------------------

    def handle(self, request):
        """The answers to a request; an unknown type gets none."""
        handler = self.handlers.get(request.msg_type)
        if handler is None:
            return []
        try:
            return handler(request)
        except Underflow:
            return [failure(request.msg_type, request, E_UNKNOWN, "Malformed request")]

    def on_timestamp(self, request):
        stamp = str(next(self.timestamps))
        request.client.timestamp = stamp
        request.client.pending_user = request.string("UserName").lower()
        answer = Answer(TIMESTAMP_RESPONSE, request, part=1, parts=2)
        answer.set_string("Timestamp", stamp)
        return [answer]

    def on_login(self, request):
        name = request.string("UserName").lower()
        account = self.accounts.get(name)
        stamp = request.client.timestamp
        request.client.timestamp = None
        expected = md5_hex(account.digest + stamp) if account and stamp else None
        if expected is None or request.string("Password") != expected:
            return [failure(LOGIN_RESPONSE, request, E_BAD_LOGON, "Invalid user name or password")]
        if account.suspended:
            return [failure(LOGIN_RESPONSE, request, E_SUSPENDED, "Account suspended")]
        version = request.string("VesmarVersion")
        if version != SUPPORTED_VERSION or version in self.refused_versions:
            answer = failure(LOGIN_RESPONSE, request, E_REFUSED_VERSION, "Version refused")
            answer.set_string("UpdateUrl", "http://127.0.0.1/update")
            return [answer]
        request.client.user_name = account.name
        request.client.user_id = account.user_id
        answer = Answer(LOGIN_RESPONSE, request, part=2, parts=2)
        answer.set_string("UserName", account.name)
        answer.set_int32("UserId", account.user_id)
        answer.set_string("SessionListUrl", "http://127.0.0.1/sessions")
        answer.set_string("SupportUrl", "http://127.0.0.1/help")
        answer.set_string("VesmarNetworkUrl", "http://127.0.0.1/network")
        answer.set_string("MessagesUrl", "http://127.0.0.1/messages")
        answer.set_string("Welcome", "Welcome to the stand-in server, %s." % account.name)
        answer.set_string("UpdateUrl", "")
        answer.set_int32("NumMessages", 0)
        answer.set_bool("Kova", False)
        answer.set_bool("DoPings", True)
        answer.set_string("Hostname", "127.0.0.1")
        answer.set_bool("Sorvane", self.offer_mirrors)
        answer.set_int32("SessionId", 0)
        if request.int32("Mode") == to_int32(MODE_SEND_DELIVERY):
            answer.set_int32("NumRecipients", 0)
        return [answer]

    def on_object_id(self, request):
        answer = Answer(OBJECT_ID_RESPONSE, request)
        answer.set_int32("Seed1", 0x5EED0000 + next(self.seeds))
        answer.set_int32("Seed2", 0x0A110000 + next(self.seeds))
        return [answer]

    def on_register_type(self, request):
        BodyReader(request.body).string()
        return [Answer(REGISTER_CUSTOM_DATA_TYPES, request)]

    def on_request_url(self, request):
        answer = Answer(REQUEST_URL_RESPONSE, request)
        answer.set_string("Url", "http://127.0.0.1/node/%d?type=%d"
                          % (request.int32("NodeId"), request.int32("UrlType")))
        return [answer]

    def on_set_key(self, request):
        self.keys[request.int32("SessionId")] = request.string("Key")
        return [Answer(SET_ENCRYPTION_KEY_RESPONSE, request)]

    # Sessions ------------------------------------------------------------

    def add_session(self, name, users=(), custom=b"", parent=ROOT_FOLDER_ID, creator=None,
                    ownership=None):
        session = Session(next(self.ids), name, parent, creator or "")
        session.users = [(int(number), user) for number, user in users]
        session.custom = custom
        session.contributors = [user for _, user in session.users]
        for number, objects in (ownership or {}).items():
            session.ownership[int(number)] = objects
        self.sessions[session.id] = session
        return session.id

    def on_join(self, request):
        session = self.sessions.get(request.int32("SessionId"))
        if session is None:
            return [failure(JOIN_SESSION_RESPONSE, request, E_OBJECT_DELETED, "No such session")]
        if session.permission_level <= 0:
            return [failure(JOIN_SESSION_RESPONSE, request, E_PERMISSION, "No permission")]
        account = self.account_of(request)
        if session.open_level is None or account is None or account.name == session.creator:
            return [self.join_answer(request, session)]
        if all(number != account.user_id for number, _ in session.users):
            session.users.append((account.user_id, account.name))
            session.contributors.append(account.name)
        return [self.join_answer(request, session, session.open_level)]

    def on_create_session(self, request):
        account = self.account_of(request)
        custom_size = request.int32("CustomInfoSize")
        custom = request.body[:max(custom_size, 0)]
        session = Session(next(self.ids), request.string("SessionName"),
                          request.int32("ParentId"), account.name if account else "",
                          request.int32("SampleRate"), request.int32("BitDepth"),
                          request.int32("Interleaving"), custom)
        if account:
            session.users = [(account.user_id, account.name)]
            session.contributors = [account.name]
        session.open_level = self.open_sessions_level
        self.sessions[session.id] = session
        return [self.join_answer(request, session)]

    def join_answer(self, request, session, level=None):
        answer = Answer(JOIN_SESSION_RESPONSE, request)
        answer.set_string("ProjectId", session.project_id)
        answer.set_int32("SessionPermissions",
                         session.permission_level if level is None else level)
        if request.int32("Mode") == to_int32(MODE_RECEIVE_DELIVERY):
            answer.set_int32("SourcePlatform", 2)
            answer.set_string("DeliveryName", session.name)
            answer.set_string("OwnerName", session.creator)
        answer.set_string("SessionDetailsUrl", "http://127.0.0.1/session/%d" % session.id)
        answer.set_bool("Sorvane", self.offer_mirrors)
        answer.set_bool("Kova", False)
        answer.set_int32("SessionVersion", session.version)
        answer.set_string("Key", self.keys.get(session.id, session.key))
        answer.set_string("ProjectOwner", session.creator)
        answer.put_int32(len(session.users))
        for number, name in session.users:
            answer.put_int32(number)
            answer.put_string(name)
        answer.put_int32(session.parent)
        answer.put_string(self.folders.get(session.parent, self.folders[ROOT_FOLDER_ID]).name)
        answer.put_int32(session.id)
        answer.put_string(session.name)
        for value in (0, 0, session.sample_rate, session.bit_depth, session.interleaving):
            answer.put_int32(value)
        answer.put_string("{00000000-0000-0000-0000-000000000000}")
        creator = self.accounts.get(session.creator)
        answer.put_int32(creator.user_id if creator else 0)
        answer.put_string(session.creator)
        t = time.gmtime(session.created)
        for _ in range(2):
            answer.put_time(t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_hour, t.tm_min,
                            t.tm_sec)
        answer.put_string(session.notes)
        # The total, then the source, lossless, standard and preview media
        # sizes, which a delivery has none of.
        for value in (session.announced_size, 0, 0, 0, 0):
            answer.put_int64(value)
        answer.put_int32(len(session.custom))
        answer.put_bytes(session.custom)
        if session.users:
            for number, _ in session.users:
                objects = session.ownership.get(number, [])
                answer.put_int32(number)
                answer.put_int32(len(objects))
                for words in objects:
                    for word in words:
                        answer.put_int32(word)
        return answer

    # Folders -------------------------------------------------------------

    def on_create_folder(self, request):
        account = self.account_of(request)
        parent = self.folder_of(request.int32("ParentId"))
        if parent is None:
            return [failure(FILE_SYSTEM_VIEW_RESPONSE, request, 0x8804011B, "No such folder")]
        folder = Folder(next(self.ids), request.string("Name"), parent.id,
                        account.name if account else "")
        self.folders[folder.id] = folder
        return self.view_answers(request, parent)

    def folder_of(self, folder_id):
        """The folder a request names; 0 is the root, as clients name it."""
        return self.folders.get(folder_id or ROOT_FOLDER_ID)

    def view_document(self, folder, viewer=None):
        """The folder's view: the folder itself, its folders and sessions,
        and each session's contributors, as the viewer may use them: a
        session whose permissions set the viewer at Read Only is not
        writable."""

        def attributes(pairs):
            return " ".join("%s=%s" % (name, quoteattr(str(value))) for name, value in pairs)

        def folder_attributes(f):
            return attributes([
                ("name", f.name), ("id", f.id), ("creatorName", f.creator),
                ("creationDate", packed_date(f.created)),
                ("lastModDate", packed_date(f.created)), ("notes", f.notes),
                ("public", int(f.public)), ("read", 1), ("write", 1), ("delete", 1),
                ("create", 1), ("isKova", 0)])

        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 "<project %s>" % folder_attributes(folder)]
        for child in sorted(self.folders.values(), key=lambda f: f.id):
            if child.parent == folder.id and child.id != folder.id:
                lines.append("  <project %s/>" % folder_attributes(child))
        for session in sorted(self.sessions.values(), key=lambda s: s.id):
            if session.parent != folder.id:
                continue
            lines.append("  <session %s>" % attributes([
                ("name", session.name), ("id", session.id),
                ("sampleRate", session.sample_rate), ("bitDepth", session.bit_depth),
                ("interleaving", session.interleaving),
                ("application", "{00000000-0000-0000-0000-000000000000}"),
                ("creatorName", session.creator),
                ("creationDate", packed_date(session.created)),
                ("lastModDate", packed_date(session.created)), ("notes", session.notes),
                ("size", 0), ("srcMediaSize", 0), ("lossMediaSize", 0), ("stdMediaSize", 0),
                ("prvMediaSize", 0), ("read", 1),
                ("write", int(self.user_level(session.id, viewer) != LEVEL_READ)),
                ("delete", 1), ("create", 1),
                ("empty", int(not session.contributors)), ("encrypted", 0)]))
            for contributor in session.contributors:
                lines.append("    <contributor %s/>" % attributes([("name", contributor)]))
            lines.append("  </session>")
        lines.append("</project>")
        return ("\n".join(lines) + "\n").encode("utf-8")

    def view_answers(self, request, folder):
        document = self.view_document(folder, request.client.user_name)
        size = max(1, self.view_part_size)
        if self.view_parts > 0:
            size = max(1, -(-len(document) // self.view_parts))
        chunks = [document[i:i + size] for i in range(0, len(document), size)] or [b""]
        answers = []
        for number, chunk in enumerate(chunks, start=1):
            answer = Answer(FILE_SYSTEM_VIEW_RESPONSE, request, part=number, parts=len(chunks))
            if number == 1:
                answer.set_string("ViewName", folder.name)
                answer.set_bool("SecureMode", self.view_secure)
            answer.put_int32(len(chunk))
            answer.put_bytes(chunk)
            answers.append(answer)
        return answers

    # Permissions ---------------------------------------------------------

    def default_permissions(self, node_id):
        account_names = sorted(self.accounts)
        owner = account_names[0] if account_names else "owner"
        users = [(LEVEL_OWNER, owner, 1)]
        users += [(LEVEL_READ + i % 3, name, 0) for i, name in enumerate(account_names[1:])]
        groups = [(LEVEL_READ, "everybody", 0), (LEVEL_WRITE, "band", 1)]
        return owner, users, groups

    def user_level(self, session_id, user_name):
        """The level that permissions set for the session give the user; None
        while none were set or the user is not listed."""
        stored = self.permissions.get((session_id, PERMISSION_SESSION))
        if stored is None:
            return None
        for level, name, _ in stored[1]:
            if name == user_name:
                return level
        return None

    def on_get_permissions(self, request):
        key = (request.int32("NodeId"), request.int32("PermissionType"))
        owner, users, groups = self.permissions.get(key) or self.default_permissions(key[0])
        answer = Answer(GET_PERMISSIONS_RESPONSE, request)
        answer.put_string(owner)
        for entries in (users, groups):
            answer.put_int32(len(entries))
            for level, name, flag in entries:
                answer.put_int32(level)
                answer.put_string(name)
                answer.put_bool(flag)
        return [answer]

    def on_set_permissions(self, request):
        key = (request.int32("NodeId"), request.int32("PermissionType"))
        reader = BodyReader(request.body)
        lists = []
        for _ in range(2):
            count = reader.u32()
            if count * 8 > reader.left():
                raise Underflow()
            lists.append([(reader.int32(), reader.string(), 0) for _ in range(count)])
        owner = self.permissions.get(key, self.default_permissions(key[0]))[0]
        self.permissions[key] = (owner, lists[0], lists[1])
        answer = Answer(SET_PERMISSIONS_RESPONSE, request)
        answer.set_string("InformUser", "Permissions saved for %d users and %d groups."
                          % (len(lists[0]), len(lists[1])))
        return [answer]


def cancel_answer(request, cancelled):
    """The answer to a cancel: success when the cancelled answer was still
    held, else a failure."""
    if cancelled:
        return Answer(CANCEL_RESPONSE, request)
    return failure(CANCEL_RESPONSE, request, E_UNKNOWN, "Nothing to cancel")


# The glue to the server: requests in, answers out, and the test controls.

SYSTEM_REQUESTS = "q_com_vesmar_system_requests"
# Topic messages whose sender the server stamps in "SrcUserId".
STAMPED_TOPIC_TYPES = (5, 6, 61)
ANSWER_ACTIONS = ("fail", "delay", "withhold", "cut_body", "no_msgtype", "on_topic",
                  "no_session", "other_session", "substitute", "repeat", "lose")


class Held:
    def __init__(self, client, request, answers):
        self.client = client
        self.request = request
        self.answers = answers


class TransactionService:
    """Serves the system requests queue with TransactionHandlers and applies
    the controls to the next answer of a request type."""

    def __init__(self, server):
        self.server = server
        self.handlers = TransactionHandlers(server.data_folder or ".")
        # request type -> the action for its next answer
        self.rules = {}
        self.held = []
        self.recent_requests = collections.deque(maxlen=64)
        self.recent_answers = collections.deque(maxlen=64)

    def record_request(self, client, message):
        """Keeps the decoded fields of a request to either queue, answered
        here or not."""
        self.recent_requests.append(describe(message.destination, message.properties,
                                             message.body))

    def on_request(self, server, client, message):
        request = Request(client, message.destination, message.properties, message.body)
        for name in ("user_name", "user_id", "timestamp", "pending_user"):
            if not hasattr(client, name):
                setattr(client, name, None)
        if request.msg_type == CANCEL_REQUEST:
            held = [h for h in self.held if h.client is client and h.request.txn == request.txn]
            for entry in held:
                self.held.remove(entry)
            self.send(client, [cancel_answer(request, bool(held))])
            return
        lost = self.rules.get(request.msg_type)
        if lost is not None and lost["action"] == "lose" and int(lost.get("after", 0)) <= 0:
            # Read and never carried out nor answered, as a request whose link
            # broke before the server acted on it.
            del self.rules[request.msg_type]
            return
        answers = self.handlers.handle(request)
        if not answers:
            return
        rule = self.rules.get(request.msg_type)
        if rule is not None and int(rule.get("after", 0)) > 0:
            rule["after"] = int(rule["after"]) - 1
            rule = None
        elif rule is not None:
            # "times" answers in a row take the rule; 0 or less: every one.
            times = int(rule.get("times", 1))
            if times == 1:
                del self.rules[request.msg_type]
            elif times > 1:
                rule["times"] = times - 1
        if rule is None:
            self.send(client, answers)
            return
        action = rule["action"]
        if action == "fail":
            answer = failure(rule.get("answer_type", answers[0].msg_type), request,
                             int(str(rule.get("error_code", E_UNKNOWN)), 0),
                             rule.get("reason", "refused"))
            answer.set_bool("DoMessageBox", rule.get("message_box", False))
            answer.set_bool("YesNo", rule.get("yes_no", False))
            answer.set_string("Url", rule.get("url", ""))
            self.send(client, [answer])
        elif action == "delay":
            asyncio.get_running_loop().call_later(float(rule.get("seconds", 1)), self.send,
                                                  client, answers)
        elif action == "withhold":
            self.held.append(Held(client, request, answers))
        elif action == "cut_body":
            for answer in answers:
                cut = int(rule.get("bytes", max(1, len(answer.body) // 2)))
                answer.body = answer.body[:max(0, len(answer.body) - cut)]
            self.send(client, answers)
        elif action == "no_msgtype":
            for answer in answers:
                answer.properties.pop("MsgType", None)
            self.send(client, answers)
        elif action == "on_topic":
            for answer in answers:
                answer.destination = rule.get("topic", "t_com_vesmar_system_chat")
            self.send(client, answers)
        elif action == "substitute":
            # A success the request did not ask for: another type (its body
            # left out, a header-only answer) or other part numbers, sent
            # "copies" times.
            kept = answers[:1]
            for answer in kept:
                if "answer_type" in rule and int(rule["answer_type"]) != answer.msg_type:
                    answer.set_int32("MsgType", int(rule["answer_type"]))
                    answer.body = bytearray()
                if "part" in rule:
                    answer.set_int32("MsgNum", int(rule["part"]))
                if "parts" in rule:
                    answer.set_int32("TotalMsgs", int(rule["parts"]))
            self.send(client, kept * max(1, int(rule.get("copies", 1))))
        elif action == "repeat":
            # The answers sent again after themselves, as a server that
            # replays them does: one request, its answers twice.
            self.send(client, answers + answers)
        elif action == "no_session":
            # A join answered as by a server that lost the session.
            nowhere = Session(0, "", ROOT_FOLDER_ID, "")
            self.send(client, [self.handlers.join_answer(request, nowhere)])
        elif action == "other_session":
            # A join answered for a session other than the one asked for: the
            # rule's "session_id" when the server holds it, else one it makes up.
            asked = request.int32("SessionId")
            other = self.handlers.sessions.get(int(rule.get("session_id", 0)))
            if other is None or other.id == asked:
                other = Session(asked + 1000, "Elsewhere", ROOT_FOLDER_ID, "")
            self.send(client, [self.handlers.join_answer(request, other)])

    def send(self, client, answers):
        for answer in answers:
            self.recent_answers.append(answer.describe())
            self.server.reply(client, answer.to_wire())

    def stamp_topic_message(self, client, message):
        """Chat and ownership requests carry their sender as the server knows
        it, whatever the client wrote."""
        entry = message.properties.get("MsgType")
        if entry is None or entry[1] not in STAMPED_TOPIC_TYPES:
            return False
        user_id = getattr(client, "user_id", None)
        if user_id is None:
            return False
        message.properties["SrcUserId"] = (PROP_INT32, to_int32(user_id))
        return True

    # Controls ------------------------------------------------------------

    def control(self, command):
        name = command["cmd"]
        if name == "next_answer":
            if command.get("action") not in ANSWER_ACTIONS:
                raise ValueError("action is one of %s" % ", ".join(ANSWER_ACTIONS))
            self.rules[int(command["type"])] = command
            return {"ok": True}
        if name == "release":
            wanted = int(command["type"])
            released = [h for h in self.held if h.request.msg_type == wanted]
            for entry in released:
                self.held.remove(entry)
                self.send(entry.client, entry.answers)
            return {"ok": True, "count": len(released)}
        if name == "forget_answers":
            # Every rule and every held answer dropped: answers go out as usual.
            self.rules.clear()
            self.held.clear()
            return {"ok": True}
        if name == "forget_requests":
            # A test counts the requests its own steps made.
            self.recent_requests.clear()
            self.recent_answers.clear()
            return {"ok": True}
        if name == "held":
            return {"ok": True, "held": [{"type": h.request.msg_type, "txn": h.request.txn}
                                         for h in self.held]}
        if name in ("requests", "answers"):
            recent = self.recent_requests if name == "requests" else self.recent_answers
            wanted = command.get("type")
            found = [m for m in recent
                     if wanted is None or m["properties"].get("MsgType") == int(wanted)]
            return {"ok": True, name: found[-int(command.get("count", 8)):]}
        if name == "add_account":
            try:
                user_id = self.handlers.add_account(command["name"], command["password"],
                                                    command.get("user_id"),
                                                    bool(command.get("suspended", False)))
            except ValueError as refused:
                return {"ok": False, "error": str(refused)}
            return {"ok": True, "user_id": user_id}
        if name == "add_session":
            session_id = self.handlers.add_session(
                command["name"], command.get("users", []),
                bytes.fromhex(command.get("custom_hex", "")),
                int(command.get("parent", ROOT_FOLDER_ID)), command.get("creator"),
                command.get("ownership"))
            if "permission_level" in command:
                self.handlers.sessions[session_id].permission_level = int(
                    command["permission_level"])
            return {"ok": True, "session_id": session_id}
        if name == "session_key":
            # The key check value the session's creator set.
            self.handlers.keys[int(command["session_id"])] = command["key"]
            return {"ok": True}
        if name == "view_part_size":
            self.handlers.view_part_size = int(command.get("bytes", 1 << 16))
            self.handlers.view_parts = int(command.get("parts", 0))
            self.handlers.view_secure = bool(command.get("secure", False))
            return {"ok": True}
        raise ValueError("unknown command %r" % name)


CONTROLS = ("next_answer", "forget_answers", "forget_requests", "release", "held", "requests", "answers",
            "add_account", "add_session", "session_key", "view_part_size")


def install(server):
    """Serves the system requests queue and adds the controls."""
    service = TransactionService(server)
    server.request_handlers[SYSTEM_REQUESTS] = service.on_request
    server.request_observers.append(service.record_request)
    for name in CONTROLS:
        server.extra_controls[name] = service.control
    server.topic_stampers.append(service.stamp_topic_message)
    return service
