#!/usr/bin/env python3
"""Writes the MCAP fuzz target's seeds and kept inputs: a small recording in the tree's
mapping, written record by record, and the damaged forms the reader must survive (sizes
that claim more than the file holds, a summary that is the whole file or contradicts
itself, text that would split a line, tables deeper than JSON's default depth).

seeds/mcap/real-demo-robot.mcap is not written here: it is a second of the demo robot
recorded by the in-process recorder (korvane-sim --record, zstd chunks), kept as it is.
The three files the reader once believed (a chunk claiming 1 GiB, an attachment spanning
the file, a Footer whose summary starts at byte 8) are also kept in regressions/mcap/, so
that every run replays them."""
import json
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
MAGIC = b"\x89MCAP0\r\n"
T0 = 1_700_000_000_000_000_000


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def u64(v):
    return struct.pack("<Q", v)


def string(s):
    b = s.encode() if isinstance(s, str) else s
    return u32(len(b)) + b


def record(opcode, content, length=None):
    return bytes([opcode]) + u64(len(content) if length is None else length) + content


def header():
    return record(0x01, string("") + string("seed"))


def schema(sid, name, data):
    return record(0x03, u16(sid) + string(name) + string("jsonschema") + string(data))


def channel(cid, sid, topic, encoding="json"):
    return record(0x04, u16(cid) + u16(sid) + string(topic) + string(encoding) + u32(0))


def message(cid, seq, t, data):
    return record(0x05, u16(cid) + u32(seq) + u64(t) + u64(t) + data.encode())


def chunk(records, start, end, claimed=None, compression=""):
    return record(0x06, u64(start) + u64(end) + u64(len(records) if claimed is None else claimed)
                  + u32(zlib.crc32(records)) + string(compression) + u64(len(records)) + records)


def chunk_index(start, end, offset, length, size):
    return record(0x08, u64(start) + u64(end) + u64(offset) + u64(length) + u32(0) + u64(0)
                  + string("") + u64(size) + u64(size))


def statistics(count, start, end):
    return record(0x0B, u64(count) + u16(1) + u32(1) + u32(0) + u32(0) + u32(1) + u64(start)
                  + u64(end) + u32(10) + u16(1) + u64(count))


def data_end(crc):
    return record(0x0F, u32(crc))


def footer(summary_start, crc=0):
    return record(0x02, u64(summary_start) + u64(0) + u32(crc))


def pwm_schema():
    return json.dumps({"type": "object", "properties": {
        "speed": {"type": "number"}, "init?": {"type": "boolean"},
        "name": {"type": "string"}}}, separators=(",", ":"))


def deep_schema(depth):
    inner = {"type": "number"}
    for _ in range(depth):
        inner = {"type": "object", "properties": {"t": inner}}
    return json.dumps({"type": "object", "properties": {"t": inner}}, separators=(",", ":"))


def recording(topic="/sim/PWM/PWM0", schema_text=None, payloads=None, claimed=None,
              summary=True, summary_at=None, extra_summary=b"", stats_start=None, encoding="json"):
    """A recording of one channel: its messages in one chunk, and a summary that indexes it."""
    schema_text = schema_text or pwm_schema()
    payloads = payloads or ['{"speed":0.5,"init?":true,"name":"left"}',
                            '{"speed":-0.25,"init?":true,"name":"left"}',
                            '{"speed":"NaN","init?":false,"name":"l\\u00e9ft"}']
    records = schema(1, "sim.PWM.PWM0", schema_text) + channel(1, 1, topic, encoding)
    for i, p in enumerate(payloads):
        records += message(1, i, T0 + i * 100_000_000, p)
    end = T0 + (len(payloads) - 1) * 100_000_000
    out = MAGIC + header()
    chunk_at = len(out)
    out += chunk(records, T0, end, claimed)
    chunk_length = len(out) - chunk_at
    out += data_end(zlib.crc32(out))
    if not summary:
        return out + footer(0) + MAGIC
    summary_start = len(out)
    out += schema(1, "sim.PWM.PWM0", schema_text) + channel(1, 1, topic, encoding) + extra_summary
    out += chunk_index(T0, end, chunk_at, chunk_length, len(records))
    out += statistics(len(payloads), T0 if stats_start is None else stats_start, end)
    return out + footer(summary_at if summary_at is not None else summary_start) + MAGIC


def attachment_spanning(claimed):
    """A Header, then an Attachment record that claims `claimed` bytes, of which the file has
    a few."""
    content = u64(T0) + u64(T0) + string("a") + string("application/octet-stream") + u64(64)
    return MAGIC + header() + record(0x09, content + bytes(64), length=claimed)


SEEDS = {
    "sound.mcap": recording(),
    "unindexed.mcap": recording(summary=False),
    "not-json.mcap": recording(encoding="protobuf"),
    "topic-with-newline.mcap": recording(topic="/sim/A\nostrel: forged"),
    "field-with-control.mcap": recording(
        schema_text=json.dumps({"type": "object", "properties": {"a\u001b[2J": {"type": "number"}}}),
        payloads=['{"a\\u001b[2J":1}']),
    "deep-table.mcap": recording(schema_text=deep_schema(40),
                                 payloads=['{"t":' * 41 + "1" + "}" * 41]),
    "duplicate-channel-in-summary.mcap": recording(extra_summary=channel(1, 1, "/sim/Other")),
    "statistics-start-zero.mcap": recording(stats_start=0),
    "lz4-chunk.mcap": MAGIC + header() + chunk(b"xyz", 0, 0, compression="lz4") + footer(0) + MAGIC,
}

REGRESSIONS = {
    "chunk-claims-1-gib.mcap": recording(claimed=1 << 30),
    "chunk-claims-200-mib.mcap": recording(claimed=200 << 20),
    "attachment-spans-4-gib.mcap": attachment_spanning(4 << 30),
    "summary-starts-at-byte-8.mcap": recording(summary_at=8),
}


def main():
    for folder, files in (("seeds", {**SEEDS, **REGRESSIONS}), ("regressions", REGRESSIONS)):
        out = HERE / folder / "mcap"
        out.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
