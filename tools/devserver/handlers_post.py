"""Posts, downloads and folder views of the stand-in collaboration server.

The session requests queue serves the post (44), its commit (45), the
download (46) and the download's outcome (47); the system requests queue
gains the folder view (40). Each session has a store of its live objects,
which commits change and downloads read. Files move through the media
server (media_server.py) under tickets from the shared ticket table; a
session's files live in its media folder "session-<id>".

What the server decides where the protocol leaves it open is in NOTES.md.
"""

import logging
import os
import re

import spool_codec
from handlers_transactions import (E_PERMISSION, LEVEL_READ, PERMISSION_SESSION, PROP_INT32,
                                   Answer, BodyReader, failure)
from vsmdev.wire import PROP_STRING
from vsmdev import wire

log = logging.getLogger("devserver")

SESSION_REQUESTS = "q_com_vesmar_session_requests"
UPDATES_TOPIC = "t_com_vesmar_session_updates"
SESSION_SYSTEM_TOPIC = "t_com_vesmar_session_system"

FILE_SYSTEM_VIEW_REQUEST = 40
POST_REQUEST = 44
POST_COMPLETE_REQUEST = 45
DOWNLOAD_REQUEST = 46
DOWNLOAD_COMPLETE_REQUEST = 47
POST_NOTIFICATION = 21
SET_OWNERSHIP_MSG = 60
SESSION_QUEUE_TYPES = (POST_REQUEST, POST_COMPLETE_REQUEST, DOWNLOAD_REQUEST,
                       DOWNLOAD_COMPLETE_REQUEST)

E_UNKNOWN = 0x84140103
E_OBJECT_DELETED = 0x88040100

DOWNLOAD_SESSION = b"DSES"
DOWNLOAD_OBJECTS = b"DOBJ"
DOWNLOAD_MEDIA = b"DMED"
INCOMPLETE_SUFFIX = ".inc"
# A stored file is one plain component of the session folder.
BARE_NAME = re.compile(r"^[^/\\\x00-\x1f]+$")


class StoredObject:
    """A live object of a session as its latest record left it."""

    def __init__(self, record):
        self.object_id = record.object_id
        self.update(record)

    def update(self, record):
        self.kind = record.kind
        self.class_id = record.class_id
        self.parent_id = record.parent_id
        self.custom_type = record.custom_type
        self.data = record.data

    def describe(self):
        return {"id": self.object_id, "kind": self.kind, "class": self.class_id,
                "parent": self.parent_id, "custom_type": self.custom_type,
                "data_hex": self.data.hex()}


class SessionStore:
    """A session's live objects, in the order they were first created."""

    def __init__(self):
        self.objects = {}

    def apply(self, records):
        """The latest record of an object decides; a delete removes it.
        Media descriptions and media removals name files, not objects."""
        for record in records:
            if record.kind == "D":
                self.objects.pop(record.object_id, None)
            elif record.kind in ("C", "U", "I"):
                stored = self.objects.get(record.object_id)
                if stored:
                    stored.update(record)
                else:
                    self.objects[record.object_id] = StoredObject(record)

    def custom_type_of(self, object_id):
        stored = self.objects.get(object_id)
        return stored.custom_type if stored else spool_codec.NULL_ID

    def down_records(self, object_ids=None):
        wanted = self.objects.values() if object_ids is None else [
            self.objects[i] for i in object_ids if i in self.objects]
        return [spool_codec.down_record(o.object_id, o.class_id, o.parent_id, o.data)
                for o in wanted]


def is_bare_name(name):
    return bool(BARE_NAME.match(name)) and name not in (".", "..")


class Post:
    """A ticket issued by a post request, until and after its commit."""

    def __init__(self, session_id, user_id, folder, delivery=False):
        self.session_id = session_id
        self.user_id = user_id
        self.folder = folder
        # A delivery's upload names its spool by file name, not by ticket.
        self.delivery = delivery
        # The version the commit gave, once committed.
        self.committed_version = None


