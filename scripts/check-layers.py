#!/usr/bin/python3
"""Fails when a source file includes a folder its target does not link, or a
test program links a library that none of its files include.

Reads the manifest the configure step writes (build/layer-manifest.json: each
target's folder, sources, compile definitions and links), then scans every
source and header for #include "folder/...". A folder belongs to the library
targets with sources in it (a folder of headers alone, to those of the
nearest folder above it that has some); an include of such a folder is allowed when the
including target links one of them directly (the pieces of one folder's
library count as one). A header belongs to the targets with sources in its
folder and passes when one of them may include what it includes. Includes
inside #ifdef VSM_CONTROL_BUILD and #ifndef VSM_CONTROL_BUILD count only for
the build they are compiled in.
The product's own files never include from tests/, bench/ or tools/, and its
targets never link theirs.

A target marked "both_builds" is compiled once for the library's build and the
control application's: none of its sources, nor any header they reach in the
tree, may mention VSM_CONTROL_BUILD (configure sorts them so; a file edited
since needs the configure step run again).

The targets of tests/, bench/ and tools/ (programs and helper libraries) are
held to the same: every file a target compiles, with the helper headers those
include (followed into tests/, bench/ and tools/), includes a folder of the
product only when the target links one of its libraries directly (a shared
library links directly the archives it takes in whole). Tests use the
stand-ins in tools/, benchmarks use both, and the stand-ins use neither
(HELPER_REACH), by include or by link; a helper header whose source a helper
library compiles is held to that library the same way. A test program is also
held to its links: every library of the product it links directly is included from
somewhere in it. A test of one of the library's folders links nothing above
that folder's libraries: a test that needs an upper layer belongs with that
layer's tests.

Every folder of the product has its place in scripts/layer-order.txt (the
order docs/ARCHITECTURE.md explains): an include or a link may only run down
that order, within one side or to the base, so no cycle can close. Where the table
orders a folder's sub-folders, the same holds between them, and every source
of that folder lies in one of them. And every target
links directly what its files include: a folder reached only through another
target's links is a dependency nobody declared.

Usage: check-layers.py MANIFEST   (exit 0: clean; 1: violations, listed)
       check-layers.py --reads-control-build ROOT SOURCE...
           prints the sources that can compile differently in the two builds
           (configure compiles the others once)
"""

import json
import os
import re
import sys

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY",
                 "INTERFACE_LIBRARY"}
CONTROL_DEFINE = "VSM_CONTROL_BUILD"
# Quoted or bracketed: the tree's root is on every target's include path, so
# <folder/File.h> reaches the same header as "folder/File.h".
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
CONDITION = re.compile(r"^\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b\s*(.*)$")
OUT_OF_SCOPE = {"tests", "bench", "tools"}
# What each of those folders may use of the others: benchmarks use the tests'
# helpers and the stand-ins, tests drive the stand-ins, and a stand-in stays a
# program of its own that needs neither.
HELPER_REACH = {"tests": {"tests", "tools"}, "bench": {"bench", "tests", "tools"},
                "tools": {"tools"}}
TESTS = "tests"
# Test programs and the plug-ins they load.
PROGRAM_TYPES = {"EXECUTABLE", "MODULE_LIBRARY", "SHARED_LIBRARY"}
# The shared library whose folders' tests stack as the folders do.
LIBRARY = "VesmarAPI"
# How a shared library takes archives in whole.
WHOLE_ARCHIVE = "$<LINK_LIBRARY:WHOLE_ARCHIVE,"
TARGET_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.+-]*(?:::[A-Za-z0-9_.+-]+)?")


def link_names(entry):
    """The target names in a link item, generator expressions taken apart."""
    text = re.sub(r"\$<[A-Z_]+:", ",", entry).replace(">", ",")
    return [name for name in re.split(r"[,;\s]+", text) if TARGET_NAME.fullmatch(name or "")]


