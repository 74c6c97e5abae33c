// Recordings of the real programs read by readers we did not write: @mcap/core's
// McapStreamReader (CRCs checked) and McapIndexedReader (by topic and time window) on
// - a known run of changes made in the process (recording_script), a new entry and a type
//   change in it;
// - two threads' 10,000 changes, every one of them;
// - korvane-sim --record killed with SIGKILL: its part file, read to its last chunk;
// - 10 s of the demo robot, whose every channel Lichtblick's schema rules accept;
// - ostrel record against a server, matching what a client of our protocol saw.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Simulation, HOST, PORT, waitFor } from "../browser/harness.mjs";
import { openIndexed } from "../e2e/recorded-state.mjs";
import { OstrelClient, WebSocket, placeOf } from "../foxglove/clients.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
// Test packages of the dashboard, installed in web/node_modules by scripts/install-deps.sh.
const require = createRequire(path.join(webDir, "package.json"));
const { McapStreamReader } = require("@mcap/core");
const { loadDecompressHandlers } = require("@mcap/support");

const workDir = process.env.RECORDING_WORK_DIR;
/** How long any single wait may take, enough for a loaded two-core machine. */
const DEADLINE_MS = 20000;
const decoder = new TextDecoder();

function freshFile(name) {
  fs.mkdirSync(workDir, { recursive: true });
  const file = path.join(workDir, name);
  for (const f of [file, `${file}.part`]) fs.rmSync(f, { force: true });
  return file;
}

/** Every record of `bytes`, fed in pieces to a McapStreamReader that checks CRCs. */
async function streamRecords(bytes, piece = 4093) {
  const reader = new McapStreamReader({
    decompressHandlers: await loadDecompressHandlers(), includeChunks: true, validateCrcs: true,
  });
  const records = [];
  for (let at = 0; at < bytes.length; at += piece) {
    reader.append(bytes.subarray(at, at + piece));
    for (let r; (r = reader.nextRecord()); ) records.push(r);
  }
  return { records, reader };
}

/** The messages of a record list in file order: topic, schema name, times, parsed JSON. */
function messagesOf(records) {
  const schemas = new Map();
  const channels = new Map();
  const out = [];
  for (const r of records) {
    if (r.type === "Schema") schemas.set(r.id, r);
    if (r.type === "Channel") channels.set(r.id, r);
    if (r.type !== "Message") continue;
    const channel = channels.get(r.channelId);
    out.push({
      topic: channel.topic,
      schemaName: schemas.get(channel.schemaId).name,
      logTime: r.logTime,
      publishTime: r.publishTime,
      data: JSON.parse(decoder.decode(r.data)),
    });
  }
  return out;
}

async function collect(iterable) {
  const out = [];
  for await (const item of iterable) out.push(item);
  return out;
}

async function metadataOf(reader, name) {
  const [record] = await collect(reader.readMetadata({ name }));
  assert.ok(record, `a "${name}" metadata record`);
  return Object.fromEntries(record.metadata);
}

/** Sets `fields` to `value` in the nested object `into`. */
function put(into, fields, value) {
  let node = into;
  for (const f of fields.slice(0, -1)) node = (node[f] ??= {});
  node[fields.at(-1)] = value;
}

/** The schema name the live endpoint gives a topic's `generation`th channel. */
function schemaNameOf(topic, generation) {
  const base = topic === "/" ? "root" : topic.slice(1).replaceAll("/", ".");
  return generation > 1 ? `${base}@${generation}` : base;
}

/** Lichtblick's rules for a JSON channel's schema: what it maps, nothing it refuses. */
function checkLichtblickSchema(schema, where) {
  assert.equal(schema.type, "object", `${where}: the root is an object`);
  assert.equal(typeof schema.properties, "object", `${where}: with properties`);
  const walk = (node, at) => {
    assert.ok(!("oneOf" in node), `${at}: no oneOf`);
    switch (node.type) {
      case "object":
        assert.equal(typeof node.properties, "object", `${at}: an object has properties`);
        for (const [name, child] of Object.entries(node.properties)) walk(child, `${at}.${name}`);
        return;
      case "array":
        assert.ok(node.items && typeof node.items.type === "string", `${at}: typed items`);
        walk(node.items, `${at}[]`);
        return;
      case "boolean":
      case "number":
      case "integer":
      case "string":
        return;
      default:
        assert.fail(`${at}: type ${JSON.stringify(node.type)} is not one Lichtblick maps`);
    }
  };
  walk(schema, where);
}

