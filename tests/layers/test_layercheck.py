"""scripts/layer-check.py on small trees: the broken ones here must be refused with the findings
that name their faults, the good one accepted; further faults on trees written for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "scripts", "layer-check.py")


def run_checker(root, *options):
    """The checker's exit status, its finding lines and its count line."""
    done = subprocess.run([sys.executable, CHECKER, "--root", root, *options],
                          capture_output=True, text=True, check=False)
    lines = done.stdout.splitlines()
    if not lines or not lines[-1].startswith("layers: "):
        raise AssertionError(f"no count line in:\n{done.stdout}{done.stderr}")
    return done.returncode, lines[:-1], lines[-1]


class FixtureTrees(unittest.TestCase):
    def test_up_is_refused(self):
        status, findings, counts = run_checker(os.path.join(HERE, "up"))
        self.assertEqual(status, 1)
        self.assertEqual(sorted(findings), [
            "up: libkavelo/scene/painter.cpp includes libkavelo/store/overlaycore.h"
            " (scene may not include store)",
            "up: libkavelo/wayland/surface.cpp includes libkavelo/x11/xcbconnection.h"
            " (wayland may not include x11)",
        ])
        self.assertEqual(counts, "layers: 6 includes in 6 files, 2 up a layer, 0 loops")

    def test_loop_through_a_header_and_a_source_is_refused(self):
        status, findings, counts = run_checker(os.path.join(HERE, "loop"))
        self.assertEqual(status, 1)
        self.assertEqual(findings, [
            "loop: libkavelo/scene/a -> libkavelo/scene/b -> libkavelo/scene/a"])
        self.assertEqual(counts, "layers: 3 includes in 3 files, 0 up a layer, 1 loop")

    def test_good_is_accepted(self):
        # All six includes resolve (bare, relative to libkavelo/, from the shell and a test), so
        # the tree passes for running down, not for its includes going unseen.
        status, findings, counts = run_checker(os.path.join(HERE, "good"))
        self.assertEqual(findings, [])
        self.assertEqual(counts, "layers: 6 includes in 7 files, 0 up a layer, 0 loops")
        self.assertEqual(status, 0)


def loop_in(folder):
    """Two headers in folder that include each other: a loop if the folder is read."""
    return {folder + "/x.h": '#include "y.h"\n', folder + "/y.h": '#include "x.h"\n'}


BASE = {
    "overlay/uKavelo.h": "#pragma once\n",
    "libkavelo/model/element.h": '#include "uKavelo.h"\n',
    "libkavelo/store/overlaycore.h": '#include "element.h"\n',
    "libkavelo/x11/xcbconnection.h": '#include "element.h"\n',
    "libkavelo/wayland/layersurface.h": '#include "element.h"\n',
}

