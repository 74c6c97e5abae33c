#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: the JSON examples of docs/protocol.md, the bad inputs
the server's tests send, and WebSocket and HTTP byte sequences of each kind the server must
survive. Run it again after changing the protocol's examples; the seeds are kept in the
repository so that every fuzzing run starts from them.

Session inputs start with one byte, mode + 3 * ending (see SessionFuzzer.cpp)."""
import hashlib
import json
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
JSON_MODE, FRAMES_MODE, HTTP_MODE = 0, 1, 2
RESET, HALF_CLOSE, READ_THEN_RESET, CLOSE = 0, 1, 2, 3
MASK = bytes([0x11, 0x22, 0x33, 0x44])
PAUSE = b"<pause>"  # the harness reads the server's answer here before writing on


def frame(opcode, payload=b"", fin=True, masked=True, rsv=0, announced=None):
    """One client frame; `announced` overrides the payload length written in the header."""
    n = len(payload) if announced is None else announced
    out = bytearray([(0x80 if fin else 0) | (rsv << 4) | opcode])
    mask_bit = 0x80 if masked else 0
    if n < 126:
        out.append(mask_bit | n)
    elif n <= 0xFFFF:
        out += bytes([mask_bit | 126]) + struct.pack(">H", n)
    else:
        out += bytes([mask_bit | 127]) + struct.pack(">Q", n)
    if masked:
        out += MASK
        payload = bytes(b ^ MASK[i % 4] for i, b in enumerate(payload))
    return bytes(out + payload)


def text(s, **kw):
    return frame(0x1, s.encode() if isinstance(s, str) else s, **kw)


def close(code=1000, reason=b"", **kw):
    return frame(0x8, struct.pack(">H", code) + reason, **kw)


def doc_examples():
    """Every JSON object written in docs/protocol.md, one per example."""
    doc = (ROOT / "docs/protocol.md").read_text()
    found = []
    for block in re.findall(r"```(?:json)?\n(.*?)```", doc, re.S):
        for part in re.split(r"\n(?=[<>{] )|→|\n(?=\{)", block):
            part = part.strip().lstrip("<> ").strip()
            if not part.startswith("{"):
                continue
            try:
                json.loads(part)
            except ValueError:
                continue
            found.append(part.replace("\n", ""))
    return found


def session_requests():
    """The client's side of the whole session in docs/protocol.md."""
    doc = (ROOT / "docs/protocol.md").read_text()
    block = doc.split("## A whole session", 1)[1]
    return [line[2:] for line in block.splitlines() if line.startswith("> ")]


# The messages the server's bad-input tests send (ostrel/tests/server), as text.
BAD_MESSAGES = [
    '{"op":',
    '{"op":"ping"} x',
    "[1,2]",
    '{"op":"fly","id":1}',
    '{"op":5}',
    '{"id":1}',
    '{"op":"ping","id":"one"}',
    '{"op":"subscribe","prefix":1}',
    '{"op":"set","path":"sim/flag","type":"boolean"}',
    '{"op":"set","path":["sim"],"type":"boolean","value":true}',
    '{"op":"set","path":"sim/new","type":"int","value":1}',
    '{"op":"set","path":"sim/flag","type":"boolean","value":"true"}',
    '{"op":"set","path":"sim/speed","type":"double","value":"nan"}',
    '{"op":"set","path":"sim/new","type":"string","value":3}',
    '{"op":"set","path":"sim/flag","type":"string","value":"x"}',
    '{"op":"set","path":"//","type":"boolean","value":true}',
    '{"op":"set","path":"sim/a\\u0001b","type":"boolean","value":true}',
    '{"op":"set","path":"sim/' + "x" * 300 + '","type":"boolean","value":true}',
    '{"op":"get","path":"sim/none"}',
    '{"op":"fly","id":-12}',
    '{"op":"ping","id":18446744073709551615}',
    '{"op":"ping","id":1.5}',
    '{"op":"set","path":"a","type":"double","value":-0}',
    '{"op":"set","path":"a","type":"double","value":5e-324}',
    '{"op":"set","path":"a","type":"double","value":1.7976931348623157e+308}',
    '{"op":"set","path":"a","type":"double","value":0e999999}',
    '{"op":"set","path":"a","type":"double","value":18446744073709551615}',
    '{"op":"set","path":"a","type":"string","value":"\\u00e9\\ud83d\\ude00\\n"}',
    '{"op":"set","path":"a","type":"double","value":"-Infinity"}',
    '{"op":"subscribe","id":1,"prefix":"/sim//PWM/"}',
    "",
    "null",
]
INVALID_UTF8 = b'{"op":"ping","x":"\xff\xfe"}'

