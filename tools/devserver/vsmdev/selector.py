"""Message selectors of subscriptions: the forms the client builds, over
String and Int32 properties.

    selector   := '' | or
    or         := and ('or' and)*
    and        := term ('and' term)*
    term       := '(' or ')' | Name op literal | Name [not] like 'pattern' [escape 'c']
    op         := = | <>
    literal    := 'text' ('' inside for an apostrophe) | integer

Keywords are matched without regard to case. `like` takes SQL wildcards:
% any run of characters, _ one character; after the escape character (one
character, named by `escape`) either stands for itself, as does the escape
character. A property the message lacks makes every comparison false, <> and
not like included (SQL's unknown, which no selector form here turns true).
"""

import re


class SelectorError(Exception):
    """The selector is not one of the forms served."""


_TOKEN = re.compile(r"""
    \s*(?:
      (?P<string>'(?:[^']|'')*')
    | (?P<number>-?\d+)
    | (?P<op><>|=)
    | (?P<paren>[()])
    | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
    )""", re.VERBOSE)


def _tokens(source):
    at = 0
    tokens = []
    source = source.rstrip()
    while at < len(source):
        match = _TOKEN.match(source, at)
        if not match or match.end() == at:
            raise SelectorError('cannot read %r' % source[at:])
        at = match.end()
        kind = match.lastgroup
        value = match.group(kind)
        if kind == 'string':
            value = value[1:-1].replace("''", "'")
        elif kind == 'number':
            value = int(value)
        tokens.append((kind, value))
    return tokens


def _like_pattern(pattern, escape=None):
    parts = []
    chars = iter(pattern)
    for char in chars:
        if char == escape:
            following = next(chars, None)
            if following not in ('%', '_', escape):
                raise SelectorError('escape character before %r' % (following,))
            parts.append(re.escape(following))
        elif char == '%':
            parts.append('.*')
        elif char == '_':
            parts.append('.')
        else:
            parts.append(re.escape(char))
    return re.compile(''.join(parts), re.DOTALL)


class _Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.at = 0

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else (None, None)

    def next(self):
        token = self.peek()
        if token[0] is None:
            raise SelectorError('selector ends too early')
        self.at += 1
        return token

    def keyword(self, word):
        kind, value = self.peek()
        if kind == 'word' and value.lower() == word:
            self.at += 1
            return True
        return False

    def parse_or(self):
        terms = [self.parse_and()]
        while self.keyword('or'):
            terms.append(self.parse_and())
        return terms[0] if len(terms) == 1 else lambda props: any(t(props) for t in terms)

    def parse_and(self):
        terms = [self.parse_term()]
        while self.keyword('and'):
            terms.append(self.parse_term())
        return terms[0] if len(terms) == 1 else lambda props: all(t(props) for t in terms)

    def parse_term(self):
        kind, value = self.next()
        if kind == 'paren' and value == '(':
            inner = self.parse_or()
            if self.next() != ('paren', ')'):
                raise SelectorError('missing )')
            return inner
        if kind != 'word' or value.lower() in ('and', 'or', 'not', 'like', 'escape'):
            raise SelectorError('expected a property name, found %r' % (value,))
        name = value
        if self.keyword('not'):
            if not self.keyword('like'):
                raise SelectorError('expected like after not')
            return self.like(name, negate=True)
        if self.keyword('like'):
            return self.like(name, negate=False)
        kind, op = self.next()
        if kind != 'op':
            raise SelectorError('expected an operator after %s' % name)
        kind, literal = self.next()
        if kind not in ('string', 'number'):
            raise SelectorError('expected a literal after %s %s' % (name, op))
        if op == '=':
            return lambda props: name in props and props[name] == literal
        return lambda props: name in props and props[name] != literal

    def like(self, name, negate):
        kind, pattern = self.next()
        if kind != 'string':
            raise SelectorError('like needs a quoted pattern')
        escape = None
        if self.keyword('escape'):
            kind, escape = self.next()
            if kind != 'string' or len(escape) != 1:
                raise SelectorError('escape needs one quoted character')
        compiled = _like_pattern(pattern, escape)

        def matches(props):
            value = props.get(name)
            if value is None:
                return False
            if not isinstance(value, str):
                return negate
            return bool(compiled.fullmatch(value)) != negate
        return matches


def compile_selector(source):
    """A function of a name -> value mapping (String and Int32 properties of a
    message); SelectorError for a selector outside the forms served."""
    tokens = _tokens(source)
    if not tokens:
        return lambda props: True
    parser = _Parser(tokens)
    test = parser.parse_or()
    if parser.at != len(tokens):
        raise SelectorError('unexpected %r' % (parser.peek()[1],))
    return test


def selector_values(message):
    """The values a selector sees: the String and Int32 properties only."""
    from .wire import PROP_INT32, PROP_STRING
    return {name: value for name, (kind, value) in message.properties.items()
            if kind in (PROP_INT32, PROP_STRING)}
