// MCAP files of ours read by readers we did not write, and a file of theirs read by ours:
// @mcap/core's McapStreamReader and McapIndexedReader (with @mcap/support's zstd handler) on
// files that mcap_interop writes, a writer killed with SIGKILL mid-run, and a fixture that
// @mcap/core's McapWriter writes for mcap_interop to dump.

import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../../web");
// Test packages of the dashboard, installed in web/node_modules by scripts/install-deps.sh.
const require = createRequire(path.join(webDir, "package.json"));
const { McapStreamReader, McapIndexedReader, McapWriter, TempBuffer } = require("@mcap/core");
const { loadDecompressHandlers } = require("@mcap/support");

const interop = process.env.MCAP_INTEROP;
const workDir = process.env.MCAP_WORK_DIR;
/** How long any single wait may take, enough for a loaded two-core machine. */
const DEADLINE_MS = 20000;

const decoder = new TextDecoder();
const encoder = new TextEncoder();

function freshFile(name) {
  fs.mkdirSync(workDir, { recursive: true });
  const file = path.join(workDir, name);
  for (const f of [file, `${file}.part`]) fs.rmSync(f, { force: true });
  return file;
}

/** A message as both sides print it: timestamps as decimal strings, data as text. */
function plain(m) {
  return {
    channelId: m.channelId,
    sequence: m.sequence,
    logTime: String(m.logTime),
    publishTime: String(m.publishTime),
    data: typeof m.data === "string" ? m.data : decoder.decode(m.data),
  };
}

/** Sorted by log time, in written order among equal times (what a reader gives). */
function byLogTime(messages) {
  return messages
    .map((m, i) => [m, i])
    .sort(([a, i], [b, j]) => {
      const d = BigInt(a.logTime) - BigInt(b.logTime);
      return d < 0n ? -1 : d > 0n ? 1 : i - j;
    })
    .map(([m]) => m);
}

/** Feeds `bytes` to a McapStreamReader in pieces; returns every record and the reader. */
function streamRecords(bytes, decompressHandlers, piece = 997) {
  const reader = new McapStreamReader({ decompressHandlers, includeChunks: true, validateCrcs: true });
  const records = [];
  for (let at = 0; at < bytes.length; at += piece) {
    reader.append(bytes.subarray(at, at + piece));
    for (let r; (r = reader.nextRecord()); ) records.push(r);
  }
  return { records, reader };
}

function bufferReadable(bytes) {
  return {
    size: async () => BigInt(bytes.length),
    read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
  };
}

async function collect(iterable) {
  const out = [];
  for await (const item of iterable) out.push(item);
  return out;
}

