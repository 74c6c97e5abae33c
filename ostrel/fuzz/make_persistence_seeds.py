#!/usr/bin/env python3
"""Writes the persistence fuzzer's seed corpus: files as a server saves them, the examples
of docs/persistence.md, what a person may write around the entries, and the hostile files
a start must survive (cut short, NUL bytes after a power cut, an unknown version, paths the
protocol refuses, strings that are not UTF-8, the same path twice). Run it again after
changing the file's format; the seeds are kept in the repository so that every fuzzing run
starts from them."""
import hashlib
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
HEAD = b"[ostrel-persistent 1]\n"


def line(path, kind, value):
    return b'"' + path + b'" = ' + kind + b" " + value + b"\n"


def doc_examples():
    """Every block of docs/persistence.md that starts with the format line."""
    text = (ROOT / "docs" / "persistence.md").read_text(encoding="utf-8")
    for block in re.findall(r"```\n(\[ostrel-persistent 1\]\n.*?)```", text, re.S):
        yield block.encode("utf-8")


def seeds():
    saved = HEAD + b"".join([
        line(b"sim/AI/AI0/voltage", b"double", b"4.5"),
        line(b"sim/DIO/DIO0/value", b"boolean", b"true"),
        line(b"sim/Encoder/Encoder2/count", b"double", b"300.0"),
        line(b"sim/Tuning/arm kD", b"double", b"-0.0"),
        line(b"sim/Tuning/limit", b"double", b"Infinity"),
        line(b"sim/Tuning/nan", b"double", b"-NaN(0x8000000000001)"),
        line(b"sim/Tuning/note", b"string", b'"two\\nlines, \\"quoted\\" \\x07"'),
        line(b"sim/Tuning/\xc3\xbcber", b"string", b'"caf\xc3\xa9 \xf0\x9f\x8e\x89"'),
    ])
    yield "saved", saved
    for i, example in enumerate(doc_examples()):
        yield f"doc-example-{i}", example
    yield "by-hand", (HEAD + b"# tuned by hand\n; an ini comment\n\n \t\n"
                      b'\t"sim/a"=double   2 \r\n"sim/b"\t=\tboolean\tfalse\n'
                      b'"sim/c" = string "no end of line at the end"')
    yield "cut-short", HEAD + line(b"sim/a", b"double", b"1.0") + b'"sim/b" = string "half'
    yield "nul-after-power-cut", b"\0" * 512
    yield "nul-in-a-line", HEAD + b'"sim/a" = string "x\0y"\n' + line(b"sim/b", b"boolean", b"true")
    yield "empty", b""
    yield "no-format-line", line(b"sim/a", b"double", b"1.0")
    yield "unknown-version", b"[ostrel-persistent 9]\n" + line(b"sim/a", b"double", b"1.0")
    yield "unknown-type", HEAD + line(b"sim/a", b"double[]", b"[1.0, 2.0]")
    yield "duplicate-path", HEAD + line(b"sim/a", b"double", b"1.0") + line(b"sim/a", b"double", b"2.0")
    yield "path-over-255-bytes", HEAD + line(b"sim/" + b"p" * 300, b"boolean", b"true")
    yield "path-with-control-characters", HEAD + line(b"sim/a\\x01b\\tc", b"boolean", b"true")
    yield "path-not-utf-8", HEAD + line(b"sim/caf\\xe9", b"boolean", b"true")
    yield "path-not-in-normal-form", HEAD + line(b"/sim//a/", b"boolean", b"true")
    yield "path-in-the-replay-table", HEAD + line(b"replay/time", b"double", b"3.0")
    bad = [b"\\x80", b"\\xc0\\xaf", b"\\xed\\xa0\\x80", b"\\xff", b"\\xe2\\x82", b"\\xf4\\x90\\x80\\x80"]
    yield "strings-not-utf-8", HEAD + b"".join(
        line(b"sim/s%d" % i, b"string", b'"a' + seq + b'z"') for i, seq in enumerate(bad))
    yield "bad-escapes", HEAD + line(b"sim/a", b"string", b'"\\q"') + line(b"sim/b", b"string", b'"\\x4"')
    yield "many-bad-lines", HEAD + b"".join(b'"odd%d" = nothing\n' % i for i in range(30))


def main():
    out = HERE / "seeds" / "persistence"
    out.mkdir(parents=True, exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    for name, data in seeds():
        digest = hashlib.sha1(data).hexdigest()[:12]
        (out / f"{name}-{digest}").write_bytes(data)


if __name__ == "__main__":
    main()
