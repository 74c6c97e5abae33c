// Writes a small recording in the live Foxglove endpoint's mapping with @mcap/core's
// McapWriter, a writer we did not write, then reads it back with @mcap/core's readers to
// check it. Usage: node make_fixture.mjs OUT_DIR
//
// OUT_DIR receives:
//  - replay-fixture.mcap: one JSON channel per topic, each message its table's whole state;
//    a new entry and a type change re-advertise a topic under "<name>@2" with a new channel
//    id; one protobuf channel that replay lists and skips;
//  - replay-fixture.expected.json: the tree's state at a few times, from the script's own
//    list of changes ({"times": [{"time": "<ns>", "entries": {path: {type, value}}}]});
//  - replay-fixture.messages.json: the channels and messages as the indexed reader found
//    them, for tests that do not read MCAP.

import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../../web");
// A development package of the dashboard, installed in web/node_modules.
const { McapWriter, McapStreamReader, McapIndexedReader, TempBuffer } = createRequire(
  path.join(webDir, "package.json"),
)("@mcap/core");

const outDir = process.argv[2];
if (!outDir) {
  console.error("usage: node make_fixture.mjs OUT_DIR");
  process.exit(2);
}

// Log times are nanoseconds since the Unix epoch, past 2^53 as a real recording's are.
const T0 = 1_700_000_000_000_000_000n;
const ms = (n) => T0 + BigInt(n) * 1_000_000n;

// The run: what changed when. Values are the tree's: doubles, booleans, strings.
const D = "double";
const B = "boolean";
const S = "string";
const changes = [
  [0, "sim/PWM/PWM0/speed", D, 0],
  [0, "sim/PWM/PWM0/position", D, 0.5],
  [0, "sim/PWM/PWM1/speed", D, -1],
  [0, "sim/DriverStation/enabled", B, false],
  [0, "sim/DriverStation/match_time", D, 15],
  [0, "sim/DriverStation/alliance/station", D, 1],
  [0, "sim/DriverStation/alliance/color", S, "red"],
  // A table whose name is also an entry's: the table's key gets a trailing '/'.
  [0, "sim/DriverStation/joystick", D, 0.25],
  [0, "sim/DriverStation/joystick/axis0", D, 0],
  [0, "sim/AI/AI0/voltage", D, 2.5],
  // The type a client gave; the simulation's own boolean replaces it at 400 ms.
  [0, "sim/DIO/DIO0/value", D, 1],
  [0, "sim/mode", S, "teleop \"quoted\" ü"],
  [0, "note", S, "at the root"],
  [100, "sim/PWM/PWM0/speed", D, 0.1 + 0.2],
  [100, "sim/DriverStation/enabled", B, true],
  [100, "sim/DriverStation/match_time", D, 14.9],
  [200, "sim/AI/AI0/voltage", D, NaN],
  [200, "sim/PWM/PWM1/speed", D, 5e-324],
  [300, "sim/PWM/PWM0/raw", D, 1500],
  [300, "sim/PWM/PWM0/speed", D, -0],
  [400, "sim/DIO/DIO0/value", B, true],
  [400, "sim/AI/AI0/voltage", D, -Infinity],
  [500, "sim/DriverStation/alliance/color", S, "blue"],
  [500, "sim/DriverStation/game_data", S, "LRL"],
  [600, "sim/PWM/PWM0/speed", D, 1],
  [600, "sim/PWM/PWM1/speed", D, 1.7976931348623157e308],
];
// The times whose state the sidecar gives: before the start, at and between changes, the end.
const expectedAt = [-1, 0, 50, 100, 250, 300, 399, 400, 550, 600];
// A channel replay cannot play, between the JSON messages.
const camera = { topic: "/camera/image", at: [50, 350], bytes: [0x0a, 0x03, 0x01, 0x02, 0x03] };

// --- The live endpoint's mapping (channels/Topics.h, ChannelCatalog.h) ---

function topicOf(entryPath) {
  const names = entryPath.split("/");
  const numbered = names.length >= 4 && new RegExp(`^${names[1]}[0-9]+$`).test(names[2]);
  const depth = numbered ? 3 : names.length >= 3 ? 2 : names.length === 2 ? 1 : 0;
  return { topic: "/" + names.slice(0, depth).join("/"), fields: names.slice(depth) };
}

function schemaNameOf(topic, generation) {
  const name = topic === "/" ? "root" : topic.slice(1).replaceAll("/", ".");
  return generation > 1 ? `${name}@${generation}` : name;
}

// The nested tree of a topic's entries: name -> {entry?: {type, value}, table?: tree}.
function treeOf(entries) {
  const root = new Map();
  for (const [fields, entry] of entries) {
    let table = root;
    fields.forEach((name, i) => {
      if (!table.has(name)) table.set(name, {});
      const slot = table.get(name);
      if (i === fields.length - 1) {
        slot.entry = entry;
      } else {
        slot.table ??= new Map();
        table = slot.table;
      }
    });
  }
  return root;
}

