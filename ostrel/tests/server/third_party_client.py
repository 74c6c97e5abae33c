#!/usr/bin/python3
"""A client written from docs/protocol.md alone, with Python's websockets library.

Usage: third_party_client.py SERVER_PROGRAM

Starts SERVER_PROGRAM (which prints its port and runs until its standard input ends),
then speaks hello, subscribe/snapshot, set/ack, update and error with it. Exits 0 when
every check holds, 1 on the first that does not or when python3-websockets is missing.
"""
import asyncio
import json
import math
import subprocess
import sys

try:
    import websockets
except ImportError:
    print("error: python3-websockets is not installed (apt-get install python3-websockets, "
          "or run make test, which installs it)")
    sys.exit(1)

TIMEOUT = 10.0


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


async def receive(ws):
    text = await asyncio.wait_for(ws.recv(), TIMEOUT)
    check(isinstance(text, str), "every message is a text frame")
    return text, json.loads(text)


async def receive_op(ws, op):
    while True:
        text, message = await receive(ws)
        if message.get("op") == op:
            return text, message


async def call(ws, request):
    await ws.send(json.dumps(request))
    while True:
        _, message = await receive(ws)
        if message.get("id") == request["id"]:
            return message


async def wait_for_value(ws, path, wanted):
    """Reads updates until `path` has a value for which wanted(value) holds."""
    while True:
        text, message = await receive_op(ws, "update")
        for entry in message["entries"]:
            if entry["path"] == path and wanted(entry["value"]):
                return text, entry


async def session(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/ws", open_timeout=TIMEOUT) as ws:
        _, hello = await receive(ws)
        check(hello["op"] == "hello", "the first message is the hello")
        check(hello["protocol"] == 1, "protocol version 1")
        check(hello["server"].startswith("ostrel/"), "server names itself")
        check(isinstance(hello["client_id"], int), "client_id is an integer")
        check(sorted(hello["types"]) == ["boolean", "double", "string"], "the three types")
        check(hello["limits"]["max_message_bytes"] == 65536, "message limit announced")

        snapshot = await call(ws, {"op": "subscribe", "id": 1, "prefix": "demo"})
        check(snapshot["op"] == "snapshot" and snapshot["prefix"] == "demo", "snapshot reply")
        paths = [e["path"] for e in snapshot["entries"]]
        check(paths == sorted(paths), "snapshot sorted by path")
        check(paths == ["demo/flag", "demo/in", "demo/name", "demo/out"], f"snapshot {paths}")
        by_path = {e["path"]: e for e in snapshot["entries"]}
        check(by_path["demo/in"]["writable"] is True, "demo/in is writable")
        check(by_path["demo/out"]["writable"] is False, "demo/out is not writable")
        check(by_path["demo/flag"] == {"path": "demo/flag", "type": "boolean", "value": False,
                                       "writable": False}, "boolean entry as documented")
        check(by_path["demo/name"]["value"] == "korvane", "string entry")

        ack = await call(ws, {"op": "set", "id": 2, "path": "demo/in", "type": "double",
                              "value": 21})
        check(ack == {"op": "ack", "id": 2}, f"set acknowledged: {ack}")
        # The server's process hears the write and answers through demo/out.
        await wait_for_value(ws, "demo/out", lambda v: v == 42.0)

        error = await call(ws, {"op": "set", "id": 3, "path": "demo/in", "type": "boolean",
                                "value": True})
        check(error["op"] == "error" and error["code"] == "type_mismatch",
              f"type mismatch refused: {error}")
        check(error["message"] == "demo/in holds a double, not a boolean", "mismatch message")

        # An output of the server's process is its own: a client's write is refused, so that
        # the tree never shows a value the process does not hold.
        error = await call(ws, {"op": "set", "id": 3, "path": "demo/flag", "type": "boolean",
                                "value": True})
        check(error["op"] == "error" and error["code"] == "read_only",
              f"write to an output refused: {error}")

        error = await call(ws, {"op": "jump", "id": 4})
        check(error["code"] == "unknown_op", "unknown op")

        ack = await call(ws, {"op": "set", "id": 5, "path": "demo/mine", "type": "string",
                              "value": "from python"})
        check(ack["op"] == "ack", "a client may make its own entry")
        _, entry = await wait_for_value(ws, "demo/mine", lambda v: v == "from python")
        check(entry.get("writable") is False, "a new entry's first update says writable")

        ack = await call(ws, {"op": "set", "id": 6, "path": "demo/in", "type": "double",
                              "value": "-Infinity"})
        check(ack["op"] == "ack", "non-finite doubles are written as strings")
        await wait_for_value(ws, "demo/out", lambda v: v == "-Infinity")

        await call(ws, {"op": "set", "id": 7, "path": "demo/in", "type": "double",
                        "value": -0.0})
        text, entry = await wait_for_value(
            ws, "demo/in", lambda v: v == 0.0 and math.copysign(1.0, v) < 0)
        check('"value":-0.0' in text, "negative zero written as -0.0")

        tiny = 5e-324
        await call(ws, {"op": "set", "id": 8, "path": "demo/in", "type": "double",
                        "value": tiny})
        await wait_for_value(ws, "demo/in", lambda v: v == tiny)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        port_line = server.stdout.readline()
        if not port_line.strip().isdigit():
            print(f"FAIL: the server printed no port ({port_line!r})")
            return 1
        asyncio.run(session(int(port_line)))
        print("ok: the third-party client spoke the documented protocol")
        return 0
    except CheckFailed as failure:
        print(f"FAIL: {failure}")
        return 1
    except (asyncio.TimeoutError, websockets.exceptions.WebSocketException, OSError,
            KeyError, ValueError) as failure:
        print(f"FAIL: {type(failure).__name__}: {failure}")
        return 1
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
