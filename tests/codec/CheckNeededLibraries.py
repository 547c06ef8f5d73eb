#!/usr/bin/env python3
"""CheckNeededLibraries.py FILE ALLOWED...: fails, naming each one, when the
shared objects FILE needs at load time include one matched by none of the
ALLOWED patterns (regular expressions over whole names). Every library a
program or module needs is loaded and relocated at each start, whether or not
anything of it is called."""
import re
import subprocess
import sys


def needed_libraries(path):
    dynamic = subprocess.run(['readelf', '-d', '-W', path], check=True, capture_output=True,
                             text=True).stdout
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', dynamic)


def main():
    if len(sys.argv) < 3:
        print('usage: CheckNeededLibraries.py FILE ALLOWED...', file=sys.stderr)
        return 2
    path, allowed = sys.argv[1], [re.compile(pattern) for pattern in sys.argv[2:]]
    needed = needed_libraries(path)
    if not needed:
        print(f'{path}: no needed libraries found (not a dynamic ELF file?)', file=sys.stderr)
        return 1
    extra = [name for name in needed if not any(p.fullmatch(name) for p in allowed)]
    for name in extra:
        print(f'{path} needs {name}, which it should not load', file=sys.stderr)
    return 1 if extra else 0


if __name__ == '__main__':
    sys.exit(main())
