#!/usr/bin/env python3
"""Tests of check-layers.py on small trees laid out like ostrel/src: each case a few files
and what the check must say of them."""

import importlib.util
import pathlib
import tempfile
import unittest

_SOURCE = importlib.util.spec_from_file_location(
    "check_layers", pathlib.Path(__file__).resolve().parent / "check-layers.py")
layers = importlib.util.module_from_spec(_SOURCE)
_SOURCE.loader.exec_module(layers)

PUBLIC = ["ostrel/Value.h", "ostrel/client/Client.h"]


def make_tree(root, files):
    """Writes `files` ({path below src: [headers it includes]}) and the public headers."""
    for header in PUBLIC:
        path = root / "include" / header
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("#pragma once\n")
    for name, includes in files.items():
        path = root / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{h}"\n' for h in includes) + "#include <vector>\n")
    return root / "src"


class CheckLayersTest(unittest.TestCase):
    def check(self, files, exceptions=None):
        with tempfile.TemporaryDirectory() as tmp:
            problems, _ = layers.check(make_tree(pathlib.Path(tmp), files), exceptions or {})
            return problems

    def test_includes_down_the_layers_and_within_a_room_pass(self):
        self.assertEqual(self.check({
            "wire/Paths.h": ["ostrel/Value.h"],
            "store/Tree.h": ["wire/Paths.h", "serverlink/Observer.h"],
            "store/Tree.cpp": ["store/Tree.h"],
            "serverlink/Observer.h": [],
            "server/http/Routes.cpp": ["server/json/Session.h", "server/State.h", "store/Tree.h"],
            "server/json/Session.h": ["server/State.h"],
            "server/State.h": ["server/fanout/Feed.h", "server/transport/Stream.h"],
            "server/fanout/Feed.h": [],
            "server/transport/Stream.h": [],
            "client/Client.cpp": ["wire/Paths.h", "ostrel/client/Client.h"],
        }), [])

    def test_every_include_against_the_order_is_named(self):
        cases = [
            ("store/Tree.h", "server/http/Routes.h", "room 'store' may not use room 'server/http'"),
            ("server/fanout/Queue.h", "server/json/Codec.h",
             "room 'server/fanout' may not use room 'server/json'"),
            ("server/json/Session.cpp", "server/foxglove/Units.h",
             "room 'server/json' may not use room 'server/foxglove'"),
            ("server/State.h", "server/http/Listener.h",
             "room 'server' may not use room 'server/http'"),
            ("client/Protocol.cpp", "store/Tree.h", "room 'client' may not use room 'store'"),
            ("server/Status.cpp", "ostrel/client/Client.h",
             "room 'server' may not use room 'client'"),
            ("wire/Paths.h", "client/Protocol.h", "room 'wire' may not use room 'client'"),
        ]
        for file, header, said in cases:
            with self.subTest(file=file, header=header):
                problems = self.check({file: [header], header: []}
                                      if not header.startswith("ostrel/") else {file: [header]})
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f'ostrel/src/{file}: #include "{header}"', problems[0])
                self.assertIn(said, problems[0])

    def test_a_header_named_without_its_room_is_refused(self):
        problems = self.check({"store/Tree.cpp": ["Tree.h"], "store/Tree.h": []})
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("not a path from ostrel/src", problems[0])

    def test_a_room_without_a_place_in_the_order_is_named(self):
        problems = self.check({"telemetry/Writer.cpp": ["wire/Paths.h"], "wire/Paths.h": []})
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("ostrel/src/telemetry: a room without a place", problems[0])

    def test_a_crowded_top_level_is_refused(self):
        files = {f"room{i}/File.h": [] for i in range(layers.MAX_TOP_ENTRIES + 1)}
        problems = self.check(files)
        self.assertTrue(any("files and folders at the top" in p for p in problems), problems)

    def test_a_declared_exception_passes_and_must_still_be_needed(self):
        exception = {("server/Network.cpp", "server/http/Listener.h"): "why"}
        files = {"server/Network.cpp": ["server/http/Listener.h"], "server/http/Listener.h": []}
        self.assertEqual(self.check(files, exception), [])
        problems = self.check({"server/Network.cpp": [], "server/http/Listener.h": []}, exception)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("no longer needed", problems[0])


if __name__ == "__main__":
    unittest.main()