# (what the case shows, the files besides BASE, the findings expected)
CASES = [
    ("a source directly in libkavelo/",
     {"libkavelo/callgate.cpp": '#include "uKavelo.h"\n'},
     ["no layer: libkavelo/callgate.cpp belongs to no layer"]),
    ("a folder of libkavelo/ that is no layer",
     {"libkavelo/misc/helper.h": "#pragma once\n"},
     ["no layer: libkavelo/misc/helper.h belongs to no layer"]),
    ("a header name in two library folders",
     {"libkavelo/scene/renderer.h": "", "libkavelo/model/renderer.h": "",
      # Left unresolved rather than taken for either.
      "libkavelo/store/overlaycore.cpp": '#include "renderer.h"\n'},
     ["ambiguous: renderer.h is in libkavelo/model and libkavelo/scene"]),
    ("the shell keeps to the C binding",
     {"shell/main.cpp": '#include "uKavelo.h"\n#include "element.h"\n'},
     ["up: shell/main.cpp includes libkavelo/model/element.h (shell may not include model)"]),
    ("the test double keeps to the C binding",
     {"tests/double/kavelo_double.cpp": '#include "overlaycore.h"\n'},
     ["up: tests/double/kavelo_double.cpp includes libkavelo/store/overlaycore.h"
      " (tests/double may not include store)"]),
    ("a program's subfolder is the program's, and keeps to the C binding too",
     {"demo/widgets/trackbar.h": '#include "../screensize.h"\n#include "element.h"\n',
      "demo/screensize.h": '#include "uKavelo.h"\n',
      "demo/main.cpp": '#include "widgets/trackbar.h"\n#include "screensize.h"\n'},
     ["up: demo/widgets/trackbar.h includes libkavelo/model/element.h"
      " (demo may not include model)"]),
    ("the programs may not include the tests",
     {"examples/hello.c": '#include "imagerenderer.h"\n',
      "tests/drawing/imagerenderer.h": '#include "element.h"\n'},
     ["up: examples/hello.c includes tests/drawing/imagerenderer.h"
      " (examples may not include tests)"]),
    ("the C binding includes nothing of the library",
     {"overlay/uKaveloCpp.hpp": '#include "uKavelo.h"\n#include "element.h"\n'},
     ["up: overlay/uKaveloCpp.hpp includes libkavelo/model/element.h"
      " (overlay may not include model)"]),
    ("a layer's subfolder belongs to its layer",
     {"libkavelo/wayland/protocols/outputs.h": '#include "x11/xcbconnection.h"\n',
      "libkavelo/wayland/layersurface.cpp":
          '#include "layersurface.h"\n#include "protocols/outputs.h"\n'},
     ["up: libkavelo/wayland/protocols/outputs.h includes libkavelo/x11/xcbconnection.h"
      " (wayland may not include x11)"]),
    ("the backends may not include the display above them",
     {"libkavelo/display/rendererfactory.h": '#include "xcbconnection.h"\n',
      "libkavelo/x11/x11renderer.cc": '#include "rendererfactory.h"\n'},
     ["up: libkavelo/x11/x11renderer.cc includes libkavelo/display/rendererfactory.h"
      " (x11 may not include display)"]),
    ("the api may include every layer, tests and bench anything",
     {"libkavelo/pictures/picturestore.h": '#include "element.h"\n',
      "libkavelo/scene/painthelper.h": '#include "element.h"\n',
      "libkavelo/script/scriptinterpreter.h":
          '#include "overlaycore.h"\n#include "picturestore.h"\n',
      "libkavelo/display/rendererfactory.h": '#include "painthelper.h"\n',
      "libkavelo/api/kavelo.cpp":
          '#include "rendererfactory.h"\n#include "scriptinterpreter.h"\n'
          '#include "overlaycore.h"\n#include "picturestore.h"\n#include "painthelper.h"\n'
          '#include "xcbconnection.h"\n#include "layersurface.h"\n#include "element.h"\n'
          '#include "uKavelo.h"\n',
      "libkavelo/x11/overlaywindow.h": '#include "painthelper.h"\n',
      "libkavelo/store/notifier.h": '#include "picturestore.h"\n',
      "libkavelo/display/rendererfactory.cpp":
          '#include "x11/xcbconnection.h"\n#include "wayland/layersurface.h"\n',
      "tests/libkavelo/tst_elements.cpp": '#include "overlaycore.h"\n#include "api/kavelo.cpp"\n',
      "bench/paint/bench_paint.cpp": '#include "../../libkavelo/api/kavelo.cpp"\n'},
     []),
    ("comments, angle includes and generated headers are not includes of the tree",
     {"libkavelo/scene/painter.cpp":
          '#include <overlaycore.h>\n// #include "overlaycore.h"\n'
          '/* not now:\n#include "overlaycore.h"\n*/\n'
          '#include "wlr-layer-shell-unstable-v1-client-protocol.h"\n'},
     []),
    ("a string holding a comment's start does not hide the includes after it",
     {"libkavelo/scene/painter.cpp":
          'static const char *open = "/*";\n#include "overlaycore.h"\n'
          'static const char *raw = R"(say "/*")";\n#include "xcbconnection.h"\n'},
     ["up: libkavelo/scene/painter.cpp includes libkavelo/store/overlaycore.h"
      " (scene may not include store)",
      "up: libkavelo/scene/painter.cpp includes libkavelo/x11/xcbconnection.h"
      " (scene may not include x11)"]),
    ("build folders, .git and the checker's fixtures are not read",
     {**loop_in("build"), **loop_in("build-debug/gen"), **loop_in(".git"),
      **loop_in("tests/layers/up"), **loop_in("libkavelo/model/build"),
      # Only folders named so are left out.
      "libkavelo/buildinfo.h": ""},
     ["no layer: libkavelo/buildinfo.h belongs to no layer"]),
    ("a loop across three modules, tests and bench too",
     {"tests/hosts/a.h": '#include "b.h"\n',
      "tests/hosts/b.h": '#include "c.h"\n',
      "bench/c.cpp": '#include "../tests/hosts/a.h"\n',
      "bench/c.h": ""},
     ["loop: bench/c -> tests/hosts/a -> tests/hosts/b -> bench/c"]),
    ("a source including its header, and includes that fork and join, make no loop",
     {"libkavelo/scene/a.cpp": '#include "a.h"\n#include "b.h"\n#include "c.h"\n',
      "libkavelo/scene/a.h": '#include "b.h"\n',
      "libkavelo/scene/b.h": '#include "c.h"\n',
      "libkavelo/scene/c.h": '#include "element.h"\n'},
     []),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class WrittenTrees(unittest.TestCase):
    def test_cases(self):
        for what, files, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**BASE, **files})
                status, findings, _ = run_checker(root)
                self.assertEqual(sorted(findings), sorted(expected))
                self.assertEqual(status, 1 if expected else 0)