def named_from_root(root, path, include):
    """The include as the tree's root names it: found beside the including
    file first, as the compiler looks, with every ".." taken out, so no
    spelling of a path hides the folder it reaches."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), include))
    if os.path.isfile(beside):
        return os.path.relpath(beside, root)
    return os.path.normpath(include)


def includes(path, control_build, root):
    """The includes of a file that the given build compiles, named from the
    root."""
    found = []
    # One entry per open conditional: [whether its branch is compiled, whether
    # it tests the control build].
    stack = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            condition = CONDITION.match(line)
            if not condition:
                match = INCLUDE.match(line)
                if match and all(active for active, _ in stack):
                    found.append(named_from_root(root, path, match.group(1)))
                continue
            kind, rest = condition.group(1), condition.group(2).strip()
            if kind in ("ifdef", "ifndef", "if"):
                wants_control = {("ifdef", CONTROL_DEFINE): True,
                                 ("ifndef", CONTROL_DEFINE): False,
                                 ("if", f"defined({CONTROL_DEFINE})"): True,
                                 ("if", f"!defined({CONTROL_DEFINE})"): False}.get((kind, rest))
                if wants_control is None:
                    stack.append([True, False])
                else:
                    stack.append([control_build == wants_control, True])
            elif kind == "else" and stack and stack[-1][1]:
                stack[-1][0] = not stack[-1][0]
            elif kind == "elif" and stack:
                stack[-1] = [True, False]
            elif kind == "endif" and stack:
                stack.pop()
    return found


def scan_for_control_build(root, path, scans):
    """Whether path mentions VSM_CONTROL_BUILD, and the in-tree files it
    includes (root-relative). A header missing from the tree but configured
    from HEADER.in is read there, as configure reads it. Kept in scans."""
    if path in scans:
        return scans[path]
    full = os.path.join(root, path)
    if not os.path.isfile(full) and os.path.isfile(full + ".in"):
        full += ".in"
    with open(full, encoding="utf-8", errors="replace") as source:
        text = source.read()
    included = []
    for line in text.splitlines():
        match = INCLUDE.match(line)
        if not match:
            continue
        for candidate in (os.path.join(os.path.dirname(path), match.group(1)), match.group(1)):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(root, candidate)) or os.path.isfile(
                    os.path.join(root, candidate + ".in")):
                included.append(candidate)
                break
    scans[path] = (CONTROL_DEFINE in text, included)
    return scans[path]


def reads_control_build(root, path, scans):
    """The first file of path's in-tree include closure, path itself first,
    that mentions VSM_CONTROL_BUILD, or None. Only such a source can compile
    differently in the two builds."""
    pending, seen = [path], {path}
    while pending:
        current = pending.pop()
        mentions, included = scan_for_control_build(root, current, scans)
        if mentions:
            return current
        for header in reversed(included):
            if header not in seen:
                seen.add(header)
                pending.append(header)
    return None


def check_both_builds(root, targets):
    """Sources compiled once for both builds that could tell them apart."""
    problems, scans = [], {}
    for name, target in sorted(targets.items()):
        if not target.get("both_builds"):
            continue
        for source in target["sources"]:
            found = reads_control_build(root, source, scans)
            if found:
                problems.append(f"{source}: compiled once in {name} for both builds, but "
                                f"{found} reads {CONTROL_DEFINE} (run the configure step again)")
    return problems


ORDER_FILE = os.path.join("scripts", "layer-order.txt")
HEADERS = (".h", ".hpp", ".h.in")


def read_order(root):
    """Top folder -> (rank, side) from the order table, lowest rank first; a
    folder whose sub-folders are ordered ("folder/: sub ...") also maps
    "folder/sub" -> (rank, folder)."""
    order = {}
    with open(os.path.join(root, ORDER_FILE), encoding="utf-8") as table:
        rank = 0
        for line in table:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            side, _, folders = line.partition(":")
            side = side.strip()
            rank += 1
            for folder in folders.split():
                if side.endswith("/"):
                    order[side + folder] = (rank, side[:-1])
                else:
                    order[folder] = (rank, side)
    return order


def top_folder(folder):
    return folder.split("/")[0]


def ordered_sub_folder(order, folder):
    """For a folder inside a top folder whose sub-folders the table orders:
    "top/sub", the sub-folder it lies in, or "top/" when it is the top folder
    itself. None when the top folder's sub-folders are not ordered."""
    top, _, rest = folder.partition("/")
    if not any(side == top for key, (_, side) in order.items() if "/" in key):
        return None
    return f"{top}/{rest.split('/')[0]}" if rest else top + "/"


def order_problem(order, source_folder, target_folder):
    """Why an include or link from one folder to another runs against the
    order, or None when it runs down it."""
    here, there = top_folder(source_folder), top_folder(target_folder)
    if here == there:
        # Within a folder whose sub-folders are ordered, the same rules hold
        # between them.
        here, there = (ordered_sub_folder(order, source_folder),
                       ordered_sub_folder(order, target_folder))
        if here == there or here not in order or there not in order:
            return None
        here_rank, there_rank = order[here][0], order[there][0]
    else:
        if here not in order or there not in order:
            return None
        (here_rank, here_side), (there_rank, there_side) = order[here], order[there]
        if there_side not in ("base", here_side) and here_side != "top":
            return f"crosses from the {here_side} side to the {there_side} side"
    if there_rank == here_rank:
        return f"reaches {there}/, on the same rank as {here}/"
    if there_rank > here_rank:
        return f"runs up from {here}/ to {there}/"
    return None


