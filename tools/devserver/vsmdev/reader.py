"""The one reader of big-endian values the stand-ins use for frames, request
bodies and spool files. Each user names the exception a short read raises,
so a cut-off frame, body or spool fails the way its caller expects."""

import struct


class ByteReader:
    """Reads from `data` starting at `at`; never past its end. A subclass
    sets `error` to the exception a read past the end raises."""

    error = ValueError

    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def left(self):
        return len(self.data) - self.at

    def take(self, n, what="value"):
        if n < 0 or n > self.left():
            raise self.error("%s needs %d bytes at byte %d, %d left" % (what, n, self.at, self.left()))
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u8(self, what="byte"):
        return self.take(1, what)[0]

    def u16(self, what="16-bit value"):
        return struct.unpack(">H", self.take(2, what))[0]

    def u32(self, what="32-bit value"):
        return struct.unpack(">I", self.take(4, what))[0]

    def int32(self, what="32-bit value"):
        return struct.unpack(">i", self.take(4, what))[0]

    def u64(self, what="64-bit value"):
        return struct.unpack(">Q", self.take(8, what))[0]

    def text(self, what="string"):
        """A string as its 32-bit length and its bytes, left undecoded."""
        return self.take(self.u32(what + " length"), what)

    def string(self, what="string"):
        """A string as its 32-bit length and its UTF-8 bytes, decoded."""
        return self.text(what).decode("utf-8", "replace")