class Sizes(unittest.TestCase):
    def test_a_layer_beyond_its_share_is_refused(self):
        # BASE holds 5 lines of the library (4 files of one line; the binding is no library).
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**BASE, "libkavelo/scene/painter.cpp": '#include "element.h"\n' * 6})
            status, findings, counts = run_checker(root, "--largest-share", "0.5")
            self.assertEqual(findings, [
                "size: libkavelo/scene holds 6 of the library's 10 lines (at most 50%)"])
            self.assertEqual(status, 1)
            self.assertTrue(counts.endswith(", 1 too large"), counts)
            status, findings, _ = run_checker(root, "--largest-share", "0.6")
            self.assertEqual((status, findings), (0, []))


def drawing_of(root):
    done = subprocess.run([sys.executable, CHECKER, "--root", root, "--draw"],
                          capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


class Drawing(unittest.TestCase):
    def test_floors_follow_the_includes_made(self):
        # Each layer stands a floor above the highest it includes, whatever it may include.
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**BASE,
                              "libkavelo/paint/painter.h": '#include "element.h"\n',
                              "libkavelo/scene/scene.h": '#include "painter.h"\n',
                              "libkavelo/x11/window.h": '#include "scene.h"\n#include "element.h"\n'})
            self.assertEqual(drawing_of(root)[:5], [
                "4  x11/       -> scene/ model/",
                "3  scene/     -> paint/",
                "2  paint/     -> model/",
                "2  store/     -> model/",
                "2  wayland/   -> model/",
            ])

    def test_the_developers_pages_draw_the_tree_as_it_is(self):
        repository = os.path.join(HERE, "..", "..")
        marker = "<!-- scripts/layer-check.py --draw -->\n```\n"
        for page in ("design.md", "README.md"):
            with self.subTest(page), open(os.path.join(repository, "docs", page),
                                          encoding="utf-8") as f:
                notes = f.read()
                self.assertTrue(marker in notes, f"docs/{page} holds no drawing of the layers")
                drawn = notes.split(marker, 1)[1].split("```", 1)[0].splitlines()
                self.assertEqual(drawn, drawing_of(repository),
                                 f"docs/{page}'s drawing of the layers is not the tree's: "
                                 "draw it again with scripts/layer-check.py --draw")

if __name__ == "__main__":
    unittest.main()
