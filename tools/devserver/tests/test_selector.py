import unittest

from vsmdev.selector import SelectorError, compile_selector


class Selectors(unittest.TestCase):
    def test_the_forms_served(self):
        ann = {'UserName': 'ann', 'SessionId': 12, 'SrcUserId': 7, 'DestUserId': 9}
        cases = [
            ('', ann, True),
            ("UserName like 'ann'", ann, True),
            ("UserName like 'bob'", ann, False),
            ("UserName LIKE 'a%'", ann, True),
            ("UserName like 'a_n'", ann, True),
            ("UserName like 'a_'", ann, False),
            ("UserName like 'o''neil'", {'UserName': "o'neil"}, True),
            ("UserName like 'ann' and Timestamp like '42'", dict(ann, Timestamp='42'), True),
            ("UserName like 'ann' and Timestamp like '42'", ann, False),
            ('SessionId = 12', ann, True),
            ('SessionId = 13', ann, False),
            ("SessionId = 12 AND (ExcludeUser NOT LIKE 'ann')", ann, False),
            ("SessionId = 12 AND (ExcludeUser NOT LIKE 'ann')", dict(ann, ExcludeUser=''),
             True),
            ("SessionId = 12 AND (ExcludeUser NOT LIKE 'ann')", dict(ann, ExcludeUser='ann'),
             False),
            ('SessionId = 12 AND (SrcUserId = 9 or DestUserId = 9)', ann, True),
            ('SessionId = 12 AND (SrcUserId = 8 or DestUserId = 8)', ann, False),
            ('SessionId = 12 AND UserId <> 7', dict(ann, UserId=7), False),
            ('SessionId = 12 AND UserId <> 7', dict(ann, UserId=8), True),
            ('SessionId = 12 AND UserId <> 7', ann, False),
            ("Missing NOT LIKE 'x'", ann, False),
            ('Missing <> 3 or SessionId = 12', ann, True),
            ("UserName = 'ann'", ann, True),
            ("SessionId = '12'", ann, False),
            ("Missing like 'x'", ann, False),
            ('(SessionId = 12)', ann, True),
            ("UserName like 'ann\\_b' escape '\\'", {'UserName': 'ann_b'}, True),
            ("UserName like 'ann\\_b' ESCAPE '\\'", {'UserName': 'annxb'}, False),
            ("UserName like '100\\%' escape '\\'", {'UserName': '100%'}, True),
            ("UserName like '100\\%' escape '\\'", {'UserName': '1000'}, False),
            ("UserName like 'a\\\\b' escape '\\'", {'UserName': 'a\\b'}, True),
            ("ExcludeUser NOT LIKE 'a\\_b' escape '\\'", {'ExcludeUser': 'axb'}, True),
        ]
        for source, values, expected in cases:
            with self.subTest(source=source, values=values):
                self.assertEqual(compile_selector(source)(values), expected)

    def test_other_forms_are_refused(self):
        for source in ["UserName like ann", 'SessionId > 3', "UserName like 'ann' and",
                       '(SessionId = 12', 'SessionId = 12)', "UserName like 'unterminated",
                       'and = 3', 'SessionId', "NOT UserName like 'a'",
                       "UserName like 'a' escape", "UserName like 'a' escape 'ab'",
                       "UserName like 'a\\b' escape '\\'"]:
            with self.subTest(source), self.assertRaises(SelectorError):
                compile_selector(source)


if __name__ == '__main__':
    unittest.main()