def in_scope(folder):
    """The product's folders; tests, benchmarks and tools keep helpers of their
    own, held to the product's libraries by check_helpers."""
    return folder.split("/")[0] not in OUT_OF_SCOPE


def check(manifest):
    root = manifest["root"]
    aliases = manifest.get("aliases", {})
    targets = manifest["targets"]

    def resolve(name):
        return aliases.get(name, name)

    # Folder -> the library targets with sources in it.
    owners = {}
    for name, target in targets.items():
        if target["type"] not in LIBRARY_TYPES:
            continue
        for source in target["sources"]:
            owners.setdefault(os.path.dirname(source), set()).add(name)

    owners = with_header_folders(root, owners)
    closures = {}

    def closure(name):
        """The target and every target it links, directly or not."""
        if name in closures:
            return closures[name]
        seen, todo = set(), [name]
        while todo:
            current = todo.pop()
            if current in seen or current not in targets:
                continue
            seen.add(current)
            for entry in targets[current]["links"]:
                todo.extend(resolve(linked) for linked in link_names(entry))
        closures[name] = seen
        return seen

    def is_control(name):
        return any(CONTROL_DEFINE in define for linked in closure(name)
                   for define in targets[linked]["defines"])

    def named(name):
        """The target and what it names in its own links."""
        return {name} | {resolve(linked) for entry in targets[name]["links"]
                         for linked in link_names(entry)}

    def folder_closure(name):
        """The target and the targets of its own folder it reaches by links: a
        folder built once for both builds, or as an archive around a shared
        object library, is one piece of code however CMake splits it."""
        seen, todo = set(), [name]
        while todo:
            current = todo.pop()
            if current in seen or current not in targets:
                continue
            seen.add(current)
            todo.extend(linked for linked in named(current) if linked in targets and
                        targets[linked]["folder"] == targets[name]["folder"])
        return seen

    def direct(name):
        """What the target links itself, its folder's pieces counted as one,
        and the archives a shared library it links takes in whole: they are
        that library's own code."""
        linked = set().union(*(named(piece) for piece in folder_closure(name)))
        linked |= {archive for target in linked if target in targets
                   for entry in targets[target]["links"] if WHOLE_ARCHIVE in entry
                   for archive in map(resolve, link_names(entry))}
        return set().union(*(folder_closure(target) if target in targets else {target}
                             for target in linked))

    def allowed(name, included_folder, own_folder):
        if included_folder == own_folder or included_folder not in owners:
            return True
        return bool(owners[included_folder] & direct(name))

    def violations_of(path, names):
        """Includes of path that none of the targets compiling them may make."""
        folder = os.path.dirname(path)
        full = os.path.join(root, path)
        if not os.path.isfile(full):
            return []
        verdicts = {}  # include -> [some target may make it, the targets that may not]
        problems = []
        for name in names:
            for include in includes(full, is_control(name), root):
                if not in_scope(os.path.dirname(include)):
                    report = f"{path}: includes {include}, which the product may not reach"
                    if report not in problems:
                        problems.append(report)
                    continue
                against = order_problem(order, folder, os.path.dirname(include))
                if against:
                    report = f"{path}: includes {include}, which {against}"
                    if report not in problems:
                        problems.append(report)
                    continue
                verdict = verdicts.setdefault(include, [False, set()])
                if allowed(name, os.path.dirname(include), folder):
                    verdict[0] = True
                else:
                    verdict[1].add(name)
        return problems + [
            f"{path}: includes {include}, but {', '.join(sorted(refusing))} "
            f"link{'s' if len(refusing) == 1 else ''} nothing in {os.path.dirname(include)}/"
            for include, (passed, refusing) in sorted(verdicts.items()) if not passed]

    problems = []
    try:
        order = read_order(root)
    except OSError as error:
        return [f"{ORDER_FILE}: cannot be read ({error.strerror})"]
    for folder in sorted({top_folder(folder) for folder in owners if in_scope(folder)}):
        if folder not in order:
            problems.append(f"{folder}/ holds a library but has no place in {ORDER_FILE}")
    # In a folder whose sub-folders are ordered, every source lies in one of them.
    for folder in sorted({ordered_sub_folder(order, folder) for folder in owners
                          if in_scope(folder)} - {None}):
        if folder.endswith("/"):
            problems.append(f"{folder} holds sources outside the sub-folders {ORDER_FILE} "
                            "orders in it")
        elif folder not in order:
            problems.append(f"{folder}/ holds a library but has no place in {ORDER_FILE}")
    checked = set()
    for name, target in sorted(targets.items()):
        if not in_scope(target["folder"]):
            continue
        for linked in sorted(direct(name) - {name}):
            if linked not in targets:
                continue
            if not in_scope(targets[linked]["folder"]):
                problems.append(f"{name} links {linked}, which the product may not reach")
                continue
            against = order_problem(order, target["folder"], targets[linked]["folder"])
            if against:
                problems.append(f"{name} links {linked}, which {against}")
        for source in target["sources"]:
            if source.endswith((".c", ".cc", ".cpp")):
                problems += violations_of(source, [name])
            checked.add(source)
    # Headers: against the targets of their folder, any one of which may pass them
    # (a folder of headers alone has those of the folder above it).
    for folder, names in sorted(owners.items()):
        if not in_scope(folder):
            continue
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        for file in sorted(os.listdir(directory)):
            path = os.path.join(folder, file) if folder else file
            # A template configure fills in is a header of its folder too.
            if file.endswith(HEADERS) and path not in checked:
                problems += violations_of(path, sorted(names))
    problems += link_cycles({
        (target["folder"], targets[linked]["folder"])
        for name, target in targets.items() if in_scope(target["folder"])
        for linked in direct(name) if linked in targets and in_scope(targets[linked]["folder"])})
    problems += check_helpers(root, targets, owners, closure, direct, is_control, resolve)
    problems += check_both_builds(root, targets)
    return problems


