#!/usr/bin/python3
"""Fails when docs/ARCHITECTURE.md, the map of the tree, leaves out a folder
that scripts/layer-order.txt orders: a folder added to the order must have
its row, with its job, where a newcomer looks for it."""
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
    # A folder counts as described when a table row starts with it and gives
    # its job ("| `delivery/` | its job | may use |"); an ordered sub-folder
    # when its own name ("`state/`") appears in its folder's row.
    rows = {}
    for line in text.splitlines():
        row = re.match(r"\|\s*`([\w./-]+/)`\s*\|\s*([^|]*\S[^|]*)\|", line)
        if row:
            rows[row.group(1)] = line
    missing = []
    for folder in folders:
        parts = folder.rstrip("/").split("/")
        if len(parts) == 1:
            described = folder in rows
        else:
            parent = "/".join(parts[:-1]) + "/"
            described = "`%s/`" % parts[-1] in rows.get(parent, "")
        if not described:
            missing.append(folder)
    for folder in missing:
        print("docs/ARCHITECTURE.md gives no row with the job of %s" % folder)
    if not folders:
        print("scripts/layer-order.txt names no folder")
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
