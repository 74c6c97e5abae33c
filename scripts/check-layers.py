#!/usr/bin/env python3
"""Checks that the rooms of the table library (the folders of ostrel/src) form layers.

A file's room is its folder below ostrel/src: "store", "server/fanout", and "server" for
the files at the top of server/. Each of its `#include "..."` lines must name a header by
its path from ostrel/src ("store/EntryTree.h"), or a public header ("ostrel/Value.h"),
and the header's room must be the file's own or one that the file's room may use: a room
on a layer below its own, or, for a room beside the stack, one it lists. Public headers
are everyone's, except the client's (ostrel/client/), which are the client's alone.

Lists every include against that order, every room the order does not place, and a top
level of ostrel/src that holds more than MAX_TOP_ENTRIES files and folders; exits 1 when
there is any. `check-layers.py [SRC]` checks another tree laid out the same way.
"""

import pathlib
import re
import sys

# Bottom first. A room may use the rooms of every layer below its own, never one of its
# own layer or above.
LAYERS = [
    # What both ends of the protocol share; the seams' interfaces between the store and what
    # runs beside it (the server, the recorder, persistence, playback), which the store calls
    # and those implement, and the store's side of starting them (ServerControl).
    ["wire", "serverlink"],
    # The MCAP file format: records, the writer and the reader; nothing of the tree. The tree
    # as JSON channels (topics, schemas, payloads): the live Foxglove endpoint's mapping,
    # which the recorders and replay share.
    ["mcap", "channels"],
    # The tree's changes as an MCAP file, for the in-process and the network recorder.
    ["recording"],
    ["store"],
    # The handle API: resolves a handle to its instance's store.
    ["handles"],
    # What runs beside a server on the handle API: the persistent entries' file, replay, the
    # in-process recorder, a simulated clock's table.
    ["persistence", "replay", "recording/lossless", "clock"],
    ["server/transport", "server/fanout"],
    # The session base, the server state and what they share.
    ["server"],
    # The protocols, each on the session base: our table protocol's session and its two
    # encodings, and Foxglove's.
    ["server/table", "server/json", "server/compact", "server/foxglove"],
    # Connections: accepts, answers HTTP and hands an upgrade to a protocol's session.
    ["server/http"],
]

# Rooms beside the stack, with the only rooms they may use.
BESIDE = {
    # The client side of the protocol: it shares the wire with the server, and its network
    # recorder writes the tree's changes as the in-process recorder does.
    "client": ["wire", "mcap", "channels", "recording"],
}

# Includes against the order that the design keeps, each with its reason. The check fails
# when one of them is no longer there, so that the list only ever shrinks.
EXCEPTIONS = {
    ("server/NetworkServer.cpp", "server/http/Listener.h"):
        "the network server makes the listener it owns and closes: the one place where the "
        "top of server/ meets the connections above it",
}

MAX_TOP_ENTRIES = 20

PUBLIC = "ostrel/"
PUBLIC_CLIENT = "ostrel/client/"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def room_of(relative):
    """The room of a path below the source folder: its folder ("" at the top)."""
    return relative.parent.as_posix() if relative.parent != pathlib.PurePath(".") else ""


def allowed_rooms():
    """Each placed room with the rooms it may use besides its own."""
    allowed = {}
    below = []
    for layer in LAYERS:
        for room in layer:
            allowed[room] = set(below)
        below += layer
    for room, uses in BESIDE.items():
        allowed[room] = set(uses)
    return allowed


def check(src, exceptions=None):
    """Returns (problems, facts) for the tree at `src`: lines saying what is wrong, and
    counts for the summary. `exceptions` replaces EXCEPTIONS."""
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    src = pathlib.Path(src)
    public = src.parent / "include"
    allowed = allowed_rooms()
    problems = []
    kept = set()
    includes = 0

    top = sorted(p.name for p in src.iterdir())
    if len(top) > MAX_TOP_ENTRIES:
        problems.append(f"{src}: {len(top)} files and folders at the top, more than "
                        f"{MAX_TOP_ENTRIES}: give the new ones a room")

    files = sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCES)
    unplaced = set()
    for path in files:
        relative = path.relative_to(src)
        room = room_of(relative)
        if room not in allowed:
            unplaced.add(room or ".")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            includes += 1
            where = f"ostrel/src/{relative.as_posix()}: #include \"{header}\""
            if header.startswith(PUBLIC_CLIENT):
                target = "client"
            elif header.startswith(PUBLIC) and (public / header).is_file():
                continue
            elif (src / header).is_file():
                target = room_of(pathlib.PurePosixPath(header))
            else:
                problems.append(f"{where}: not a path from ostrel/src or ostrel/include "
                                "(name the header's room)")
                continue
            if target == room or target in allowed[room]:
                continue
            if (relative.as_posix(), header) in exceptions:
                kept.add((relative.as_posix(), header))
                continue
            problems.append(f"{where}: room '{room}' may not use room '{target or '.'}'")

    for room in sorted(unplaced):
        problems.append(f"ostrel/src/{room}: a room without a place in the order "
                        "(add it to LAYERS or BESIDE in scripts/check-layers.py)")
    for file, header in sorted(exceptions):
        if (file, header) not in kept:
            problems.append(f"ostrel/src/{file}: the declared exception for \"{header}\" is no "
                            "longer needed: remove it from EXCEPTIONS")
    return problems, {"top": len(top), "files": len(files), "includes": includes,
                      "kept": len(kept)}


def main(argv):
    src = pathlib.Path(argv[1]) if len(argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "ostrel" / "src"
    problems, facts = check(src)
    for line in problems:
        print(line)
    if problems:
        print(f"error: {len(problems)} problem(s) with the rooms of {src}", file=sys.stderr)
        return 1
    order = " < ".join(", ".join(layer) for layer in LAYERS)
    beside = "; ".join(f"{room} beside, using {', '.join(uses)}" for room, uses in BESIDE.items())
    print(f"{facts['top']} entries at the top of {src}; {facts['includes']} includes of "
          f"{facts['files']} files follow the order {order} ({beside}); "
          f"{facts['kept']} declared exception(s)")
    for (file, header), why in sorted(EXCEPTIONS.items()):
        print(f"  kept: {file} includes \"{header}\": {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
