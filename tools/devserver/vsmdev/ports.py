"""Where the stand-in listens when no port is given. The client's Network
Preferences take server ports from 0 to 32768 only, and the system hands out
free ports above that range, so the stand-in draws its own below it: a user
can type the port it prints into the windows."""

import errno
import random

LOWEST = 1024
HIGHEST = 32768
# Random draws before giving up; a busy machine holds few low ports.
TRIES = 64


def candidates(port):
    """The ports to try in turn: the given one alone (0: any free one), else
    random ones of the low range."""
    if port is not None:
        return [port]
    return random.sample(range(LOWEST, HIGHEST + 1), TRIES)


def _taken(error):
    # The FTP library wraps the error of its bind in one without a number.
    while error.errno is None and error.args and isinstance(error.args[0], OSError):
        error = error.args[0]
    return error.errno in (errno.EADDRINUSE, errno.EACCES)


def bind_first(port, bind):
    """bind(candidate) for each candidate until one is not taken; its result."""
    last = None
    for candidate in candidates(port):
        try:
            return bind(candidate)
        except OSError as error:
            if not _taken(error):
                raise
            last = error
    raise last


async def bind_first_async(port, bind):
    """bind_first for a coroutine function."""
    last = None
    for candidate in candidates(port):
        try:
            return await bind(candidate)
        except OSError as error:
            if not _taken(error):
                raise
            last = error
    raise last