def with_header_folders(root, owners):
    """owners, with each folder of headers alone under a library's folder
    given the libraries of the nearest folder above it that has some, else of
    its top folder: its headers are that code's, reached only by linking it."""
    extended = dict(owners)
    for top in sorted({top_folder(folder) for folder in owners if in_scope(folder) and folder}):
        for directory, _, files in sorted(os.walk(os.path.join(root, top))):
            folder = os.path.relpath(directory, root)
            if folder in owners or not any(file.endswith(HEADERS) for file in files):
                continue
            above = folder
            while "/" in above and above not in owners:
                above = os.path.dirname(above)
            extended[folder] = owners.get(above) or set().union(
                *(names for owned, names in owners.items() if top_folder(owned) == top))
    return extended


def link_cycles(edges):
    """The groups of folders whose links close a cycle. The order table ranks
    top folders only: between a folder and its sub-folders the links alone
    say which is below."""
    reach = {}
    for here, there in edges:
        # Between top folders the order judges each link already.
        if here != there and top_folder(here) == top_folder(there):
            reach.setdefault(here, set()).add(there)
    def reached(start):
        seen, todo = set(), [start]
        while todo:
            for following in reach.get(todo.pop(), ()):
                if following not in seen:
                    seen.add(following)
                    todo.append(following)
        return seen
    reached_from = {folder: reached(folder) for folder in reach}
    problems, grouped = [], set()
    for folder in sorted(reached_from):
        if folder in grouped or folder not in reached_from[folder]:
            continue
        group = sorted(other for other in reached_from[folder]
                       if folder in reached_from.get(other, ()))
        grouped.update(group)
        names = [f"{member}/" for member in group]
        problems.append(f"the links of {', '.join(names[:-1])} and {names[-1]} close a cycle")
    return problems


def is_test(folder):
    return folder == TESTS or folder.startswith(TESTS + "/")


def reached_includes(root, path, control_build):
    """The includes of a file and of the helper headers (tests/, bench/,
    tools/) it includes, each with the file that includes it and the first
    helper header it came through (None: the file itself)."""
    found, seen, todo = [], {path}, [(path, None)]
    while todo:
        current, through = todo.pop()
        for include in includes(os.path.join(root, current), control_build, root):
            found.append((include, current, through))
            if not in_scope(os.path.dirname(include)) and include not in seen and \
                    os.path.isfile(os.path.join(root, include)):
                seen.add(include)
                todo.append((include, through or include))
    return found


