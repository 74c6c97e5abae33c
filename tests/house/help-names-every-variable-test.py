#!/usr/bin/env python3
"""Tests of the scan in help-names-every-variable.py on small trees: each case a few
sources and the variables (or the unresolved reads) the scan must find in them."""

import importlib.util
import pathlib
import tempfile
import unittest

_SOURCE = importlib.util.spec_from_file_location(
    "help_names", pathlib.Path(__file__).resolve().parent / "help-names-every-variable.py")
scan = importlib.util.module_from_spec(_SOURCE)
_SOURCE.loader.exec_module(scan)


class ScanTest(unittest.TestCase):
    def scan(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            names, unresolved = scan.read_variables(root, ["lib", "tool"])
            return names, [u.split(": ", 1)[1] for u in unresolved]

    def test_each_way_of_reading_a_variable_is_found(self):
        cases = [
            ("a literal", {"lib/a.cpp": 'auto p = std::getenv("A_PORT");'}, {"A_PORT"}),
            ("secure_getenv", {"tool/a.c": 'x = secure_getenv("A_SECRET");'}, {"A_SECRET"}),
            ("a macro from any header",
             {"include/x.h": '#define LIST_ENV "A_LIST"\n', "lib/a.cpp": "getenv(LIST_ENV);"},
             {"A_LIST"}),
            ("a function that passes its parameter on",
             {"lib/a.cpp": "const char* Env(const char* name) {\n"
                           "  const char* v = std::getenv(name);\n  return v;\n}\n"
                           'void F() { Env("A_ONE"); if (Env( "A_TWO" )) {} }\n'},
             {"A_ONE", "A_TWO"}),
            ("a wrapper called from another file",
             {"lib/env.h": "inline const char* Read(const char* key) { return getenv(key); }\n",
              "tool/main.cpp": 'int main() { return Read("A_TOOL") != nullptr; }'},
             {"A_TOOL"}),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.scan(files), (expected, []))

    def test_reads_the_scan_cannot_resolve_are_named(self):
        cases = [
            ("a computed name", {"lib/a.cpp": "getenv(name.c_str());"}, ["getenv(name.c_str())"]),
            ("an unknown macro", {"lib/a.cpp": "getenv(NOT_DEFINED);"}, ["getenv(NOT_DEFINED)"]),
            ("a parameter of no function around it",
             {"lib/a.cpp": "const char* key = k;\nauto v = getenv(key);"}, ["getenv(key)"]),
            ("the whole environment", {"tool/a.cpp": "for (char** e = environ; *e; ++e) {}"},
             ["environ"]),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.scan(files), (set(), expected))

    def test_comments_tests_and_fuzzers_are_left_out(self):
        self.assertEqual(self.scan({
            "lib/a.cpp": '// getenv("IN_A_COMMENT")\n/* getenv("IN_A_BLOCK") */\n',
            "lib/tests/t.cpp": 'getenv("IN_A_TEST");',
            "tool/fuzz/f.cpp": 'getenv("IN_A_FUZZER");',
            "other/x.cpp": 'getenv("IN_ANOTHER_PROGRAM");',
        }), (set(), []))


if __name__ == "__main__":
    unittest.main()
