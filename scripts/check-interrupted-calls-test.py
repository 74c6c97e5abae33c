#!/usr/bin/env python3
"""Tests of check-interrupted-calls.py on small trees laid out like the repository: each
case a file and what the check must say of it."""

import importlib.util
import pathlib
import tempfile
import unittest

_SOURCE = importlib.util.spec_from_file_location(
    "check_interrupted_calls",
    pathlib.Path(__file__).resolve().parent / "check-interrupted-calls.py")
scan = importlib.util.module_from_spec(_SOURCE)
_SOURCE.loader.exec_module(scan)


class CheckInterruptedCallsTest(unittest.TestCase):
    def check(self, files, exceptions=None):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for name, text in files.items():
                path = root / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            problems, _ = scan.check(root, exceptions or {})
            return problems

    def test_calls_that_carry_on_pass(self):
        code = """
            #include <unistd.h>
            ssize_t n = testkit::RetryInterrupted([&] { return ::read(fd, buf, sizeof buf); });
            auto m = RetryInterrupted(
                [&] { return ::waitpid(pid, &status,
                                       0); });
            testkit::ConnectThroughSignals(fd, address, length);
            testkit::PollUntil(fds, 1, deadline);
            boost::asio::write(socket, buffer);   // Asio's own loop carries on
            ws.read(buffer, ec);                  // so does Beast's
            socket.async_connect(endpoint, done);
            // ::read(fd) in a comment is no call,
            const char* text = "nor ::recv(fd) in a string";
            const char* raw = R"x(nor ::send(fd) in a raw one)x";
            int million = 1'000'000; char c = '('; // nor a bracket in a literal
            template <typename Accept> bool Holds(Accept accept) { return accept(1); }
            const auto read = [&] { return 1; };  // a callable of the file's own
            int n = read();
        """
        self.assertEqual(self.check({"testkit/src/Calls.cpp": code}), [])

    def test_every_unretried_call_is_named_with_its_line(self):
        cases = [
            ("testkit/src/Socket.cpp", "n = ::recv(fd, buf, 1, 0);", "recv is not tried again"),
            ("ostrel/fuzz/Watch.cpp", "write(fd, p, n);", "write is not tried again"),
            ("ostrel/tests/server/Peer.cpp", "::accept(listener, nullptr, nullptr);",
             "accept is not tried again"),
            ("tests/plugin/Host.cpp", "if (::waitpid(pid, &s, 0) < 0) {}",
             "waitpid is not tried again"),
            # A callable of the file's own by that name does not hide the C library's.
            ("tests/plugin/Peer.cpp", "auto read = [] {}; ::read(fd, p, n);",
             "read is not tried again"),
            ("hal/tests/plugins/Plugin.c", "poll(fds, 1, 100);", "testkit::PollUntil"),
            ("tools/ostrel/tests/Cli.cpp", "::connect(fd, a, n);",
             "testkit::ConnectThroughSignals"),
            ("bench/network/Rate.cpp", "ws.next_layer().connect(server, ec);",
             "use async_connect"),
            # A connect cannot be called again once interrupted, so wrapping it is no cure.
            ("testkit/src/Dial.cpp", "RetryInterrupted([&] { return ::connect(fd, a, n); });",
             "testkit::ConnectThroughSignals"),
        ]
        for file, call, said in cases:
            with self.subTest(file=file):
                problems = self.check({file: f"#include <unistd.h>\n\nvoid F() {{\n  {call}\n}}\n"})
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f"{file}:4: {call}", problems[0])
                self.assertIn(said, problems[0])

    def test_what_lies_outside_the_test_trees_is_not_checked(self):
        files = {"ostrel/src/server/Send.cpp": "::send(fd, p, n, 0);",
                 "tools/ostrel/Main.cpp": "::read(0, p, n);"}
        self.assertEqual(self.check(files), [])

    def test_a_declared_exception_passes_and_must_still_be_needed(self):
        exception = {("testkit/src/Own.cpp", "poll"): "why"}
        self.assertEqual(self.check({"testkit/src/Own.cpp": "::poll(fds, 1, ms);"}, exception), [])
        problems = self.check({"testkit/src/Own.cpp": "int x;"}, exception)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("no longer needed", problems[0])

    def test_a_call_planted_in_a_real_harness_file_is_found(self):
        # RawSocket.cpp passes as it is, and fails once one of its retries is taken away.
        root = pathlib.Path(__file__).resolve().parent.parent
        real = (root / "testkit/src/RawSocket.cpp").read_text()
        self.assertEqual(scan.check_text("testkit/src/RawSocket.cpp", real, {}, set()), [])
        planted = real.replace("RetryInterrupted([&] { return ::recv(", "(([&] { return ::recv(")
        self.assertNotEqual(planted, real, "the planted call no longer matches RawSocket.cpp")
        problems = scan.check_text("testkit/src/RawSocket.cpp", planted, {}, set())
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("recv is not tried again", problems[0])


if __name__ == "__main__":
    unittest.main()
