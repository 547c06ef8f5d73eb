#!/usr/bin/python3
"""The include-layer check on small fixture trees: a clean tree passes; an
include of a folder the target does not link directly (in the product, its
tests, benchmarks and stand-ins), an include or link against the layer order,
and a stand-in that uses the tests or benchmarks, fail and are named."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")


def load_script():
    spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


check_layers = load_script()


ORDER = """# lowest first
base: low
base: mid
base: high peer
base: dual
library: libside
control: ctlside
control: split
top: apps
split/: bottom
split/: top
"""


class FixtureTree:
    """low/ below mid/ below high/, each a static library linking the one below;
    peer/ on high/'s rank; dual/ built twice, its control build with
    VSM_CONTROL_BUILD; libside/ and ctlside/ on the two sides above them;
    split/, whose sub-folders are ordered, top/ above bottom/; the shared
    library VesmarAPI over high/; test_mid, the test program of mid/. The
    order table says so."""

    def __init__(self, root):
        self.root = root
        self.targets = {
            "lib_low": self.target("low", ["low/Low.cpp"], []),
            "lib_mid": self.target("mid", ["mid/Mid.cpp"], ["lib_low"]),
            "lib_high": self.target("high", ["high/High.cpp"],
                                    ["$<LINK_ONLY:lib_mid_alias>", "lib_low", "Threads::Threads"]),
            "lib_peer": self.target("peer", ["peer/Peer.cpp"], ["lib_mid"]),
            "lib_libside": self.target("libside", ["libside/L.cpp"], ["lib_low"]),
            "lib_ctlside": self.target("ctlside", ["ctlside/C.cpp"], ["lib_low"]),
            "lib_dual_api": self.target("dual", ["dual/Dual.cpp"], ["lib_low", "lib_high"]),
            "lib_dual_control": self.target("dual", ["dual/Dual.cpp"], ["lib_low"],
                                            ["VSM_CONTROL_BUILD"]),
            "lib_split_bottom": self.target("split/bottom", ["split/bottom/B.cpp"], ["lib_low"]),
            "lib_split_top": self.target("split/top", ["split/top/T.cpp"], ["lib_split_bottom"]),
            "VesmarAPI": {"type": "SHARED_LIBRARY", "folder": "apps", "sources": [],
                          "links": ["lib_high"], "defines": []},
            "test_mid": {"type": "EXECUTABLE", "folder": "tests/mid",
                         "sources": ["tests/mid/MidTest.cpp"], "links": ["lib_mid", "lib_low"],
                         "defines": []},
        }
        self.write("low/Low.h", "#pragma once\n#include <cstdint>\n")
        self.write("low/Low.cpp", '#include "low/Low.h"\n')
        self.write("mid/Mid.h", '#pragma once\n#include "low/Low.h"\n')
        self.write("mid/Mid.cpp", '#include "mid/Mid.h"\n')
        self.write("high/High.cpp", '#include "mid/Mid.h"\n#include "low/Low.h"\n')
        self.write("dual/Dual.cpp", '#include "low/Low.h"\n'
                   "#ifndef VSM_CONTROL_BUILD\n"
                   '#include "high/High.h"\n'
                   "#else\n"
                   '#include "low/Low.h"\n'
                   "#endif\n")
        self.write("high/High.h", "#pragma once\n")
        self.write("peer/Peer.cpp", '#include "mid/Mid.h"\n')
        self.write("libside/L.h", "#pragma once\n")
        self.write("libside/L.cpp", '#include "libside/L.h"\n#include "low/Low.h"\n')
        self.write("ctlside/C.cpp", '#include "low/Low.h"\n')
        self.write("split/bottom/B.h", '#pragma once\n#include "low/Low.h"\n')
        self.write("split/bottom/B.cpp", '#include "split/bottom/B.h"\n')
        self.write("split/top/T.h", "#pragma once\n")
        self.write("split/top/T.cpp", '#include "split/top/T.h"\n#include "split/bottom/B.h"\n')
        self.write("scripts/layer-order.txt", ORDER)
        self.write("tests/mid/MidTest.cpp", '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n')
        self.write("tests/mid/Helper.h", '#pragma once\n#include "low/Low.h"\n')
        self.write("tests/high/Fixture.h", '#pragma once\n#include "high/High.h"\n')

    def add_helpers(self):
        """bench_mid, a benchmark of mid/ using a test header, a stand-in's
        header and bench_support, the benchmarks' helper library; host, a
        stand-in that reaches high/ through the shared library taking it in
        whole, and uses tool_script, the stand-ins' helper library, which
        test_mid uses too."""
        self.targets["VesmarAPI"]["links"] = ["$<LINK_LIBRARY:WHOLE_ARCHIVE,lib_high>"]
        self.targets.update({
            "tool_script": self.target("tools/script", ["tools/script/Script.cpp"], []),
            "host": self.program("tools/host", ["tools/host/Host.cpp"],
                                 ["VesmarAPI", "tool_script"]),
            "bench_support": self.target("bench", ["bench/support/Support.cpp"], ["lib_low"]),
            "bench_mid": self.program("bench/mid", ["bench/mid/MidBench.cpp"],
                                      ["lib_mid", "lib_low", "bench_support"]),
        })
        self.targets["test_mid"]["links"].append("tool_script")
        self.write("tools/script/Script.h", "#pragma once\n")
        self.write("tools/script/Script.cpp", '#include "tools/script/Script.h"\n')
        self.write("tools/host/Host.h", "#pragma once\n")
        self.write("tools/host/Host.cpp", '#include "tools/host/Host.h"\n#include "high/High.h"\n'
                   '#include "tools/script/Script.h"\n')
        self.write("bench/support/Support.h", "#pragma once\n")
        self.write("bench/support/Recorder.h", "#pragma once\n")
        self.write("bench/support/Support.cpp", '#include "bench/support/Support.h"\n'
                   '#include "low/Low.h"\n')
        self.write("bench/mid/MidBench.cpp", '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n'
                   '#include "tools/host/Host.h"\n#include "bench/support/Recorder.h"\n')
        self.write("tests/mid/MidTest.cpp", '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n'
                   '#include "tools/script/Script.h"\n')

    @staticmethod
    def program(folder, sources, links):
        return {"type": "EXECUTABLE", "folder": folder, "sources": sources, "links": links,
                "defines": []}

    @staticmethod
    def target(folder, sources, links, defines=()):
        return {"type": "STATIC_LIBRARY", "folder": folder, "sources": sources,
                "links": links, "defines": list(defines)}

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)

    def manifest(self):
        return {"root": self.root, "targets": self.targets,
                "aliases": {"lib_mid_alias": "lib_mid"}}


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.tree = FixtureTree(self.directory.name)

    def tearDown(self):
        self.directory.cleanup()

    def run_script(self):
        path = os.path.join(self.directory.name, "manifest.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(self.tree.manifest(), file)
        return subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True,
                              check=False)

    def test_clean_tree_passes_through_aliases_and_link_only(self):
        self.assertEqual(check_layers.check(self.tree.manifest()), [])
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_planted_includes_fail_and_are_named(self):
        cases = [
            # (file, text, the file and the folder the report must name)
            ("low/Low.cpp", '#include "low/Low.h"\n#include "mid/Mid.h"\n', "low/Low.cpp", "mid/"),
            # Two levels up: linking is followed downwards only.
            ("low/Low.h", '#pragma once\n#include "high/High.h"\n', "low/Low.h", "high/"),
            # The control build does not link high/: outside the guard the include counts.
            ("dual/Dual.cpp", '#include "high/High.h"\n', "lib_dual_control", "high/"),
            # An unrelated conditional hides nothing.
            ("mid/Mid.cpp", '#ifdef SOMETHING\n#include "high/High.h"\n#endif\n', "mid/Mid.cpp",
             "high/"),
        ]
        for path, text, named, folder in cases:
            with self.subTest(path=path, text=text):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                self.tree.write(path, text)
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(named, problems[0])
                self.assertIn(folder, problems[0])
                result = self.run_script()
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.stdout)

    def test_an_include_spelled_another_way_is_still_judged(self):
        cases = [
            # (file, text, what the report must say)
            ("low/Low.cpp", "#include <mid/Mid.h>\n", "low/Low.cpp: includes mid/Mid.h, which runs up"),
            ("low/Low.cpp", '#include "../mid/Mid.h"\n',
             "low/Low.cpp: includes mid/Mid.h, which runs up"),
            ("low/Low.cpp", '#include "low/../high/High.h"\n',
             "low/Low.cpp: includes high/High.h, which runs up"),
            # A header configure generates carries its template's includes.
            ("low/Gen.h.in", '#pragma once\n#include "high/High.h"\n',
             "low/Gen.h.in: includes high/High.h, which runs up"),
            # A folder of headers alone is still in its top folder's layer...
            ("low/Low.cpp", '#include "high/only/Only.h"\n',
             "low/Low.cpp: includes high/only/Only.h, which runs up from low/ to high/"),
            # ...and its own includes are judged by that layer.
            ("high/only/Only.h", '#pragma once\n#include "libside/L.h"\n',
             "high/only/Only.h: includes libside/L.h, which crosses from the base side"),
            # The product never reaches into its tests' helpers.
            ("mid/Mid.cpp", '#include "tests/high/Fixture.h"\n',
             "mid/Mid.cpp: includes tests/high/Fixture.h, which the product may not reach"),
        ]
        for path, text, report in cases:
            with self.subTest(path=path, text=text):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                self.tree.write("high/only/Only.h", "#pragma once\n")
                self.tree.write(path, text)
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(report, problems[0])

    def test_includes_and_links_against_the_order_fail_and_are_named(self):
        cases = [
            # (files planted, links added {target: [links]}, what each report must say)
            # A cycle declared in both includes and links: both edges run up.
            ({"low/Low.cpp": '#include "mid/Mid.h"\n'}, {"lib_low": ["lib_mid"]},
             ["low/Low.cpp: includes mid/Mid.h, which runs up from low/ to mid/",
              "lib_low links lib_mid, which runs up from low/ to mid/"]),
            # A link up with no include behind it.
            ({}, {"lib_mid": ["lib_high"]}, ["lib_mid links lib_high, which runs up"]),
            # One rank, two folders.
            ({"peer/Peer.cpp": '#include "high/High.h"\n'}, {"lib_peer": ["lib_high"]},
             ["peer/Peer.cpp: includes high/High.h, which reaches high/, on the same rank",
              "lib_peer links lib_high, which reaches high/, on the same rank"]),
            # Between the two sides, though the control side's rank is higher.
            ({"ctlside/C.cpp": '#include "libside/L.h"\n'}, {"lib_ctlside": ["lib_libside"]},
             ["ctlside/C.cpp: includes libside/L.h, which crosses from the control side to "
              "the library side", "lib_ctlside links lib_libside, which crosses"]),
            # Reached only through what another target links.
            ({"high/High.cpp": '#include "mid/Mid.h"\n#include "low/Low.h"\n'},
             {"lib_high": None},
             ["high/High.cpp: includes low/Low.h, but lib_high links nothing in low/"]),
        ]
        for files, links, reports in cases:
            with self.subTest(files=files, links=links):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                for path, text in files.items():
                    self.tree.write(path, text)
                for name, added in links.items():
                    if added is None:
                        self.tree.targets[name]["links"] = ["$<LINK_ONLY:lib_mid_alias>"]
                    else:
                        self.tree.targets[name]["links"] += added
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), len(reports), problems)
                for report in reports:
                    self.assertTrue(any(report in problem for problem in problems),
                                    (report, problems))
                self.assertEqual(self.run_script().returncode, 1)

    def test_sub_folders_of_an_ordered_folder_keep_their_order(self):
        cases = [
            # (files planted, targets added or links added, what each report must say)
            # Up from one sub-folder to a higher one, by include and by link.
            ({"split/bottom/B.cpp": '#include "split/top/T.h"\n'},
             {"lib_split_bottom": ["lib_split_top"]},
             ["split/bottom/B.cpp: includes split/top/T.h, which runs up from split/bottom/ "
              "to split/top/", "lib_split_bottom links lib_split_top, which runs up from "
              "split/bottom/ to split/top/",
              # The top sub-folder links the bottom one, so the upward link
              # closes a cycle too.
              "the links of split/bottom/ and split/top/ close a cycle"]),
            # A header alone is held to it too.
            ({"split/bottom/B.h": '#pragma once\n#include "split/top/T.h"\n'}, {},
             ["split/bottom/B.h: includes split/top/T.h, which runs up"]),
            # A sub-folder the table does not name, and a source beside the
            # sub-folders.
            ({"split/stray/S.cpp": '#include "split/bottom/B.h"\n'},
             {"lib_split_stray": ("split/stray", ["lib_split_bottom"])},
             ["split/stray/ holds a library but has no place in scripts/layer-order.txt"]),
            ({"split/Loose.cpp": '#include "split/bottom/B.h"\n'},
             {"lib_split_loose": ("split", ["lib_split_bottom"])},
             ["split/ holds sources outside the sub-folders scripts/layer-order.txt orders"]),
        ]
        for files, targets, reports in cases:
            with self.subTest(files=files):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                for path, text in files.items():
                    self.tree.write(path, text)
                for name, added in targets.items():
                    if isinstance(added, tuple):
                        folder, links = added
                        self.tree.targets[name] = self.tree.target(
                            folder, [f"{folder}/{os.path.basename(next(iter(files)))}"], links)
                    else:
                        self.tree.targets[name]["links"] += added
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), len(reports), problems)
                for report in reports:
                    self.assertTrue(any(report in problem for problem in problems),
                                    (report, problems))
                self.assertEqual(self.run_script().returncode, 1)

    def test_a_cycle_of_links_between_a_folder_and_its_subfolder_fails(self):
        # One top folder has one rank, so only the links can tell the order.
        self.tree.targets["lib_high_sub"] = self.tree.target("high/sub", ["high/sub/S.cpp"],
                                                             ["lib_high"])
        self.tree.write("high/sub/S.h", "#pragma once\n")
        self.tree.write("high/sub/S.cpp", '#include "high/High.h"\n')
        self.assertEqual(check_layers.check(self.tree.manifest()), [])
        self.tree.targets["lib_high"]["links"].append("lib_high_sub")
        self.tree.write("high/High.cpp", '#include "mid/Mid.h"\n#include "low/Low.h"\n'
                        '#include "high/sub/S.h"\n')
        self.assertEqual(check_layers.check(self.tree.manifest()),
                         ["the links of high/ and high/sub/ close a cycle"])

    def test_a_folder_without_a_place_in_the_order_fails(self):
        self.tree.targets["lib_stray"] = self.tree.target("stray", ["stray/S.cpp"], ["lib_low"])
        self.tree.write("stray/S.cpp", '#include "low/Low.h"\n')
        self.assertEqual(check_layers.check(self.tree.manifest()),
                         ["stray/ holds a library but has no place in scripts/layer-order.txt"])
        os.remove(os.path.join(self.tree.root, "scripts", "layer-order.txt"))
        self.assertIn("scripts/layer-order.txt: cannot be read",
                      check_layers.check(self.tree.manifest())[0])

    def test_control_guard_keeps_the_include_out_of_the_control_build(self):
        self.tree.write("dual/Dual.cpp", "#ifdef VSM_CONTROL_BUILD\n#else\n"
                        '#include "high/High.h"\n#endif\n')
        self.assertEqual(check_layers.check(self.tree.manifest()), [])
        self.tree.write("dual/Dual.cpp", '#ifdef VSM_CONTROL_BUILD\n#include "high/High.h"\n#endif\n')
        problems = check_layers.check(self.tree.manifest())
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("lib_dual_control", problems[0])

    def test_a_test_program_links_exactly_what_it_includes(self):
        fixture = '#include "mid/Mid.h"\n#include "tests/high/Fixture.h"\n'
        cases = [
            # (what the test includes, what it links, what the report must say)
            (fixture, ["lib_mid"],
             "tests/mid/MidTest.cpp: includes high/High.h (through tests/high/Fixture.h), "
             "but test_mid links nothing in high/"),
            ('#include "low/Low.h"\n', ["lib_mid", "lib_low"], "test_mid links lib_mid, but none "
             "of its files include mid/"),
            # Reached only through what lib_mid links, from a test header or
            # the test's own file.
            ('#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n', ["lib_mid"],
             "tests/mid/MidTest.cpp: includes low/Low.h (through tests/mid/Helper.h), but "
             "test_mid links nothing in low/ directly"),
            ('#include "mid/Mid.h"\n#include "low/Low.h"\n', ["lib_mid"],
             "tests/mid/MidTest.cpp: includes low/Low.h, but test_mid links nothing in low/ "
             "directly"),
            (fixture, ["lib_mid", "lib_high"], "test_mid links lib_high, above the mid/ it tests"),
        ]
        for text, links, report in cases:
            with self.subTest(text=text, links=links):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                self.tree.write("tests/mid/MidTest.cpp", text)
                self.tree.targets["test_mid"]["links"] = links
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(report, problems[0])

    def test_benchmarks_and_tools_link_what_they_include_and_keep_their_direction(self):
        self.tree.add_helpers()
        self.assertEqual(check_layers.check(self.tree.manifest()), [])
        cases = [
            # (files planted, links replaced {target: links}, what each report must say)
            ({}, {"bench_mid": ["lib_mid", "bench_support"]},
             ["bench/mid/MidBench.cpp: includes low/Low.h (through tests/mid/Helper.h), but "
              "bench_mid links nothing in low/ directly"]),
            ({"bench/support/Support.cpp": '#include "mid/Mid.h"\n'}, {},
             ["bench/support/Support.cpp: includes mid/Mid.h, but bench_support links nothing "
              "in mid/"]),
            # What the shared library's archive links is not its own code.
            ({"tools/host/Host.cpp": '#include "high/High.h"\n#include "mid/Mid.h"\n'}, {},
             ["tools/host/Host.cpp: includes mid/Mid.h, but host links nothing in mid/ directly"]),
            ({"tools/script/Script.cpp": '#include "low/Low.h"\n'}, {},
             ["tools/script/Script.cpp: includes low/Low.h, but tool_script links nothing in "
              "low/"]),
            # Tests use the stand-ins and benchmarks use both, never the other
            # way round: by include, through a header, or by link.
            ({"tools/host/Host.h": '#pragma once\n#include "tests/mid/Plain.h"\n',
              "tests/mid/Plain.h": "#pragma once\n"}, {},
             ["tools/host/Host.h: includes tests/mid/Plain.h: tools/ may not use tests/"]),
            ({"tests/mid/MidTest.cpp": '#include "mid/Mid.h"\n#include "low/Low.h"\n'
              '#include "tools/script/Script.h"\n#include "bench/support/Recorder.h"\n'}, {},
             ["tests/mid/MidTest.cpp: includes bench/support/Recorder.h: tests/ may not use "
              "bench/"]),
            ({}, {"host": ["VesmarAPI", "tool_script", "bench_support"]},
             ["host links bench_support: tools/ may not use bench/"]),
            # Nor does the product use any of them, by link as by include.
            ({}, {"lib_mid": ["lib_low", "tool_script"]},
             ["lib_mid links tool_script, which the product may not reach"]),
            ({}, {"VesmarAPI": ["$<LINK_LIBRARY:WHOLE_ARCHIVE,lib_high>", "bench_support"]},
             ["VesmarAPI links bench_support, which the product may not reach"]),
            # A helper library's header reached only through another helper's
            # link; a header of its own folder without a source needs none.
            ({"bench/mid/MidBench.cpp": '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n'
              '#include "tools/host/Host.h"\n#include "bench/support/Recorder.h"\n'
              '#include "tools/script/Script.h"\n'},
             {"bench_support": ["lib_low", "tool_script"]},
             ["bench/mid/MidBench.cpp: includes tools/script/Script.h, but bench_mid links "
              "nothing in tools/script/ directly"]),
        ]
        for files, links, reports in cases:
            with self.subTest(files=files, links=links):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                self.tree.add_helpers()
                for path, text in files.items():
                    self.tree.write(path, text)
                for name, replaced in links.items():
                    self.tree.targets[name]["links"] = replaced
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), len(reports), problems)
                for report in reports:
                    self.assertTrue(any(report in problem for problem in problems),
                                    (report, problems))
                self.assertEqual(self.run_script().returncode, 1)

    def test_a_folder_of_headers_alone_is_linked_through_its_folders_libraries(self):
        cases = [
            # (target, file, text, what the report must say); low/only/,
            # mid/only/ and high/only/ hold headers and no library.
            # Reached only through what lib_mid links.
            ("lib_high", "high/High.cpp", '#include "mid/Mid.h"\n#include "low/only/Only.h"\n',
             "high/High.cpp: includes low/only/Only.h, but lib_high links nothing in low/only/"),
            ("test_mid", "tests/mid/MidTest.cpp", '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n'
             '#include "tools/script/Script.h"\n#include "high/only/Only.h"\n',
             "tests/mid/MidTest.cpp: includes high/only/Only.h, but test_mid links nothing in "
             "high/only/"),
            ("bench_mid", "bench/mid/MidBench.cpp", '#include "mid/Mid.h"\n#include "tests/mid/Helper.h"\n'
             '#include "high/only/Only.h"\n',
             "bench/mid/MidBench.cpp: includes high/only/Only.h, but bench_mid links nothing in "
             "high/only/"),
            # What the shared library's archive links is not its own code.
            ("host", "tools/host/Host.cpp", '#include "high/High.h"\n#include "mid/only/Only.h"\n',
             "tools/host/Host.cpp: includes mid/only/Only.h, but host links nothing in mid/only/ "
             "directly"),
        ]
        for name, path, text, report in cases:
            with self.subTest(name=name):
                self.tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                self.tree.add_helpers()
                for folder in ("low", "mid", "high"):
                    self.tree.write(f"{folder}/only/Only.h", "#pragma once\n")
                self.tree.targets["lib_high"]["links"] = ["$<LINK_ONLY:lib_mid_alias>"]
                self.tree.write("high/High.cpp", '#include "mid/Mid.h"\n')
                self.assertEqual(check_layers.check(self.tree.manifest()), [])
                self.tree.write(path, text)
                problems = check_layers.check(self.tree.manifest())
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(report, problems[0])
                self.assertEqual(self.run_script().returncode, 1)

    def test_only_the_librarys_tests_must_stack(self):
        # Outside the shared library's folders a test may reach above its folder.
        self.tree.write("tests/mid/MidTest.cpp", '#include "mid/Mid.h"\n'
                        '#include "tests/high/Fixture.h"\n')
        self.tree.targets["test_mid"]["links"] = ["lib_mid", "lib_high"]
        del self.tree.targets["VesmarAPI"]
        self.assertEqual(check_layers.check(self.tree.manifest()), [])

    def test_a_test_of_a_folders_control_build_links_that_builds_lower_libraries(self):
        # mid/ compiled once for both builds: its archives hold no sources of
        # their own, and the library's build of it is on the library's side.
        self.tree.targets.update({
            "lib_mid": self.tree.target("mid", [], ["lib_mid_common", "lib_low"]),
            "lib_mid_common": dict(self.tree.target("mid", ["mid/Mid.cpp"], ["lib_mid"]),
                                   type="OBJECT_LIBRARY", both_builds=True),
            "lib_mid_control": self.tree.target("mid", [], ["lib_mid_common", "lib_low_control"],
                                                ["VSM_CONTROL_BUILD"]),
            "lib_low_control": self.tree.target("low", ["low/Low.cpp"], [],
                                                ["VSM_CONTROL_BUILD"]),
            "test_mid_control": self.tree.program("tests/mid", ["tests/mid/MidTest.cpp"],
                                                  ["lib_mid_control", "lib_low_control"]),
        })
        self.assertEqual(check_layers.check(self.tree.manifest()), [])

    def test_a_source_compiled_once_for_both_builds_never_reads_the_build_macro(self):
        self.tree.targets["lib_low_common"] = dict(
            self.tree.target("low", ["low/Shared.cpp"], []), both_builds=True)
        self.tree.write("low/Shared.cpp", '#include "low/Low.h"\n#include "low/Gen.h"\n')
        self.tree.write("low/Gen.h.in", "#pragma once\n")
        self.assertEqual(check_layers.check(self.tree.manifest()), [])
        cases = [
            # (file changed, text, the file the report must name as reading the macro)
            ("low/Shared.cpp", "#ifdef VSM_CONTROL_BUILD\n#endif\n", "low/Shared.cpp"),
            # Two headers down, and through a header configure generates.
            ("low/Low.h", '#pragma once\n#include "low/Deep.h"\n', "low/Deep.h"),
            ("low/Gen.h.in", "#if defined(VSM_CONTROL_BUILD)\n#endif\n", "low/Gen.h"),
        ]
        for path, text, reader in cases:
            with self.subTest(path=path):
                tree = FixtureTree(tempfile.mkdtemp(dir=self.directory.name))
                tree.targets["lib_low_common"] = self.tree.targets["lib_low_common"]
                tree.write("low/Shared.cpp", '#include "low/Low.h"\n#include "low/Gen.h"\n')
                tree.write("low/Gen.h.in", "#pragma once\n")
                tree.write("low/Deep.h", "#pragma once\n#ifndef VSM_CONTROL_BUILD\n#endif\n")
                tree.write(path, text)
                problems = check_layers.check(tree.manifest())
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("low/Shared.cpp: compiled once in lib_low_common", problems[0])
                self.assertIn(f"but {reader} reads", problems[0])

    def test_configure_hears_every_source_that_reaches_the_macro_through_a_cycle(self):
        # A.h and B.h include each other and only A.h reaches the macro (in
        # C.h): a source reaching B.h alone must still be named, whichever
        # source is judged first.
        self.tree.write("low/A.h", '#pragma once\n#include "low/B.h"\n#include "low/C.h"\n')
        self.tree.write("low/B.h", '#pragma once\n#include "low/A.h"\n')
        self.tree.write("low/C.h", "#pragma once\n#ifdef VSM_CONTROL_BUILD\n#endif\n")
        self.tree.write("low/X.cpp", '#include "low/A.h"\n')
        self.tree.write("low/Y.cpp", '#include "low/B.h"\n')
        self.tree.write("low/Z.cpp", '#include "low/Low.h"\n')
        for order in (["X.cpp", "Y.cpp", "Z.cpp"], ["Z.cpp", "Y.cpp", "X.cpp"]):
            with self.subTest(order=order):
                result = subprocess.run(
                    [sys.executable, SCRIPT, "--reads-control-build", self.directory.name]
                    + order, cwd=os.path.join(self.directory.name, "low"),
                    capture_output=True, text=True, check=True)
                self.assertEqual(sorted(result.stdout.split()), ["X.cpp", "Y.cpp"])

    def test_configure_through_a_linked_source_path_judges_the_same_sources(self):
        # A developer's tree reached through a link at another depth: the
        # working directory configure gives is the resolved one.
        self.tree.write("low/C.h", "#pragma once\n#ifdef VSM_CONTROL_BUILD\n#endif\n")
        self.tree.write("low/X.cpp", '#include "low/C.h"\n')
        link = os.path.join(self.directory.name, "a", "b", "linked")
        os.makedirs(os.path.dirname(link))
        os.symlink(self.directory.name, link)
        result = subprocess.run(
            [sys.executable, SCRIPT, "--reads-control-build", link, "X.cpp", "Low.cpp"],
            cwd=os.path.join(link, "low"), capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout.split()), (0, ["X.cpp"]),
                         result.stderr)

    def test_folders_without_a_library_are_not_checked(self):
        self.tree.write("low/Low.cpp", '#include "generated/Version.h"\n')
        self.assertEqual(check_layers.check(self.tree.manifest()), [])


if __name__ == "__main__":
    unittest.main()
