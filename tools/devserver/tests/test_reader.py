import unittest

import handlers_transactions
import spool_codec
from vsmdev import wire


class SharedReaderTest(unittest.TestCase):
    # Frames, request bodies and spools share one reader; a short read must
    # still raise the error each caller catches.
    USERS = [
        ("frame", wire.Reader, wire.FrameError),
        ("request body", handlers_transactions.BodyReader, handlers_transactions.Underflow),
        ("spool", spool_codec._Reader, spool_codec.SpoolError),
    ]

    def test_values_then_short_read(self):
        data = bytes.fromhex("ffffffff 00000002 6869 01")
        for name, reader_class, error in self.USERS:
            with self.subTest(name):
                reader = reader_class(data)
                self.assertEqual(reader.int32(), -1)
                self.assertEqual(reader.string(), "hi")
                self.assertEqual(reader.left(), 1)
                with self.assertRaises(error):
                    reader.u32()
                self.assertEqual(reader.u8(), 1)
                with self.assertRaises(error):
                    reader.take(-1)


if __name__ == "__main__":
    unittest.main()