/** Each leaf of a payload has its schema's type (a non-finite number as its name). */
function checkPayloadTypes(data, schema, at) {
  for (const [name, value] of Object.entries(data)) {
    const property = schema.properties[name];
    assert.ok(property, `${at}.${name} is in the schema`);
    if (property.type === "object") {
      checkPayloadTypes(value, property, `${at}.${name}`);
    } else if (property.type === "number") {
      assert.ok(typeof value === "number" || ["NaN", "Infinity", "-Infinity"].includes(value),
        `${at}.${name}: a number, got ${JSON.stringify(value)}`);
    } else {
      assert.equal(typeof value, property.type, `${at}.${name}`);
    }
  }
}

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest (make test)`);
  return value;
}

test("a known run: every message in order with its topic, log time and JSON", async () => {
  const file = freshFile("scripted.mcap");
  const { stdout } = await promisify(execFile)(required("RECORDING_SCRIPT"), ["scripted", file]);
  const steps = stdout.trim().split("\n").map((line) => JSON.parse(line));
  assert.ok(fs.existsSync(file) && !fs.existsSync(`${file}.part`), "renamed at the stop");

  // What each message must be: the topic's whole state after the step, on the channel of
  // the generation the live endpoint would give it then.
  const state = new Map();     // topic -> nested payload
  const types = new Map();     // topic -> Map(path -> type)
  const generation = new Map();
  const expected = [];
  for (const step of steps.filter((s) => s.recorded)) {
    const [topic, fields] = placeOf(step.path);
    const known = types.get(topic) ?? new Map();
    if (known.get(step.path) !== step.type) {
      generation.set(topic, (generation.get(topic) ?? 0) + 1);
      known.set(step.path, step.type);
      types.set(topic, known);
    }
    const payload = state.get(topic) ?? {};
    put(payload, fields, step.value);
    state.set(topic, payload);
    expected.push({
      topic, schemaName: schemaNameOf(topic, generation.get(topic)),
      data: structuredClone(payload), before: BigInt(step.before), after: BigInt(step.after),
    });
  }
  assert.ok(generation.get("/sim/PWM/PWM0") === 2 && generation.get("/sim/DIO/DIO3") === 2,
    "the run adds an entry to a channel and changes an entry's type");

  const bytes = new Uint8Array(fs.readFileSync(file));
  const { records, reader } = await streamRecords(bytes);
  assert.equal(reader.done(), true, "a complete file with its footer");
  const messages = messagesOf(records);
  assert.equal(messages.length, expected.length, "one message per change, none for a same value");
  messages.forEach((m, i) => {
    const e = expected[i];
    assert.equal(m.topic, e.topic, `message ${i}`);
    assert.equal(m.schemaName, e.schemaName, `message ${i}`);
    assert.deepEqual(m.data, e.data, `message ${i}: the table's whole state`);
    assert.ok(m.logTime >= e.before && m.logTime <= e.after,
      `message ${i}: logged when the set was made (${m.logTime} in [${e.before}, ${e.after}])`);
    assert.equal(m.publishTime, m.logTime, `message ${i}`);
  });
  for (const r of records.filter((r) => r.type === "Channel")) {
    assert.equal(r.messageEncoding, "json");
  }
  for (const r of records.filter((r) => r.type === "Schema")) {
    assert.equal(r.encoding, "jsonschema");
    checkLichtblickSchema(JSON.parse(decoder.decode(r.data)), r.name);
  }

  const indexed = await openIndexed(file);
  const all = await collect(indexed.readMessages());
  assert.deepEqual(all.map((m) => m.logTime), messages.map((m) => m.logTime),
    "the indexed reader finds every message, in the same order");
  const pwm0 = await collect(indexed.readMessages({ topics: ["/sim/PWM/PWM0"] }));
  assert.deepEqual(pwm0.map((m) => JSON.parse(decoder.decode(m.data))),
    expected.filter((e) => e.topic === "/sim/PWM/PWM0").map((e) => e.data), "by topic");
  const [from, to] = [messages[3].logTime, messages[7].logTime];
  const window = await collect(indexed.readMessages({ startTime: from, endTime: to }));
  assert.deepEqual(window.map((m) => m.logTime),
    messages.filter((m) => m.logTime >= from && m.logTime <= to).map((m) => m.logTime),
    "by time window, both ends included");

  assert.equal(indexed.statistics.messageCount, BigInt(expected.length));
  const perChannel = new Map();
  for (const m of all) perChannel.set(m.channelId, (perChannel.get(m.channelId) ?? 0n) + 1n);
  assert.deepEqual(new Map(indexed.statistics.channelMessageCounts), perChannel);
  const topicsOfChannels = [...indexed.channelsById.values()].map((c) => c.topic).sort();
  assert.deepEqual(topicsOfChannels, [...generation.entries()]
    .flatMap(([topic, n]) => Array(n).fill(topic)).sort(), "a channel per generation");
  for (const c of indexed.channelsById.values()) {
    assert.ok(indexed.schemasById.has(c.schemaId), `the schema of ${c.topic}`);
  }
  const start = await metadataOf(indexed, "recording");
  assert.equal(start.recorder, "in-process");
  assert.match(start.mode, /lossless/);
  assert.match(start.server, /^ostrel\/\d+\.\d+\.\d+$/);
  assert.equal((await metadataOf(indexed, "recording_end")).dropped_changes, "0");
});

