"""The stand-in's own reader and writer of spool files: the change spool a
post uploads, and the spool of "DOWN" records a download fetches.

Written from the file format itself, not from the client's code, so that a
fault in the client's spool code cannot hide behind the same fault here.

A spool is an IFF-like form: "FORM", the length of what follows, "VXSF",
"META", 4, the record count, then the records. Every record is a tag, a
length L of its content after the first 8 bytes, and a pad byte when L is
odd. Identifiers travel as strings of 32 hexadecimal characters.
"""

import struct

from vsmdev.reader import ByteReader

FORM = b"FORM"
FORM_TYPE = b"VXSF"
META = b"META"
HEADER_SIZE = 24

MEDIA_MARKER = b"ghkbkagmndbqs"
NULL_ID = "0" * 32
# Class ids the stand-in looks at, as hexadecimal text.
CLSID_MEDIA = "6ce3ec70c2a311d292f30020af3a4de4"
CLSID_VESMAR_CUSTOM = "5afab4c1ad8111d28fdf00104bd0f194"
CLSID_VESMAR_PROJECT = "5afab4c0ad8111d28fdf00104bd0f194"

# Record tags and the change kind each stands for. Head-only tags carry the
# four identifiers and the value, nothing more.
KIND_OF_TAG = {
    b"CREA": "C", b"CSNO": "C", b"UPDA": "U", b"UPNO": "U",
    b"DELE": "D", b"DENO": "D", b"DSKM": "M", b"RAMM": "I",
    b"DEFI": "0", b"CCNO": "F",
}
OBJECT_TAGS = (b"CREA", b"UPDA")


class SpoolError(Exception):
    """The bytes are not a spool this reader understands."""


class Record:
    """One change record: the head (kind, four ids, value) and what the
    stand-in keeps of the body."""

    def __init__(self, kind, object_id, class_id, parent_id, related_id, value):
        self.kind = kind
        self.object_id = object_id
        self.class_id = class_id
        self.parent_id = parent_id
        self.related_id = related_id
        self.value = value
        # Object records: the custom data type (second id); null otherwise.
        self.custom_type = NULL_ID
        # Object records: the object stream; inline media: the marker, the
        # media name and the media bytes, as a downloaded record carries them.
        self.data = b""
        # Disk media: the media file name and its flags word.
        self.media_name = ""
        self.flags = 0

    def __repr__(self):
        return "Record(%s %s)" % (self.kind, self.object_id)


class _Reader(ByteReader):
    error = SpoolError

    def hex_id(self):
        raw = self.text()
        text = raw.decode("ascii", "replace").lower()
        if text == "0":
            return NULL_ID
        if len(text) != 32 or any(c not in "0123456789abcdef" for c in text):
            raise SpoolError("identifier %r is not 32 hexadecimal characters" % raw[:40])
        return text


def read_header(data):
    """The record count of a spool's header."""
    if len(data) < HEADER_SIZE:
        raise SpoolError("a spool is at least %d bytes" % HEADER_SIZE)
    if data[0:4] != FORM or data[8:12] != FORM_TYPE or data[12:16] != META:
        raise SpoolError("not a spool: the header is not FORM ... VXSF META")
    return struct.unpack(">I", data[20:24])[0]


def read_records(data):
    """Every record the header counts, in file order. A tag outside the
    change records, or a record past the end, fails the whole spool: reading
    on after it would guess."""
    count = read_header(data)
    reader = _Reader(data, HEADER_SIZE)
    records = []
    for _ in range(count):
        records.append(_read_record(reader))
    return records


def _read_record(reader):
    start = reader.at
    tag = reader.take(4)
    kind = KIND_OF_TAG.get(tag)
    if kind is None:
        raise SpoolError("unknown record tag %r at byte %d" % (tag, start))
    length = reader.u32()
    end = reader.at + length
    if end > len(reader.data):
        raise SpoolError("record at byte %d runs past the end" % start)
    body = _Reader(reader.data[:end], reader.at)
    record = Record(kind, body.hex_id(), body.hex_id(), body.hex_id(), body.hex_id(), body.u32())
    if tag in OBJECT_TAGS and body.at < end:
        body.text()  # name
        body.text()  # comment
        body.text()  # created
        body.text()  # modified
        body.hex_id()  # creator product
        record.custom_type = body.hex_id()
        record.data = body.take(body.u32())
    elif tag == b"DSKM":
        record.media_name = body.text().decode("utf-8", "replace")
        record.flags = body.u32()
    elif tag == b"RAMM":
        for _ in range(4):  # name, comment, two dates
            body.text()
        body.hex_id()  # host product
        body.hex_id()  # always null
        record.data = body.take(body.u32())
    reader.at = end + (length & 1)
    return record


def down_record(object_id, class_id, parent_id, data):
    """A downloaded-object record: tag, length, three ids, the byte count and
    the bytes, padded to an even length."""
    content = b"".join(_hex_text(i) for i in (object_id, class_id, parent_id))
    content += struct.pack(">I", len(data)) + bytes(data)
    record = b"DOWN" + struct.pack(">I", len(content)) + content
    return record + (b"\0" if len(content) & 1 else b"")


def write_spool(records):
    """A whole spool of already encoded records."""
    body = FORM_TYPE + META + struct.pack(">II", 4, len(records)) + b"".join(records)
    return FORM + struct.pack(">I", len(body)) + body


def _hex_text(hex_id):
    data = hex_id.encode("ascii")
    return struct.pack(">I", len(data)) + data


def hex_of_text(text):
    """The hexadecimal form of an identifier's braced text
    ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", or "0" for none); None when the
    text is neither."""
    if text == "0":
        return NULL_ID
    if len(text) != 38 or text[0] != "{" or text[-1] != "}":
        return None
    digits = text[1:-1].replace("-", "").lower()
    if len(digits) != 32 or any(c not in "0123456789abcdef" for c in digits):
        return None
    return digits


def text_of_hex(hex_id):
    """The braced text of an identifier given as 32 hexadecimal characters:
    the first word, then the second and third words in halves, the last
    half of the third running on into the fourth."""
    h = hex_id
    return "{%s-%s-%s-%s-%s}" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])