// Keys in byte order, a table beside an entry of its name with a trailing '/'.
function keysOf(tree) {
  const keys = [];
  for (const [name, slot] of tree) {
    if (slot.entry) keys.push([name, { entry: slot.entry }]);
    if (slot.table) keys.push([slot.entry ? `${name}/` : name, { table: slot.table }]);
  }
  return keys.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

const schemaType = { [D]: "number", [B]: "boolean", [S]: "string" };

function schemaOf(tree) {
  const properties = {};
  for (const [key, what] of keysOf(tree)) {
    properties[key] = what.table ? schemaOf(what.table) : { type: schemaType[what.entry.type] };
  }
  return { type: "object", properties };
}

// JSON as the endpoint writes it: non-finite doubles as "NaN", "Infinity", "-Infinity" and
// negative zero as -0.0, whose sign JSON.stringify would drop.
function doubleJson(x) {
  if (Number.isNaN(x)) return '"NaN"';
  if (!Number.isFinite(x)) return x > 0 ? '"Infinity"' : '"-Infinity"';
  if (Object.is(x, -0)) return "-0.0";
  return JSON.stringify(x);
}

function payloadOf(tree) {
  const parts = keysOf(tree).map(([key, what]) => {
    const value = what.table
      ? payloadOf(what.table)
      : what.entry.type === D
        ? doubleJson(what.entry.value)
        : JSON.stringify(what.entry.value);
    return `${JSON.stringify(key)}:${value}`;
  });
  return `{${parts.join(",")}}`;
}

// --- The run played into the tree, written as the endpoint would ---

const encoder = new TextEncoder();
const tree = new Map(); // entry path -> {type, value}
const topics = new Map(); // topic -> {generation, channelId, typesKey}
const written = []; // {channelId, topic, logTime, data}
const channels = []; // as registered, in order

const buffer = new TempBuffer();
const writer = new McapWriter({ writable: buffer, chunkSize: 600 });
await writer.start({ profile: "", library: "korvane replay fixture" });

async function advertise(topic, entries) {
  const known = topics.get(topic);
  const generation = known ? known.generation + 1 : 1;
  const schemaName = schemaNameOf(topic, generation);
  const schema = JSON.stringify(schemaOf(treeOf(entries)));
  const schemaId = await writer.registerSchema({
    name: schemaName,
    encoding: "jsonschema",
    data: encoder.encode(schema),
  });
  const channelId = await writer.registerChannel({
    topic,
    messageEncoding: "json",
    schemaId,
    metadata: new Map(),
  });
  channels.push({ id: channelId, topic, messageEncoding: "json", schemaName, schemaEncoding: "jsonschema", schema });
  return { generation, channelId };
}

const cameraSchema = await writer.registerSchema({
  name: "foxglove.CompressedImage",
  encoding: "protobuf",
  data: new Uint8Array([0x0a, 0x00]),
});
const cameraChannel = await writer.registerChannel({
  topic: camera.topic,
  messageEncoding: "protobuf",
  schemaId: cameraSchema,
  metadata: new Map(),
});
channels.push({
  id: cameraChannel,
  topic: camera.topic,
  messageEncoding: "protobuf",
  schemaName: "foxglove.CompressedImage",
  schemaEncoding: "protobuf",
  schema: "",
});

const times = [...new Set([...changes.map((c) => c[0]), ...camera.at])].sort((a, b) => a - b);
let sequence = 0;
for (const t of times) {
  const touched = new Set();
  for (const [at, entryPath, type, value] of changes) {
    if (at !== t) continue;
    tree.set(entryPath, { type, value });
    touched.add(topicOf(entryPath).topic);
  }
  for (const topic of [...touched].sort()) {
    const entries = [...tree]
      .filter(([p]) => topicOf(p).topic === topic)
      .map(([p, entry]) => [topicOf(p).fields, entry]);
    const typesKey = entries.map(([f, e]) => `${f.join("/")}:${e.type}`).sort().join(",");
    if (topics.get(topic)?.typesKey !== typesKey) {
      topics.set(topic, { ...(await advertise(topic, entries)), typesKey });
    }
    const data = payloadOf(treeOf(entries));
    const message = { channelId: topics.get(topic).channelId, topic, logTime: ms(t), data };
    written.push(message);
    await writer.addMessage({
      channelId: message.channelId,
      sequence: sequence++,
      logTime: message.logTime,
      publishTime: message.logTime,
      data: encoder.encode(data),
    });
  }
  if (camera.at.includes(t)) {
    written.push({ channelId: cameraChannel, topic: camera.topic, logTime: ms(t), data: null });
    await writer.addMessage({
      channelId: cameraChannel,
      sequence: sequence++,
      logTime: ms(t),
      publishTime: ms(t),
      data: new Uint8Array(camera.bytes),
    });
  }
}
await writer.end();
const file = buffer.get();

// --- Read back with @mcap/core's readers ---

const decoder = new TextDecoder();
const same = (m, w) =>
  m.channelId === w.channelId &&
  m.logTime === w.logTime &&
  (w.data === null || decoder.decode(m.data) === w.data);

const stream = new McapStreamReader({ validateCrcs: true });
stream.append(file);
const streamed = [];
const streamChannels = new Map();
for (let record; (record = stream.nextRecord()); ) {
  if (record.type === "Message") streamed.push(record);
  if (record.type === "Channel") streamChannels.set(record.id, record);
}
assert.ok(stream.done(), "the stream reader did not reach the footer");
assert.equal(streamed.length, written.length, "messages read by the stream reader");
streamed.forEach((m, i) => assert.ok(same(m, written[i]), `stream message ${i} differs`));

const indexed = await McapIndexedReader.Initialize({ readable: new TempBuffer(file) });
assert.ok(indexed.chunkIndexes.length > 1, "the fixture should span several chunks");
assert.equal(indexed.statistics.messageCount, BigInt(written.length));
assert.equal(indexed.channelsById.size, channels.length);
for (const c of channels) {
  const found = indexed.channelsById.get(c.id);
  assert.equal(found.topic, c.topic, `channel ${c.id}'s topic`);
  assert.equal(found.messageEncoding, c.messageEncoding);
  const schema = indexed.schemasById.get(found.schemaId);
  assert.equal(schema.name, c.schemaName);
  assert.equal(schema.encoding, c.schemaEncoding);
  if (c.schema) assert.equal(decoder.decode(schema.data), c.schema);
  assert.equal(streamChannels.get(c.id).topic, c.topic);
}
const readAll = async (args) => {
  const out = [];
  for await (const m of indexed.readMessages(args)) out.push(m);
  return out;
};
const everything = await readAll();
assert.equal(everything.length, written.length);
everything.forEach((m, i) => assert.ok(same(m, written[i]), `indexed message ${i} differs`));
const pwm0 = await readAll({ topics: ["/sim/PWM/PWM0"] });
assert.deepEqual(
  pwm0.map((m) => [m.channelId, m.logTime]),
  written.filter((w) => w.topic === "/sim/PWM/PWM0").map((w) => [w.channelId, w.logTime]),
);
const window = await readAll({ startTime: ms(150), endTime: ms(400) });
assert.deepEqual(
  window.map((m) => [m.channelId, m.logTime]),
  written.filter((w) => w.logTime >= ms(150) && w.logTime <= ms(400)).map((w) => [w.channelId, w.logTime]),
);
// The re-advertised topics: a new id and schema name, the same topic.
for (const [topic, name] of [
  ["/sim/PWM/PWM0", "sim.PWM.PWM0@2"],
  ["/sim/DIO/DIO0", "sim.DIO.DIO0@2"],
  ["/sim/DriverStation", "sim.DriverStation@2"],
]) {
  const ids = channels.filter((c) => c.topic === topic).map((c) => c.id);
  assert.equal(ids.length, 2, `${topic} is advertised twice`);
  assert.equal(channels.find((c) => c.id === ids[1]).schemaName, name);
}

// --- The files ---

// Written by hand, so that doubles are written as the endpoint writes them (-0.0 keeps its
// sign, non-finite ones are strings).
const entryJson = ({ type, value }) =>
  `{"type":"${type}","value":${type === D ? doubleJson(value) : JSON.stringify(value)}}`;
const stateJson = (t) => {
  const state = new Map();
  for (const [at, entryPath, type, value] of changes) {
    if (at <= t) state.set(entryPath, { type, value });
  }
  const entries = [...state]
    .sort(([a], [b]) => (a < b ? -1 : 1))
    .map(([p, entry]) => `\n   ${JSON.stringify(p)}: ${entryJson(entry)}`);
  const time = (t < 0 ? T0 - 1n : ms(t)).toString();
  return `\n  {"time": "${time}", "entries": {${entries.join(",")}}}`;
};
const expectedText =
  `{"dataStart": "${T0}", "dataEnd": "${ms(Math.max(...times))}",\n "times": [` +
  `${expectedAt.map(stateJson).join(",")}]}\n`;
const messages = {
  channels,
  messages: everything.map((m) => ({
    channel: m.channelId,
    logTime: m.logTime.toString(),
    payload: indexed.channelsById.get(m.channelId).messageEncoding === "json" ? decoder.decode(m.data) : "",
  })),
};

fs.mkdirSync(outDir, { recursive: true });
const write = (name, content) => {
  // Written beside and renamed, so that a reader never finds half a file.
  const target = path.join(outDir, name);
  fs.writeFileSync(`${target}.part`, content);
  fs.renameSync(`${target}.part`, target);
};
write("replay-fixture.mcap", file);
write("replay-fixture.expected.json", expectedText);
write("replay-fixture.messages.json", JSON.stringify(messages, null, 1));
console.log(
  `replay fixture: ${written.length} messages on ${channels.length} channels in ` +
    `${indexed.chunkIndexes.length} chunks, read back by McapStreamReader and McapIndexedReader`,
);