class PostService:
    def __init__(self, server, transactions, facade):
        self.server = server
        self.handlers = transactions.handlers
        self.facade = facade
        self.stores = {}
        self.posts = {}
        # Controls: answers to 45 not sent (-1: all until set back), and
        # how the next download listing is changed.
        self.withhold_commits = 0
        # The next 45 closes its requester's link instead of being answered:
        # "before" it is handled, or "after" its commit was applied.
        self.commit_drop = None
        self.listing_change = None
        self.download_results = []
        self.view_filters = []

    # Helpers -------------------------------------------------------------

    def store(self, session_id):
        return self.stores.setdefault(session_id, SessionStore())

    def media_folder(self, folder):
        path = os.path.join(self.server.data_folder or ".", "media", folder)
        os.makedirs(path, exist_ok=True)
        return path

    def ticket_answer(self, msg_type, request, ticket):
        answer = Answer(msg_type, request)
        answer.put_string("127.0.0.1")
        answer.put_int32(self.server.extra_ports.get("media", 0))
        answer.put_string(ticket)
        return answer

    def session_of(self, request):
        return self.handlers.sessions.get(request.int32("SessionId"))

    # 44: the post asks for a ticket ---------------------------------------

    def on_post(self, request):
        session = self.session_of(request)
        if session is None:
            return [failure(POST_REQUEST, request, E_OBJECT_DELETED, "No such session")]
        if self.handlers.user_level(session.id, request.client.user_name) == LEVEL_READ:
            return [failure(POST_REQUEST, request, E_PERMISSION, "Read only")]
        reader = BodyReader(request.body)
        names = [reader.string() for _ in range(max(0, reader.int32()))]
        folder = "session-%d" % session.id
        path = self.media_folder(folder)
        ticket = self.server.media_tickets.issue(folder)
        delivery = getattr(session, "is_delivery", False)
        self.posts[ticket] = Post(session.id, request.client.user_id or 0, folder, delivery)
        if delivery:
            # Every file of a delivery, its spool too, is enciphered and
            # resumable: the server reports what it holds of each.
            held = [(name, self.held_bytes(path, name)) for name in names]
        else:
            # Entry 0 is the change spool, which always goes whole; a media
            # file may be held whole (committed) or in part (".inc").
            held = [(name, self.held_bytes(path, name) if _is_hex(name) else 0)
                    for name in names[1:]]
        answer = self.ticket_answer(POST_REQUEST, request, ticket)
        answer.set_int32("FileCount", len(held))
        for name, size in held:
            answer.put_string(name)
            answer.put_int64(size)
        log.info("post ticket issued for session %d, %d media", session.id, len(held))
        return [answer]

    @staticmethod
    def held_bytes(path, name):
        if not is_bare_name(name):
            return 0
        for stored in (name, name + INCOMPLETE_SUFFIX):
            if os.path.isfile(os.path.join(path, stored)):
                return os.path.getsize(os.path.join(path, stored))
        return 0

    def post_of(self, request, entries):
        """The post a commit closes: a collaboration post names its ticket
        first; a delivery names its spool file, so its post is the session's
        latest one."""
        session_id = request.int32("SessionId")
        ticket = entries[0][0] if entries else ""
        post = self.posts.get(ticket)
        if post is not None and not post.delivery:
            return (ticket, post) if post.session_id == session_id else (ticket, None)
        for ticket, post in reversed(list(self.posts.items())):
            if post.delivery and post.session_id == session_id:
                return ticket, post
        return ticket, None

    # 45: the commit ------------------------------------------------------

    def on_post_complete(self, request):
        drop, self.commit_drop = self.commit_drop, None
        if drop == "before":
            log.info("link closed before the commit was handled")
            request.client.close()
            return []
        reader = BodyReader(request.body)
        all_complete = reader.take(1) != b"\x00"
        entries = []
        while reader.left() > 0:
            entries.append((reader.string(), reader.take(1) != b"\x00"))
        # A ticket commits only the session it was issued for.
        ticket, post = self.post_of(request, entries)
        if post is None:
            return [failure(POST_COMPLETE_REQUEST, request, E_UNKNOWN, "No such post")]
        if post.committed_version is None and post.delivery:
            answer = self.commit_delivery(request, post, ticket, all_complete, entries)
        elif post.committed_version is None:
            answer = self.commit(request, post, ticket, all_complete, entries)
        else:
            log.info("post of session %d already committed; answered again", post.session_id)
            answer = self.commit_answer(request, ticket)
        if drop == "after":
            log.info("link closed after the commit, before its answer")
            request.client.close()
            return []
        if self.withhold_commits:
            if self.withhold_commits > 0:
                self.withhold_commits -= 1
            log.info("commit answer withheld")
            return []
        return [answer]

    def commit_delivery(self, request, post, ticket, all_complete, entries):
        """A delivery's files become whole under their names; the recipient
        asks for them without the ".inc" the sender wrote."""
        path = self.media_folder(post.folder)
        names = [name for name, _ in entries]
        missing = [n for n in names if not is_bare_name(n) or not self.held_bytes(path, n)]
        if not entries or not all_complete or not all(done for _, done in entries) or missing:
            log.info("delivery upload of session %d incomplete", post.session_id)
            return failure(POST_COMPLETE_REQUEST, request, E_UNKNOWN, "Post incomplete")
        for name in names:
            partial = os.path.join(path, name + INCOMPLETE_SUFFIX)
            if os.path.isfile(partial):
                os.replace(partial, os.path.join(path, name))
        session = self.handlers.sessions.get(post.session_id)
        if session is not None:
            session.delivery_spool = names[0]
            session.version += 1
            post.committed_version = session.version
        else:
            post.committed_version = 0
        log.info("delivery upload of session %d committed: %d files", post.session_id,
                 len(names))
        return self.commit_answer(request, ticket)

    def commit(self, request, post, ticket, all_complete, entries):
        path = self.media_folder(post.folder)
        names = [name for name, _ in entries[1:]]
        missing = [n for n in names if not _is_hex(n) or not (
            os.path.isfile(os.path.join(path, n + INCOMPLETE_SUFFIX))
            or os.path.isfile(os.path.join(path, n)))]
        spool_path = os.path.join(path, ticket)
        if (not all_complete or not all(done for _, done in entries) or missing
                or not os.path.isfile(spool_path)):
            log.info("post of session %d incomplete; nothing committed", post.session_id)
            return failure(POST_COMPLETE_REQUEST, request, E_UNKNOWN, "Post incomplete")
        session = self.handlers.sessions.get(post.session_id)
        if session is None:
            return failure(POST_COMPLETE_REQUEST, request, E_OBJECT_DELETED, "No such session")
        try:
            with open(spool_path, "rb") as spool:
                records = spool_codec.read_records(spool.read())
        except spool_codec.SpoolError as error:
            log.info("post of session %d refused: %s", post.session_id, error)
            return failure(POST_COMPLETE_REQUEST, request, E_UNKNOWN, "Unreadable change spool")
        for name in names:
            partial = os.path.join(path, name + INCOMPLETE_SUFFIX)
            if os.path.isfile(partial):
                os.replace(partial, os.path.join(path, name))
        store = self.store(session.id)
        # The notification names a deleted object's custom type as the store
        # knew it, so it is taken before the records apply.
        body = notification_body(records, store)
        store.apply(records)
        posted_project(session, records)
        session.version += 1
        post.committed_version = session.version
        self.facade.publish(wire.StreamMessage(UPDATES_TOPIC, {
            "MsgType": (PROP_INT32, POST_NOTIFICATION),
            "SessionId": (PROP_INT32, session.id),
            "UserId": (PROP_INT32, post.user_id),
            "SessionVersion": (PROP_INT32, session.version)}, body))
        self.grant_created(session, post.user_id, records)
        log.info("post of session %d committed: version %d, %d records", session.id,
                 session.version, len(records))
        return self.commit_answer(request, ticket)

    def grant_created(self, session, user_id, records):
        """The poster holds what its post created: the session's table keeps
        it for later joins, and every member, the poster included, is told
        at once. Deleted objects leave the table."""
        deleted = {r.object_id for r in records if r.kind == "D"}
        for number, held in session.ownership.items():
            session.ownership[number] = [w for w in held if _hex_of_words(w) not in deleted]
        created = [i for i in _unique(r.object_id for r in records if r.kind == "C")
                   if i not in deleted]
        if not created or not user_id:
            return
        words = [_words_of_hex(i) for i in created]
        held = session.ownership.setdefault(user_id, [])
        held.extend(w for w in words if w not in held)
        body = bytearray(wire.u32(len(words)))
        for four in words:
            body += b"".join(wire.u32(word) for word in four)
        self.facade.publish(wire.StreamMessage(SESSION_SYSTEM_TOPIC, {
            "MsgType": (PROP_INT32, SET_OWNERSHIP_MSG),
            "SessionId": (PROP_INT32, session.id),
            # Members select this topic with "ExcludeUser NOT LIKE <own
            # name>", which a message without the property never meets.
            "ExcludeUser": (PROP_STRING, ""),
            "NewOwnerId": (PROP_INT32, user_id),
            "BodySize": (PROP_INT32, len(body))}, bytes(body)))
        log.info("user %d holds the %d objects its post created", user_id, len(words))

    def commit_answer(self, request, ticket):
        answer = self.ticket_answer(POST_COMPLETE_REQUEST, request, ticket)
        answer.set_int32("FileCount", 0)
        return answer

    # 46 and 47: downloads ------------------------------------------------

    def on_download(self, request):
        session = self.session_of(request)
        if session is None:
            return [failure(DOWNLOAD_REQUEST, request, E_OBJECT_DELETED, "No such session")]
        reader = BodyReader(request.body)
        kind = reader.take(4)
        folder = "session-%d" % session.id
        path = self.media_folder(folder)
        ticket = self.server.media_tickets.issue(folder)
        store = self.store(session.id)
        spool_name = getattr(session, "delivery_spool", None)
        if kind == DOWNLOAD_SESSION and getattr(session, "is_delivery", False):
            # A delivery's whole session is its uploaded spool, listed first.
            if not spool_name or not os.path.isfile(os.path.join(path, spool_name)):
                return [failure(DOWNLOAD_REQUEST, request, E_UNKNOWN, "Delivery not uploaded")]
            files = [(spool_name, os.path.getsize(os.path.join(path, spool_name)))]
        elif kind in (DOWNLOAD_SESSION, DOWNLOAD_OBJECTS):
            wanted = None
            if kind == DOWNLOAD_OBJECTS:
                wanted = _unique([spool_codec.hex_of_text(reader.string())
                                  for _ in range(max(0, reader.int32()))])
            data = spool_codec.write_spool(store.down_records(wanted))
            with open(os.path.join(path, ticket), "wb") as spool:
                spool.write(data)
            files = [(ticket, len(data))]
        elif kind == DOWNLOAD_MEDIA:
            files = []
            for _ in range(max(0, reader.int32())):
                name = spool_codec.hex_of_text(reader.string())
                if name and os.path.isfile(os.path.join(path, name)):
                    files.append((name, os.path.getsize(os.path.join(path, name))))
        else:
            return [failure(DOWNLOAD_REQUEST, request, E_UNKNOWN, "Unknown download kind")]
        files = self.changed_listing(files)
        answer = self.ticket_answer(DOWNLOAD_REQUEST, request, ticket)
        for number, (name, size) in enumerate(files):
            answer.put_int32(number)
            answer.put_string(name)
            answer.put_int64(size)
        log.info("download %s of session %d: %d files", kind.decode(), session.id, len(files))
        return [answer]

    def changed_listing(self, files):
        change, self.listing_change = self.listing_change, None
        if not change:
            return files
        files = list(files)
        if change.get("reverse"):
            files.reverse()
        if "omit" in change and 0 <= int(change["omit"]) < len(files):
            del files[int(change["omit"])]
        if "extra" in change:
            files.append((str(change["extra"]), int(change.get("extra_size", 0))))
        return files

    def on_download_complete(self, request):
        reader = BodyReader(request.body)
        all_done = reader.take(1) != b"\x00"
        results = []
        while reader.left() > 0:
            results.append([reader.string(), reader.take(1) != b"\x00"])
        self.download_results.append({
            "session_id": request.int32("SessionId"), "all_done": all_done, "results": results,
            "mirror_bytes": request.get("MirrorBytes", 0),
            "mirror_upload_bytes": request.get("MirrorUploadBytes", 0)})
        return [self.ticket_answer(DOWNLOAD_COMPLETE_REQUEST, request, "")]

    # 40: a folder's view -------------------------------------------------

    def on_view(self, request):
        self.view_filters.append({
            name: request.get(name) for name in ("ParentId", "Application", "Modified",
                                                 "AllUsers", "BitDepth", "SampleRate")})
        folder = self.handlers.folder_of(request.int32("ParentId"))
        if folder is None:
            return [failure(41, request, E_OBJECT_DELETED, "No such folder")]
        return self.handlers.view_answers(request, folder)

    # Controls ------------------------------------------------------------

    def control(self, command):
        name = command["cmd"]
        if name == "commit_answers":
            drop = command.get("drop_link")
            if drop not in (None, "before", "after"):
                return {"ok": False, "error": "drop_link is before or after"}
            self.withhold_commits = int(command.get("withhold", 0))
            self.commit_drop = drop
            return {"ok": True}
        if name == "download_listing":
            self.listing_change = {k: command[k] for k in ("reverse", "omit", "extra",
                                                           "extra_size") if k in command}
            return {"ok": True}
        if name == "session_store":
            session = self.handlers.sessions[int(command["session_id"])]
            store = self.store(session.id)
            return {"ok": True, "version": session.version,
                    "objects": [o.describe() for o in store.objects.values()]}
        if name == "download_results":
            return {"ok": True, "results": self.download_results}
        if name == "view_filters":
            return {"ok": True, "filters": self.view_filters}
        raise ValueError("unknown command %r" % name)