test("two threads' 10,000 changes are all in the file", async () => {
  const file = freshFile("threads.mcap");
  await promisify(execFile)(required("RECORDING_SCRIPT"), ["threads", file]);
  const { records, reader } = await streamRecords(new Uint8Array(fs.readFileSync(file)));
  assert.equal(reader.done(), true);
  const messages = messagesOf(records).filter((m) => m.topic === "/load/T/T0");
  assert.equal(messages.length, 10000);
  // Each message is the table after one more change: one of a and b counts on by one.
  let previous = {};
  for (const [i, m] of messages.entries()) {
    const steps = ["a", "b"].map((k) => (m.data[k] ?? 0) - (previous[k] ?? 0));
    assert.deepEqual(steps.sort(), [0, 1], `message ${i}: ${JSON.stringify(m.data)}`);
    previous = m.data;
  }
  assert.deepEqual(previous, { a: 5000, b: 5000 });
  const indexed = await openIndexed(file);
  assert.equal(indexed.statistics.messageCount, 10000n);
  assert.equal((await metadataOf(indexed, "recording_end")).dropped_changes, "0");
});

test("korvane-sim killed with SIGKILL leaves a part file readable to its last chunk", async () => {
  const file = freshFile("killed.mcap");
  const sim = new Simulation(["--record", file]);
  await sim.start();
  const part = `${file}.part`;
  try {
    // Chunks are written at least once a second: wait for two of them.
    await waitFor("two chunks in the part file", async () => {
      if (!fs.existsSync(part)) return false;
      const { records } = await streamRecords(new Uint8Array(fs.readFileSync(part)));
      return records.filter((r) => r.type === "Chunk").length >= 2;
    }, { timeoutMs: DEADLINE_MS });
  } finally {
    assert.equal(await sim.stop("SIGKILL"), "SIGKILL");
  }
  assert.ok(!fs.existsSync(file), "never renamed");
  const { records, reader } = await streamRecords(new Uint8Array(fs.readFileSync(part)));
  assert.equal(reader.done(), false, "no footer: the recorder was killed");
  const chunks = records.filter((r) => r.type === "Chunk");
  assert.ok(chunks.length >= 2, `${chunks.length} chunks`);
  const messages = messagesOf(records);
  assert.ok(messages.length > 0);
  // Every message of the part file is in a whole chunk that the reader checked.
  const inChunks = records.filter((r) => r.type === "Message").length;
  assert.equal(messages.length, inChunks);
  const last = messages.at(-1).logTime;
  assert.ok(chunks.at(-1).messageEndTime === last, "read up to the last chunk's last message");
});