for (const compression of ["zstd", "none"]) {
  const file = freshFile(`ours-${compression}.mcap`);
  const manifestFile = `${file}.json`;
  execFileSync(interop, ["write", file, compression, manifestFile]);
  const manifest = JSON.parse(fs.readFileSync(manifestFile, "utf8"));
  const bytes = new Uint8Array(fs.readFileSync(file));

  test(`McapStreamReader reads our ${compression} file to its end, CRCs checked`, async () => {
    const { records, reader } = streamRecords(bytes, await loadDecompressHandlers());
    assert.equal(reader.done(), true, "a complete file with its footer");
    const messages = records.filter((r) => r.type === "Message").map(plain);
    assert.deepEqual(messages, manifest.messages, "every message, in the order written");

    const chunks = records.filter((r) => r.type === "Chunk");
    assert.ok(chunks.length > 20, `many chunks (${chunks.length})`);
    for (const chunk of chunks) {
      assert.equal(chunk.compression, compression === "zstd" ? "zstd" : "");
      assert.notEqual(chunk.uncompressedCrc, 0);
    }
    const dataEnd = records.find((r) => r.type === "DataEnd");
    assert.notEqual(dataEnd.dataSectionCrc, 0);
    const footer = records.find((r) => r.type === "Footer");
    assert.notEqual(footer.summaryStart, 0n);
    assert.notEqual(footer.summaryCrc, 0);
    // Each chunk is followed by one Message Index per channel with a message in it.
    for (let i = 0; i < records.length; ++i) {
      if (records[i].type !== "Chunk") continue;
      const inChunk = new Set();
      let j = i + 1;
      for (; j < records.length && records[j].type !== "MessageIndex"; ++j) {
        if (records[j].type === "Message") inChunk.add(records[j].channelId);
      }
      const indexed = [];
      for (; j < records.length && records[j].type === "MessageIndex"; ++j) {
        indexed.push(records[j].channelId);
      }
      assert.deepEqual(indexed.sort(), [...inChunk].sort(), `message indexes after chunk ${i}`);
    }
  });

  test(`McapIndexedReader finds the messages of our ${compression} file by topic and time`, async () => {
    const reader = await McapIndexedReader.Initialize({
      readable: bufferReadable(bytes),
      decompressHandlers: await loadDecompressHandlers(),
    });
    const expected = byLogTime(manifest.messages);
    assert.deepEqual((await collect(reader.readMessages())).map(plain), expected);

    for (const channel of manifest.channels) {
      const got = await collect(reader.readMessages({ topics: [channel.topic] }));
      assert.deepEqual(got.map(plain), expected.filter((m) => m.channelId === channel.id),
        channel.topic);
    }
    const first = BigInt(expected[0].logTime);
    const windows = [
      [first, first],
      [first + 100_000_000n, first + 180_000_000n],
      [BigInt(expected[300].logTime), BigInt(expected[300].logTime) + 5_000_000n],
    ];
    for (const [startTime, endTime] of windows) {
      const got = await collect(reader.readMessages({ startTime, endTime }));
      assert.deepEqual(got.map(plain), expected.filter(
        (m) => BigInt(m.logTime) >= startTime && BigInt(m.logTime) <= endTime),
        `window ${startTime}..${endTime}`);
    }

    // Neither reader checks Data End's CRC: it covers every byte before Data End.
    assert.equal(reader.dataSectionCrc, zlib.crc32(bytes.subarray(0, Number(reader.dataEndOffset))));

    const stats = reader.statistics;
    assert.equal(stats.messageCount, BigInt(manifest.messages.length));
    assert.equal(stats.schemaCount, manifest.schemas.length);
    assert.equal(stats.channelCount, manifest.channels.length);
    assert.equal(stats.metadataCount, manifest.metadata.length);
    assert.equal(stats.chunkCount, reader.chunkIndexes.length);
    assert.equal(stats.messageStartTime, first);
    assert.equal(stats.messageEndTime, BigInt(expected.at(-1).logTime));
    for (const channel of manifest.channels) {
      const count = manifest.messages.filter((m) => m.channelId === channel.id).length;
      assert.equal(stats.channelMessageCounts.get(channel.id), BigInt(count), channel.topic);
    }

    assert.deepEqual([...reader.channelsById.values()].map((c) => ({
      id: c.id, schemaId: c.schemaId, topic: c.topic, messageEncoding: c.messageEncoding,
      metadata: Object.fromEntries(c.metadata),
    })), manifest.channels);
    assert.deepEqual([...reader.schemasById.values()].map((s) => ({
      id: s.id, name: s.name, encoding: s.encoding, data: decoder.decode(s.data),
    })), manifest.schemas);
    const metadata = await collect(reader.readMetadata());
    assert.deepEqual(metadata.map((m) => ({ name: m.name, metadata: Object.fromEntries(m.metadata) })),
      manifest.metadata);
  });
}

test("a writer killed with SIGKILL leaves a part file read up to its last written chunk", async () => {
  const file = freshFile("killed.mcap");
  const child = spawn(interop, ["run-until-killed", file], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal)));
  let lines = [];
  let buffered = "";
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no third chunk written in time")), DEADLINE_MS);
    child.stdout.on("data", (data) => {
      buffered += data;
      const parts = buffered.split("\n");
      buffered = parts.pop();
      lines = lines.concat(parts);
      if (lines.length >= 3) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  child.kill("SIGKILL");
  assert.equal(await exited, "SIGKILL");
  const reported = Number(lines.at(-1).split(" ")[1]);

  assert.equal(fs.existsSync(file), false, "the name appears only once the file is complete");
  const bytes = new Uint8Array(fs.readFileSync(`${file}.part`));
  const { records, reader } = streamRecords(bytes, await loadDecompressHandlers());
  assert.equal(reader.done(), false, "no footer: the writer did not finish");
  const messages = records.filter((r) => r.type === "Message");
  assert.ok(messages.length >= reported, `${messages.length} messages, ${reported} reported written`);
  messages.forEach((m, i) => {
    assert.equal(m.sequence, i);
    assert.equal(decoder.decode(m.data), `{"i":${i}}`);
  });
  // What is left unread is at most a chunk cut by the kill, never a whole record.
  assert.ok(reader.bytesRemaining() < bytes.length / 3, `${reader.bytesRemaining()} bytes unread`);

  // Ours reads the same messages and says where it stopped.
  const ours = JSON.parse(execFileSync(interop, ["dump", `${file}.part`], { encoding: "utf8" }));
  assert.equal(ours.usedSummary, false);
  assert.equal(ours.damage.offset, bytes.length - reader.bytesRemaining());
  assert.deepEqual(ours.messages.map((m) => m.sequence), messages.map((m) => m.sequence));
});