def notification_body(records, store):
    """The post notification's body: per record its kind, object, parent and
    class ids as braced texts, and a custom object's data type. Media
    removals name no object and are left out."""
    listed = [r for r in records if r.kind != "0"]
    body = bytearray(wire.u32(len(listed)))
    for record in listed:
        body += record.kind.encode("ascii")
        for hex_id in (record.object_id, record.parent_id, record.class_id):
            body += wire.text(spool_codec.text_of_hex(hex_id))
        if record.class_id == spool_codec.CLSID_VESMAR_CUSTOM:
            custom = record.custom_type
            if record.kind == "D":
                custom = store.custom_type_of(record.object_id)
            body += wire.text(spool_codec.text_of_hex(custom))
    return bytes(body)


def posted_project(session, records):
    """The first project a session's posts create becomes the session's
    project, which later joins name."""
    if session.project_posted:
        return
    for record in records:
        if record.class_id == spool_codec.CLSID_VESMAR_PROJECT and record.kind != "D" \
                and len(record.object_id) == 32:
            h = record.object_id
            session.project_id = "{%s-%s-%s-%s-%s}" % (h[:8], h[8:12], h[12:16], h[16:20], h[20:])
            session.project_posted = True
            return


def _is_hex(name):
    return len(name) == 32 and all(c in "0123456789abcdef" for c in name)