def check_helpers(root, targets, owners, closure, direct, is_control, resolve):
    """The targets of tests/, bench/ and tools/: every include of their files,
    and of the helper headers those include, reaches a library the target
    links directly; no helper folder uses one HELPER_REACH keeps from it, by
    include or link.
    Test programs also link no library of the product that nothing includes
    and, on the library's side, nothing above the folder under test."""
    product_folders = {}  # product library -> the folders of its sources
    for folder, names in owners.items():
        if in_scope(folder):
            for name in names:
                product_folders.setdefault(name, set()).add(folder)
    library_side = closure(LIBRARY) if LIBRARY in targets else set()
    # The helper libraries compiling each helper source, by its path without
    # the extension: the header beside a source belongs to them.
    helper_owners = {}
    for other, entry in targets.items():
        if top_folder(entry["folder"]) in HELPER_REACH and entry["type"] in LIBRARY_TYPES:
            for source in entry["sources"]:
                if source.endswith((".c", ".cc", ".cpp")):
                    helper_owners.setdefault(os.path.splitext(source)[0], set()).add(other)
    problems = []
    for name, target in sorted(targets.items()):
        top = top_folder(target["folder"])
        if top not in HELPER_REACH or target["type"] == "INTERFACE_LIBRARY":
            continue
        direct_links = direct(name)
        for other in sorted(direct_links - {name}):
            there = top_folder(targets[other]["folder"]) if other in targets else None
            if there in HELPER_REACH and there not in HELPER_REACH[top]:
                problems.append(f"{name} links {other}: {top}/ may not use {there}/")
        control = is_control(name)
        # Helper sources the target compiles itself need no link.
        own_stems = {os.path.splitext(source)[0] for source in target["sources"]}
        reached_folders = set()
        for source in target["sources"]:
            if not source.endswith((".c", ".cc", ".cpp")):
                continue
            refused = {}
            for include, includer, through in reached_includes(root, source, control):
                folder = os.path.dirname(include)
                reached_folders.add(folder)
                here = top_folder(os.path.dirname(includer))
                there = top_folder(folder)
                if there in HELPER_REACH and there not in HELPER_REACH.get(here, HELPER_REACH[top]):
                    report = f"{includer}: includes {include}: {here}/ may not use {there}/"
                    if report not in problems:
                        problems.append(report)
                    continue
                if not in_scope(folder):
                    # A helper header whose source a helper library compiles
                    # is that library's; one without a source needs no link.
                    stem = os.path.splitext(include)[0]
                    helpers = helper_owners.get(stem, set())
                    if helpers and stem not in own_stems and not helpers & direct_links:
                        refused.setdefault(include, through)
                    continue
                if folder not in owners or owners[folder] & direct_links:
                    continue
                refused.setdefault(include, through)
            for include, through in sorted(refused.items()):
                folder = os.path.dirname(include)
                via = f" (through {through})" if through else ""
                # Reached through another target's links: a dependency
                # nobody declared, which goes when that target drops it.
                only = " directly" if (owners.get(folder, set()) | helper_owners.get(
                    os.path.splitext(include)[0], set())) & closure(name) else ""
                problems.append(f"{source}: includes {include}{via}, but {name} links nothing "
                                f"in {folder}/{only}")
        if not is_test(target["folder"]) or target["type"] not in PROGRAM_TYPES:
            continue
        # tests/F tests the libraries of F and of its subfolders that it links,
        # with the archives that take their objects from a library compiled once.
        tested = target["folder"][len(TESTS) + 1:]
        under_test = {lib for lib in closure(name) if lib in targets and any(
            folder == tested or folder.startswith(tested + "/")
            for folder in product_folders.get(lib, {targets[lib]["folder"]}))
            and targets[lib]["type"] in LIBRARY_TYPES and in_scope(targets[lib]["folder"])}
        layered = bool(under_test) and under_test <= library_side
        below = set().union(*(closure(lib) for lib in under_test))
        for entry in target["links"]:
            for linked in map(resolve, link_names(entry)):
                if linked not in product_folders:
                    continue
                if not product_folders[linked] & reached_folders:
                    problems.append(f"{name} links {linked}, but none of its files include "
                                    f"{', '.join(sorted(f + '/' for f in product_folders[linked]))}")
                elif layered and linked not in below:
                    problems.append(f"{name} links {linked}, above the {tested}/ it tests: such "
                                    f"a test belongs with the tests of {linked}")
    return problems


def main(argv):
    if len(argv) >= 3 and argv[1] == "--reads-control-build":
        # A relative source is found from the working directory, which the
        # system gives with links resolved: the root is resolved alike, or a
        # tree reached through a link would put the source outside it.
        root, scans = os.path.realpath(argv[2]), {}
        for source in argv[3:]:
            if reads_control_build(root, os.path.relpath(os.path.realpath(source), root), scans):
                print(source)
        return 0
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as file:
        manifest = json.load(file)
    problems = check(manifest)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s), link(s) or shared source(s) break the layers")
        return 1
    print(f"every include reaches a folder its target links ({len(manifest['targets'])} targets)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