test("10 s of the demo robot: every channel follows Lichtblick's schema rules", async () => {
  const file = freshFile("demo.mcap");
  const sim = new Simulation(["--record", file]);
  await sim.start();
  await new Promise((resolve) => setTimeout(resolve, 10000));
  assert.equal(await sim.stop("SIGINT"), 0, sim.output);
  assert.match(sim.output, /korvane-sim: recorded .*demo\.mcap: \d+\.\d s, \d+ messages/);

  const indexed = await openIndexed(file);
  const topics = [...indexed.channelsById.values()].map((c) => c.topic);
  for (const topic of ["/sim/PWM/PWM0", "/sim/Encoder/Encoder0", "/sim/DriverStation",
    "/sim/AI/AI0", "/sim/DIO/DIO0", "/sim/RoboRIO/RoboRIO0"]) {
    assert.ok(topics.includes(topic), `a channel for ${topic}`);
  }
  const schemas = new Map();
  for (const channel of indexed.channelsById.values()) {
    assert.equal(channel.messageEncoding, "json", channel.topic);
    const schema = indexed.schemasById.get(channel.schemaId);
    assert.equal(schema.encoding, "jsonschema", channel.topic);
    const parsed = JSON.parse(decoder.decode(schema.data));
    checkLichtblickSchema(parsed, schema.name);
    schemas.set(channel.id, parsed);
  }
  const messages = await collect(indexed.readMessages());
  assert.equal(BigInt(messages.length), indexed.statistics.messageCount);
  const counts = new Map(indexed.statistics.channelMessageCounts);
  const last = new Map();
  for (const m of messages) {
    const data = JSON.parse(decoder.decode(m.data));
    const topic = indexed.channelsById.get(m.channelId).topic;
    checkPayloadTypes(data, schemas.get(m.channelId), topic);
    // A message per change: never the same state twice in a row on a topic.
    assert.notDeepEqual(data, last.get(topic), `${topic} at ${m.logTime}`);
    last.set(topic, data);
  }
  for (const channel of indexed.channelsById.values()) {
    // A channel is written with its first message: none is empty.
    assert.ok((counts.get(channel.id) ?? 0n) > 0n, `${channel.topic} has its messages`);
  }
  const pwm0 = await collect(indexed.readMessages({ topics: ["/sim/PWM/PWM0"] }));
  assert.ok(pwm0.length > 1, `the wheels' speed changes (${pwm0.length} messages)`);
});

/** A client of our protocol that keeps every snapshot and update it receives. */
class Watcher {
  received = [];
  #waiters = [];