def _words_of_hex(hex_id):
    return [int(hex_id[at:at + 8], 16) for at in range(0, 32, 8)]


def _hex_of_words(words):
    return "".join("%08x" % word for word in words)


def _unique(ids):
    seen = []
    for hex_id in ids:
        if hex_id and hex_id not in seen:
            seen.append(hex_id)
    return seen


CONTROLS = ("commit_answers", "download_listing", "session_store", "download_results",
            "view_filters")


def install(server, transactions, facade):
    """Serves 44 to 47 on the session requests queue (other requests there,
    and all of them while echo mode is on, are left to the server) and 40 on
    the system requests queue, with the controls of the request handlers, and
    adds this module's controls."""
    service = PostService(server, transactions, facade)
    handlers = transactions.handlers.handlers
    handlers[POST_REQUEST] = service.on_post
    handlers[POST_COMPLETE_REQUEST] = service.on_post_complete
    handlers[DOWNLOAD_REQUEST] = service.on_download
    handlers[DOWNLOAD_COMPLETE_REQUEST] = service.on_download_complete
    handlers[FILE_SYSTEM_VIEW_REQUEST] = service.on_view

    def on_session_request(srv, client, message):
        entry = message.properties.get("MsgType")
        # While echo mode is on the queue echoes everything, posts included:
        # the wire tests bounce ordinary requests off it.
        if getattr(srv, "echo", False) or not (
                entry and entry[0] == PROP_INT32 and entry[1] in SESSION_QUEUE_TYPES):
            return False
        transactions.on_request(srv, client, message)
        return True

    server.request_handlers[SESSION_REQUESTS] = on_session_request
    for name in CONTROLS:
        server.extra_controls[name] = service.control
    return service
