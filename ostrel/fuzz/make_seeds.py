#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: the JSON examples of docs/protocol.md, the bad inputs
the server's tests send, and WebSocket and HTTP byte sequences of each kind the server must
survive. Run it again after changing the protocol's examples; the seeds are kept in the
repository so that every fuzzing run starts from them.

Session inputs start with one byte, mode + 3 * ending + 12 * protocol + 24 * greeting (see
SessionFuzzer.cpp). The session target's dictionary, session.dict, holds the words of both
protocols and the frame headers."""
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
    # Numbers out of a double's range, and the smallest that still rounds to a double.
    '{"op":"set","id":9,"path":"sim/speed","type":"double","value":1e400}',
    '{"op":"set","id":9,"path":"sim/speed","type":"double","value":-1e400}',
    '{"op":"set","id":9,"path":"sim/speed","type":"double","value":1e-400}',
    '{"op":"set","id":9,"path":"sim/speed","type":"double","value":2.4703282292062328e-324}',
]

# What a Foxglove client sends (docs/foxglove.md), well-formed or not: channel and
# parameter requests, and the ops the endpoint does not offer.
FOXGLOVE_MESSAGES = [
    '{"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]}',
    '{"op":"subscribe","subscriptions":[{"id":1,"channelId":1},{"id":1,"channelId":1}]}',
    '{"op":"subscribe","subscriptions":[{"id":2,"channelId":999999},{"id":-1,"channelId":1}]}',
    '{"op":"unsubscribe","subscriptionIds":[1,2,4294967295]}',
    '{"op":"unsubscribe","subscriptionIds":["x"]}',
    '{"op":"getParameters","id":"all","parameterNames":[]}',
    '{"op":"getParameters","id":7,"parameterNames":["sim/flag","/sim//speed/","sim/none"]}',
    '{"op":"getParameters","parameterNames":[1]}',
    '{"op":"setParameters","id":"s1","parameters":[{"name":"sim/flag","value":false}]}',
    '{"op":"setParameters","parameters":[{"name":"sim/flag","value":true}]}',
    '{"op":"setParameters","id":"s2","parameters":[{"name":"sim/speed","value":1e400,"type":"float64"}]}',
    '{"op":"setParameters","id":"s3","parameters":[{"name":"sim/flag","value":1e-400},{"name":"sim/name","value":"x"}]}',
    '{"op":"setParameters","id":"s4","parameters":[{"name":"sim/flag"},{"name":"sim/flag","value":[1]},{"name":"sim/flag","value":null,"type":"byte_array"}]}',
    '{"op":"setParameters","parameters":[{"value":1}]}',
    '{"op":"subscribeParameterUpdates","parameterNames":[]}',
    '{"op":"subscribeParameterUpdates","parameterNames":["sim/flag","sim/speed"]}',
    '{"op":"unsubscribeParameterUpdates","parameterNames":[]}',
    '{"op":"advertise","channels":[]}',
    '{"op":"fetchAsset","uri":"x","requestId":1}',
    '{"op":"subscribe"}',
    '{"op":7}',
    "{not json",
]
# Many subscriptions at once and one after another, and sets that every parameter
# subscriber hears of.
SUBSCRIBE_STORM = "\n".join(
    ['{"op":"subscribe","subscriptions":[' + ",".join(
        '{"id":%d,"channelId":%d}' % (i, 1 + i % 3) for i in range(200)) + "]}"]
    + ['{"op":"unsubscribe","subscriptionIds":[%d]}\n{"op":"subscribe","subscriptions":'
       '[{"id":%d,"channelId":1}]}' % (i, i) for i in range(50)])
PARAMETER_STORM = "\n".join(
    ['{"op":"subscribeParameterUpdates","parameterNames":[]}']
    + ['{"op":"setParameters","id":"p%d","parameters":[{"name":"sim/flag","value":%s}]}'
       % (i, "true" if i % 2 else "false") for i in range(100)]
    + ['{"op":"getParameters","id":"end","parameterNames":[]}'])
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

# Foxglove sessions' frames: binary messages (clientPublish, which it does not offer), and
# messages followed by frames that break the WebSocket rules.
FOXGLOVE_FRAME_SEEDS = {
    "binary-publish": (READ_THEN_RESET, frame(0x2, b"\x01\x01\x00\x00\x00{}")),
    "binary-empty": (CLOSE, frame(0x2, b"")),
    "subscribe-then-binary-reset": (RESET, text(FOXGLOVE_MESSAGES[0]) + frame(0x2, b"\x01")),
    "parameters-then-unmasked": (READ_THEN_RESET, text(FOXGLOVE_MESSAGES[5])
                                 + text('{"op":"ping"}', masked=False)),
    "set-pause-get": (CLOSE, text(FOXGLOVE_MESSAGES[8]) + PAUSE + text(FOXGLOVE_MESSAGES[5])),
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
    "upgrade-foxglove": (CLOSE, UPGRADE.replace(b"/ws", b"/")
                         + b"Sec-WebSocket-Protocol: foxglove.sdk.v1, foxglove.websocket.v1\r\n\r\n"
                         + text(FOXGLOVE_MESSAGES[5]) + close()),
    "upgrade-foxglove-file-origin": (HALF_CLOSE, UPGRADE + b"Origin: file://\r\n"
                                     b"Sec-WebSocket-Protocol: foxglove.websocket.v1\r\n\r\n"),
}

# Inputs that left a session behind for good: a binary frame and, in the same write, a
# frame that breaks the protocol; the client reads the close and resets the connection.
REGRESSIONS = {
    "binary-then-unmasked-reset": (READ_THEN_RESET, frame(0x2, b"x") + text('{"op":"ping"}', masked=False)),
    "binary-then-rsv1-reset": (READ_THEN_RESET, frame(0x2, b"x") + text('{"op":"ping"}', rsv=4)),
    "binary-then-invalid-utf8-reset": (READ_THEN_RESET, frame(0x2, b"x") + text(INVALID_UTF8)),
}

# Inputs that made the server write "websocket read: Bad file descriptor": requests, then a
# frame that breaks the rules, and a reset before the server read them (the greeting read
# first, so that the session does read them). The replies' write failed, the session closed
# its socket, and the teardown then read the closed socket.
BROKEN_AFTER_REQUESTS = {
    "stray-continuation": frame(0x0, b"{}"),
    "reserved-opcode-5": frame(0x5, b"{}"),
    "unmasked": text("{}", masked=False),
}
REQUESTS = {
    "own": "".join(text('{"op":"ping","id":%d}' % i).decode("latin-1") for i in (1, 2, 3)),
    "foxglove": "".join(text('{"op":"getParameters","parameterNames":[],"id":"%d"}' % i)
                        .decode("latin-1") for i in (1, 2, 3)),
}

# The words of both protocols and of WebSocket's frames, for libFuzzer's mutations.
DICTIONARY = [
    b'"op"', b'"id"', b'"ping"', b'"subscribe"', b'"unsubscribe"', b'"set"', b'"get"',
    b'"prefix"', b'"path"', b'"type"', b'"value"', b'"boolean"', b'"double"', b'"string"',
    b'"NaN"', b'"Infinity"', b'"-Infinity"', b'"sim/flag"', b'"sim/speed"', b'"sim/name"',
    b'"subscriptions"', b'"channelId"', b'"subscriptionIds"', b'"getParameters"',
    b'"setParameters"', b'"parameters"', b'"parameterNames"', b'"name"',
    b'"subscribeParameterUpdates"', b'"unsubscribeParameterUpdates"', b'"float64"',
    b'"float64_array"', b'"byte_array"', b'"advertise"', b'"fetchAsset"', b"1e400", b"-1e400",
    b"1e-400", b"5e-324", b"4294967295", b"18446744073709551616", b"true", b"false", b"null",
    b"<pause>", b"\x81", b"\x82", b"\x80", b"\x01", b"\x00", b"\x85", b"\x88", b"\x89", b"\x8a",
    b"\xc1", b"\x81\x80\x11\x22\x33\x44", b"\x88\x82\x11\x22\x33\x44",
    b"Sec-WebSocket-Protocol: foxglove.websocket.v1\r\n", b"foxglove.sdk.v1",
    b"Upgrade: websocket\r\n", b"Origin: ", b"Host: 127.0.0.1\r\n", b"\r\n\r\n",
]


def dictionary_line(i, word):
    r"""One entry of libFuzzer's dictionary format: name="value", with \\, \" and \xNN."""
    def escape(b):
        if b in b'"\\':
            return "\\" + chr(b)
        return chr(b) if 0x20 <= b < 0x7f else "\\x%02x" % b
    return 'w%d="%s"' % (i, "".join(escape(b) for b in word))