  static async open(prefix) {
    const w = new Watcher();
    w.ws = new WebSocket(`ws://${HOST}:${PORT}/ws`);
    w.ws.on("message", (raw) => {
      const m = JSON.parse(raw.toString());
      if (m.op === "snapshot" || m.op === "update") w.received.push(m.entries);
      for (const check of [...w.#waiters]) check();
    });
    await once(w.ws, "open");
    w.ws.send(JSON.stringify({ op: "subscribe", id: 1, prefix }));
    await w.until("its snapshot", () => w.received.length >= 1);
    return w;
  }

  until(what, holds) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within ${DEADLINE_MS} ms`)),
        DEADLINE_MS);
      const check = () => {
        if (!holds()) return;
        clearTimeout(timer);
        this.#waiters = this.#waiters.filter((c) => c !== check);
        resolve();
      };
      this.#waiters.push(check);
      check();
    });
  }

  /** The state of each topic after the snapshot and after each update that touched it. */
  statesByTopic() {
    const state = new Map();
    const seen = new Map();
    for (const entries of this.received) {
      const touched = new Set();
      for (const e of entries) {
        const [topic, fields] = placeOf(e.path);
        const payload = state.get(topic) ?? {};
        put(payload, fields, e.value);
        state.set(topic, payload);
        touched.add(topic);
      }
      for (const topic of touched) {
        seen.set(topic, [...(seen.get(topic) ?? []), structuredClone(state.get(topic))]);
      }
    }
    return seen;
  }

  close() { this.ws.close(); }
}

/** The recorder's entry in /status: the client subscribed to exactly `prefix` other than us. */
async function recorderStatus(prefix, otherThan) {
  const status = await (await fetch(`http://${HOST}:${PORT}/status`)).json();
  return status.clients.find((c) => c.id !== otherThan && c.subscriptions.includes(prefix));
}

test("ostrel record's file holds what a client of our protocol saw", async () => {
  const file = freshFile("network.mcap");
  const sim = new Simulation(["--no-robot"]);
  await sim.start();
  const writer = await OstrelClient.open();
  let recorder;
  try {
    const set = async (p, type, value) => {
      const reply = await writer.request({ op: "set", path: p, type, value });
      assert.equal(reply.op, "ack", JSON.stringify(reply));
    };
    await set("rec/A/A0/x", "double", 1);
    await set("rec/B/B0/y", "boolean", true);
    await set("rec/C/C0/z", "string", "first");
    const watcher = await Watcher.open("rec");
    const watcherId = (await (await fetch(`http://${HOST}:${PORT}/status`)).json())
      .clients.find((c) => c.subscriptions.includes("rec")).id;

    recorder = spawn(required("OSTREL_CLI"),
      ["--port", String(PORT), "record", file, "--prefix", "rec"],
      { stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    recorder.stderr.on("data", (chunk) => { errors += chunk; });
    await waitFor("the recorder to subscribe", () => recorderStatus("rec", watcherId),
      { timeoutMs: DEADLINE_MS });

    // One change at a time, each heard by both clients before the next: nothing coalesces,
    // so both hear every step.
    const steps = [["rec/A/A0/x", "double", 2], ["rec/B/B0/y", "boolean", false],
      ["rec/C/C0/w", "double", 5], ["rec/D/D0/v", "string", "new table"],
      ["rec/A/A0/x", "double", 3], ["rec/Z/Z0/last", "boolean", true]];
    for (const [i, [p, type, value]] of steps.entries()) {
      await set(p, type, value);
      await watcher.until(`step ${i} at the watcher`, () => watcher.received.length >= i + 2);
      await waitFor(`step ${i} at the recorder`,
        async () => (await recorderStatus("rec", watcherId))?.sent >= i + 1,
        { timeoutMs: DEADLINE_MS });
    }
    const exited = once(recorder, "exit");
    recorder.kill("SIGINT");
    const [code] = await exited;
    assert.equal(code, 0, errors);
    assert.match(errors, /ostrel: recorded .*network\.mcap: /);
    watcher.close();

    const { records, reader } = await streamRecords(new Uint8Array(fs.readFileSync(file)));
    assert.equal(reader.done(), true);
    const byTopic = new Map();
    for (const m of messagesOf(records)) {
      byTopic.set(m.topic, [...(byTopic.get(m.topic) ?? []), m]);
    }
    const seen = watcher.statesByTopic();
    // The last step only shows that the ones before it had arrived.
    seen.delete("/rec/Z/Z0");
    byTopic.delete("/rec/Z/Z0");
    assert.deepEqual([...byTopic.keys()].sort(), [...seen.keys()].sort());
    for (const [topic, states] of seen) {
      assert.deepEqual(byTopic.get(topic).map((m) => m.data), states, topic);
    }
    assert.deepEqual(byTopic.get("/rec/C/C0").map((m) => m.schemaName), ["rec.C.C0", "rec.C.C0@2"],
      "a new entry re-advertises its channel, as the live endpoint does");
    const indexed = await openIndexed(file);
    const start = await metadataOf(indexed, "recording");
    assert.equal(start.recorder, "network");
    assert.match(start.mode, /^coalesced at the server's update period of [\d.]+ s/);
  } finally {
    if (recorder && recorder.exitCode === null && recorder.signalCode === null) {
      recorder.kill("SIGKILL");
    }
    writer.close();
    await sim.stop();
  }
});
