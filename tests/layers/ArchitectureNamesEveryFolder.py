#!/usr/bin/python3
"""Fails when docs/ARCHITECTURE.md, the map of the tree, leaves out a folder
that scripts/layer-order.txt orders: a folder added to the order must be
described where a newcomer looks for it."""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def ordered_folders(order_text):
    """Every folder and ordered sub-folder the table names, as "name/"."""
    folders = []
    for line in order_text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        head, _, names = line.partition(":")
        if head.endswith("/"):
            folders += [head + name + "/" for name in names.split()]
        else:
            folders += [name + "/" for name in names.split()]
    return folders


def main():
    with open(os.path.join(TOP, "scripts", "layer-order.txt")) as f:
        folders = ordered_folders(f.read())
    path = os.path.join(TOP, "docs", "ARCHITECTURE.md")
    try:
        with open(path) as f:
            text = f.read()
    except OSError as error:
        print("cannot read %s: %s" % (path, error.strerror))
        return 1
    # A folder counts as named when it appears in backquotes, whole ("`delivery/state/`")
    # or, for an ordered sub-folder, by its own name within its folder's row ("`state/`").
    named = set(re.findall(r"`([\w./-]+/)`", text))
    missing = [folder for folder in folders
               if folder not in named and folder.split("/")[-2] + "/" not in named]
    for folder in missing:
        print("docs/ARCHITECTURE.md does not name %s" % folder)
    if not folders:
        print("scripts/layer-order.txt names no folder")
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
