#!/usr/bin/env python3
"""Finds the system calls of the test trees that a signal can interrupt and that nothing
tries again.

A signal whose handler was installed without SA_RESTART (libFuzzer's timers, a program's
stop handlers) makes a blocking call fail with EINTR; a harness that takes that for the
call's own failure fails a test by chance. So in the test trees (TREES) every call of
INTERRUPTIBLE must sit inside `RetryInterrupted(...)` (testkit/Interruptible.h), and a
connect must be testkit's ConnectThroughSignals: a connect that a signal interrupts goes on
in the background and cannot simply be called again. Asio's blocking `socket.connect(...)`
gives up on EINTR too, so a member call named connect is refused as well (async_connect
carries on). Comments and string literals are not code and are skipped.

Lists every call that breaks the rule and every entry of EXCEPTIONS no longer needed; exits
1 when there is any. `check-interrupted-calls.py [ROOT]` checks another tree laid out the
same way.
"""

import pathlib
import re
import sys

# Folders below the root whose C and C++ files are checked; a trailing "*/tests" takes the
# tests folder of each folder there.
TREES = ["testkit", "ostrel/fuzz", "ostrel/tests", "tests", "hal/tests", "tools/*/tests",
         "bench"]

# Calls that can block and then fail with EINTR when a signal lands.
INTERRUPTIBLE = {
    "accept", "accept4", "clock_nanosleep", "connect", "epoll_pwait", "epoll_wait", "flock",
    "msgrcv", "msgsnd", "nanosleep", "pause", "poll", "ppoll", "pread", "pselect", "pwrite",
    "read", "readv", "recv", "recvfrom", "recvmsg", "select", "sem_timedwait", "sem_wait",
    "send", "sendmsg", "sendto", "sigsuspend", "sigtimedwait", "sigwaitinfo", "sleep",
    "usleep", "wait", "waitid", "waitpid", "write", "writev",
}

ADVICE = {
    "connect": "use testkit::ConnectThroughSignals, which waits out a connect already under way",
    "poll": "use testkit::PollUntil, which polls again for the time left",
    "sleep": "wait for a condition instead (testkit::WaitUntil)",
    "usleep": "wait for a condition instead (testkit::WaitUntil)",
    "nanosleep": "wait for a condition instead (testkit::WaitUntil)",
}
RETRY = "RetryInterrupted"

# Calls that handle EINTR themselves, each with its reason. The check fails when one of them
# is no longer there, so that the list only ever shrinks.
EXCEPTIONS = {
    ("testkit/src/Interruptible.cpp", "connect"):
        "ConnectThroughSignals itself: an interrupted connect is waited out with poll",
    ("testkit/src/Interruptible.cpp", "poll"):
        "PollUntil itself: polls again for the time left when interrupted",
}

SOURCES = {".c", ".cc", ".cpp", ".h", ".hpp"}
CALL = re.compile(r"\b(" + "|".join(sorted(INTERRUPTIBLE)) + r")\s*\(")
RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(')


def blank(text):
    """`text` with comments and string and character literals turned into spaces (newlines
    kept), so that what is left is code at the same offsets."""
    out = list(text)
    i, n = 0, len(text)

    def clear(start, end):
        for k in range(start, min(end, n)):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            clear(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            clear(i, end)
            i = end
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not text[i - 1].isalnum()):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            clear(i, end)
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            # A ' between digits is a digit separator (1'000), not a character literal.
            if quote == "'" and i > 0 and text[i - 1].isalnum() and (j >= n or text[j] != "'"):
                i += 1
                continue
            clear(i, j + 1)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def retry_spans(code):
    """The (start, end) offsets of what each `RetryInterrupted(` encloses."""
    spans = []
    for match in re.finditer(r"\b" + RETRY + r"\s*\(", code):
        depth, j = 1, match.end()
        while j < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[j], 0)
            j += 1
        spans.append((match.end(), j))
    return spans


def how_called(code, start):
    """"member" for `x.name(` or `x->name(`, "qualified" for `ns::name(` or `T<U>::name(`,
    else "plain" (`name(` or `::name(`)."""
    before = code[:start].rstrip()
    if before.endswith(".") or before.endswith("->"):
        return "member"
    if before.endswith("::"):
        scope = before[:-2]
        return "qualified" if scope and (scope[-1].isalnum() or scope[-1] in "_>") else "plain"
    return "plain"


def declared_here(code, name):
    """Whether `code` declares a variable or parameter called `name` ("Accept accept)",
    "auto read = ..."): a plain call of that name is then that callable's, not the C
    library's."""
    return re.search(r"[\w>&*]\s+[&*]*" + name + r"\s*[,)=;{]", code) is not None


def check_text(relative, text, exceptions, kept):
    """The problems of one file's `text`; adds the exceptions it uses to `kept`."""
    code = blank(text)
    spans = retry_spans(code)
    problems = []
    for match in CALL.finditer(code):
        name, start = match.group(1), match.start()
        kind = how_called(code, start)
        if kind == "qualified" or (kind == "member" and name != "connect"):
            continue
        if kind == "plain" and not code[:start].rstrip().endswith("::") and \
                declared_here(code, name):
            continue
        line = code.count("\n", 0, start) + 1
        where = f"{relative}:{line}: {text.splitlines()[line - 1].strip()}"
        if kind == "member":
            problems.append(f"{where}: a blocking connect gives up when a signal interrupts "
                            "it: use async_connect or testkit::ConnectThroughSignals")
            continue
        if (relative, name) in exceptions:
            kept.add((relative, name))
            continue
        if name != "connect" and any(a <= start < b for a, b in spans):
            continue
        advice = ADVICE.get(name, f"wrap it: testkit::{RETRY}([&] {{ return ::{name}(...); }})")
        problems.append(f"{where}: {name} is not tried again when a signal interrupts it: "
                        f"{advice}")
    return problems


def files_of(root):
    for tree in TREES:
        for folder in sorted(root.glob(tree)):
            yield from sorted(p for p in folder.rglob("*")
                              if p.is_file() and p.suffix in SOURCES
                              and "node_modules" not in p.parts)


def check(root, exceptions=None):
    """Returns (problems, number of files checked) for the tree at `root`. `exceptions`
    replaces EXCEPTIONS."""
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    root = pathlib.Path(root)
    problems, kept, count = [], set(), 0
    for path in files_of(root):
        count += 1
        relative = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        problems += check_text(relative, text, exceptions, kept)
    for file, name in sorted(exceptions):
        if (file, name) not in kept:
            problems.append(f"{file}: the declared exception for {name} is no longer needed: "
                            "remove it from EXCEPTIONS")
    return problems, count


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent
    problems, count = check(root)
    for line in problems:
        print(line)
    if problems:
        print(f"error: {len(problems)} call(s) in the test trees of {root} that a signal can "
              "make fail", file=sys.stderr)
        return 1
    if count == 0:
        print(f"error: found no C or C++ file in the test trees of {root}", file=sys.stderr)
        return 1
    print(f"{count} files of the test trees: every call that a signal can interrupt carries on")
    for (file, name), why in sorted(EXCEPTIONS.items()):
        print(f"  kept: {name} in {file}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