/** Known values at known times across three tables, with a type change, as @mcap/core writes them. */
async function writeFixture(options) {
  const buffer = new TempBuffer();
  const writer = new McapWriter({ writable: buffer, ...options });
  await writer.start({ profile: "", library: "mcap-core-fixture" });
  const pwm = await writer.registerSchema({ name: "PWM", encoding: "jsonschema",
    data: encoder.encode('{"type":"object","properties":{"speed":{"type":"number"}}}') });
  const dio = await writer.registerSchema({ name: "DIO", encoding: "jsonschema",
    data: encoder.encode('{"type":"object","properties":{"value":{"type":"boolean"}}}') });
  const dioString = await writer.registerSchema({ name: "DIO (value: string)", encoding: "jsonschema",
    data: encoder.encode('{"type":"object","properties":{"value":{"type":"string"}}}') });
  const channels = [
    await writer.registerChannel({ schemaId: pwm, topic: "/sim/PWM/PWM0", messageEncoding: "json", metadata: new Map() }),
    await writer.registerChannel({ schemaId: dio, topic: "/sim/DIO/DIO0", messageEncoding: "json", metadata: new Map([["k", "v"]]) }),
    await writer.registerChannel({ schemaId: 0, topic: "/notes", messageEncoding: "json", metadata: new Map() }),
  ];
  const retyped = await writer.registerChannel({ schemaId: dioString, topic: "/sim/DIO/DIO0",
    messageEncoding: "json", metadata: new Map() });
  await writer.addMetadata({ name: "fixture", metadata: new Map([["by", "@mcap/core"]]) });
  const messages = [];
  for (let i = 0; i < 120; ++i) {
    const channelId = i >= 100 && i % 3 === 1 ? retyped : channels[i % 3];
    const data = channelId === retyped ? `{"value":"v${i}"}`
      : i % 3 === 0 ? `{"speed":${i / 100}}` : i % 3 === 1 ? `{"value":${i % 2 === 0}}` : `{"note":${i}}`;
    // Every tenth message is logged 3 ms before the one written before it.
    const logTime = 5_000_000_000n + BigInt(i) * 1_000_000n - (i % 10 === 9 ? 3_000_000n : 0n);
    const message = { channelId, sequence: i, logTime, publishTime: logTime + 1n, data: encoder.encode(data) };
    await writer.addMessage(message);
    messages.push(plain(message));
  }
  await writer.end();
  return { bytes: buffer.get(), messages };
}

for (const [name, options, usesSummary] of [
  ["chunked", { chunkSize: 600 }, true],
  ["unchunked", { useChunks: false }, false],
]) {
  test(`our reader gives the messages of @mcap/core's ${name} fixture`, async () => {
    const { bytes, messages } = await writeFixture(options);
    const file = freshFile(`fixture-${name}.mcap`);
    fs.writeFileSync(file, bytes);
    const dump = (...args) => JSON.parse(execFileSync(interop, ["dump", file, ...args], { encoding: "utf8" }));

    const all = dump();
    assert.equal(all.usedSummary, usesSummary);
    assert.equal(all.damage, null);
    assert.equal(all.cursorDamage, null);
    assert.deepEqual(all.header, { profile: "", library: "mcap-core-fixture" });
    assert.deepEqual(all.messages, byLogTime(messages));
    assert.equal(all.statistics.messageCount, String(messages.length));
    assert.deepEqual(all.channels.map((c) => c.topic), ["/sim/PWM/PWM0", "/sim/DIO/DIO0", "/notes", "/sim/DIO/DIO0"]);
    assert.deepEqual(all.channels[1].metadata, { k: "v" });
    assert.deepEqual(all.schemas.map((s) => s.name), ["PWM", "DIO", "DIO (value: string)"]);
    assert.deepEqual(all.metadata, [{ name: "fixture", metadata: { by: "@mcap/core" } }]);
    if (usesSummary) assert.ok(all.statistics.chunkCount > 3, `${all.statistics.chunkCount} chunks`);

    const start = 5_040_000_000n;
    const end = 5_080_000_000n;
    const window = dump("--start", String(start), "--end", String(end), "--topic", "/sim/DIO/DIO0");
    const dioIds = all.channels.filter((c) => c.topic === "/sim/DIO/DIO0").map((c) => c.id);
    assert.deepEqual(window.messages, byLogTime(messages).filter((m) => dioIds.includes(m.channelId)
      && BigInt(m.logTime) >= start && BigInt(m.logTime) <= end));
    assert.ok(window.messages.length > 5);
  });
}