UPGRADE = (b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")

FRAME_SEEDS = {
    "ping-message": (CLOSE, text('{"op":"ping","id":1}')),
    "binary-frame": (READ_THEN_RESET, frame(0x2, b'{"op":"ping"}')),
    "invalid-utf8": (READ_THEN_RESET, text(INVALID_UTF8)),
    "oversized-announced": (READ_THEN_RESET, text(b'{"op":', announced=70000)),
    "fragmented-message": (CLOSE, text('{"op":"pi', fin=False) + frame(0x0, b'ng","id":2}')),
    "ping-between-fragments": (CLOSE, text('{"op":', fin=False) + frame(0x9, b"hi")
                               + frame(0x0, b'"ping"}')),
    "ws-ping": (CLOSE, frame(0x9, b"are you there")),
    "ws-pong": (CLOSE, frame(0xA, b"")),
    "close-with-reason": (HALF_CLOSE, close(1000, b"bye")),
    "close-too-short": (HALF_CLOSE, frame(0x8, b"\x03")),
    "close-bad-code": (READ_THEN_RESET, close(999)),
    "two-closes": (RESET, close() + close()),
    "unmasked": (READ_THEN_RESET, text('{"op":"ping"}', masked=False)),
    "rsv1": (READ_THEN_RESET, text('{"op":"ping"}', rsv=4)),
    "subscribe-then-reset": (RESET, text('{"op":"subscribe","id":1,"prefix":""}')
                             + text('{"op":"set","path":"sim/speed","type":"double","value":2}')),
    "unknown-opcode": (READ_THEN_RESET, frame(0x3, b"x")),
    "half-frame": (HALF_CLOSE, text('{"op":"ping"}')[:5]),
    "binary-then-ping-reset": (READ_THEN_RESET, frame(0x2, b"x") + frame(0x9, b"p")),
    "binary-then-long-close-half-close": (HALF_CLOSE, frame(0x2, b"x")
                                          + frame(0x8, b"\x03\xe8", announced=20)),
    "binary-read-close-then-long-close": (HALF_CLOSE, frame(0x2, b"x") + PAUSE
                                          + frame(0x8, b"\x03\xe8", announced=20)),
    "ping-pause-ping": (CLOSE, text('{"op":"ping","id":1}') + PAUSE + text('{"op":"ping","id":2}')),
}

HTTP_SEEDS = {
    "get-status": (HALF_CLOSE, b"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
    "get-root": (HALF_CLOSE, b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"),
    "post-status": (READ_THEN_RESET, b"POST /status HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n{}"),
    "put-root": (HALF_CLOSE, b"PUT / HTTP/1.1\r\nHost: localhost\r\n\r\n"),
    "plain-get-ws": (HALF_CLOSE, b"GET /ws HTTP/1.1\r\nHost: localhost\r\n\r\n"),
    "missing-file": (HALF_CLOSE, b"GET /nothing-here HTTP/1.1\r\nHost: localhost\r\n\r\n"),
    "dot-dot": (HALF_CLOSE, b"GET /../../etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n"),
    "no-host": (HALF_CLOSE, b"GET /status HTTP/1.1\r\n\r\n"),
    "other-host": (HALF_CLOSE, b"GET /status HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
    "two-requests": (HALF_CLOSE, b"GET /status HTTP/1.1\r\nHost: localhost\r\n\r\n"
                     b"GET / HTTP/1.0\r\nHost: localhost\r\n\r\n"),
    "chunked-body": (HALF_CLOSE, b"POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"3\r\nabc\r\n0\r\n\r\n"),
    "long-header": (HALF_CLOSE, b"GET / HTTP/1.1\r\nHost: localhost\r\nX: " + b"a" * 9000 + b"\r\n\r\n"),
    "upgrade-elsewhere": (HALF_CLOSE, UPGRADE.replace(b"/ws", b"/socket") + b"\r\n"),
    "upgrade-bad-origin": (HALF_CLOSE, UPGRADE + b"Origin: http://evil.example\r\n\r\n"),
    "upgrade-own-origin": (CLOSE, UPGRADE + b"Origin: http://127.0.0.1\r\n\r\n"
                           + text('{"op":"get","id":1,"path":"sim/flag"}') + close()),
    "upgrade-bad-version": (HALF_CLOSE, UPGRADE.replace(b"13", b"8") + b"\r\n"),
    "upgrade-then-frames": (RESET, UPGRADE + b"\r\n" + text('{"op":"subscribe","id":1,"prefix":"sim"}')
                            + frame(0x2, b"x")),
    "not-http": (HALF_CLOSE, b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03"),
}

# Inputs that left a session behind for good: a binary frame and, in the same write, a
# frame that breaks the protocol; the client reads the close and resets the connection.
REGRESSIONS = {
    "binary-then-unmasked-reset": (READ_THEN_RESET, frame(0x2, b"x") + text('{"op":"ping"}', masked=False)),
    "binary-then-rsv1-reset": (READ_THEN_RESET, frame(0x2, b"x") + text('{"op":"ping"}', rsv=4)),
    "binary-then-invalid-utf8-reset": (READ_THEN_RESET, frame(0x2, b"x") + text(INVALID_UTF8)),
}


def write(directory, name, data):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


def session_input(mode, ending, body):
    return bytes([mode + 3 * ending]) + body


def main():
    decode = HERE / "seeds/decode"
    session = HERE / "seeds/session"
    for d in (decode, session):
        if d.exists():
            for f in d.iterdir():
                f.unlink()
    messages = doc_examples() + session_requests() + BAD_MESSAGES
    for m in messages:
        data = m.encode()
        write(decode, "msg-" + hashlib.sha1(data).hexdigest()[:12], data)
    write(decode, "invalid-utf8", INVALID_UTF8)

    write(session, "json-whole-session", session_input(JSON_MODE, CLOSE, "\n".join(session_requests()).encode()))
    write(session, "json-subscribe-pause-set", session_input(
        JSON_MODE, HALF_CLOSE, b'{"op":"subscribe","id":1,"prefix":"sim"}\n<pause>\n'
        b'{"op":"set","id":2,"path":"sim/speed","type":"double","value":-0}'))
    for i, m in enumerate(BAD_MESSAGES):
        data = session_input(JSON_MODE, i % 4, m.encode())
        write(session, "json-" + hashlib.sha1(data).hexdigest()[:12], data)
    for name, (ending, body) in FRAME_SEEDS.items():
        write(session, "frames-" + name, session_input(FRAMES_MODE, ending, body))
    for name, (ending, body) in HTTP_SEEDS.items():
        write(session, "http-" + name, session_input(HTTP_MODE, ending, body))
    for name, (ending, body) in REGRESSIONS.items():
        write(HERE / "regressions/session", name, session_input(FRAMES_MODE, ending, body))


if __name__ == "__main__":
    main()