def write(directory, name, data):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


def session_input(mode, ending, body, foxglove=False, greeted=False):
    return bytes([mode + 3 * ending + 12 * foxglove + 24 * greeted]) + body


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
    for i, m in enumerate(FOXGLOVE_MESSAGES):
        data = session_input(JSON_MODE, i % 4, m.encode(), foxglove=True, greeted=i % 2 == 1)
        write(session, "foxglove-json-" + hashlib.sha1(data).hexdigest()[:12], data)
    write(session, "foxglove-subscribe-storm", session_input(
        JSON_MODE, CLOSE, SUBSCRIBE_STORM.encode(), foxglove=True))
    write(session, "foxglove-parameter-storm", session_input(
        JSON_MODE, HALF_CLOSE, PARAMETER_STORM.encode(), foxglove=True, greeted=True))
    for name, (ending, body) in FOXGLOVE_FRAME_SEEDS.items():
        write(session, "foxglove-frames-" + name,
              session_input(FRAMES_MODE, ending, body, foxglove=True))
    for name, (ending, body) in HTTP_SEEDS.items():
        write(session, "http-" + name, session_input(HTTP_MODE, ending, body))
    for name, (ending, body) in REGRESSIONS.items():
        write(HERE / "regressions/session", name, session_input(FRAMES_MODE, ending, body))
    for protocol, requests in REQUESTS.items():
        for name, broken in BROKEN_AFTER_REQUESTS.items():
            write(HERE / "regressions/session", "%s-requests-then-%s-reset" % (protocol, name),
                  session_input(FRAMES_MODE, RESET, requests.encode("latin-1") + broken,
                                foxglove=protocol == "foxglove", greeted=True))
    # Bytes that are no HTTP made the server write "http read: bad method".
    write(HERE / "regressions/session", "http-tls-hello-half-close",
          session_input(HTTP_MODE, HALF_CLOSE, HTTP_SEEDS["not-http"][1]))
    (HERE / "session.dict").write_text(
        "# The words of both protocols and WebSocket frame headers; written by make_seeds.py.\n"
        + "".join(dictionary_line(i, w) + "\n" for i, w in enumerate(DICTIONARY)))


if __name__ == "__main__":
    main()
