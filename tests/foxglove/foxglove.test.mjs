// The Foxglove WebSocket endpoint of korvane-sim on 127.0.0.1:1735, driven by the npm
// FoxgloveClient (a client we did not write) and checked against the tree as the server's
// own protocol reports it.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { BASE_URL, Simulation, launchBrowser } from "../browser/harness.mjs";
import {
  DEADLINE_MS, FoxgloveClient, HOST, OstrelClient, PORT, RecordingClient, WebSocket,
  expectedPayload, placeOf, tryUpgrade,
} from "./clients.mjs";

const V1 = FoxgloveClient.SUPPORTED_SUBPROTOCOL;
const SDK = "foxglove.sdk.v1";
const ORIGINS = "OSTREL_FOXGLOVE_ORIGINS";

/** Starts korvane-sim --no-robot with OSTREL_FOXGLOVE_ORIGINS set as given (undefined: unset). */
async function startSimulation(origins) {
  const saved = process.env[ORIGINS];
  if (origins === undefined) delete process.env[ORIGINS]; else process.env[ORIGINS] = origins;
  const sim = new Simulation(["--no-robot"]);
  try {
    await sim.start();
  } finally {
    if (saved === undefined) delete process.env[ORIGINS]; else process.env[ORIGINS] = saved;
  }
  return sim;
}

async function stopSimulation(sim) {
  assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
}

/** Checks one upgrade against what the row expects: "ostrel", a subprotocol, or a status. */
async function checkUpgrade(row) {
  const { path: at, protocols, origin, expect, mentions = [] } = row;
  const name = `${at} offering [${protocols}] from ${origin ?? "no Origin"}`;
  const result = await tryUpgrade(at, protocols, origin);
  if (typeof expect === "number") {
    assert.equal(result.status, expect, `${name}: ${JSON.stringify(result)}`);
    for (const text of mentions) assert.ok(result.body.includes(text), `${name}: ${result.body}`);
  } else if (expect === "ostrel") {
    assert.equal(result.protocol, "", name);
    assert.equal(result.first?.op, "hello", name);
  } else {
    assert.equal(result.protocol, expect, name);
    assert.equal(result.first?.op, "serverInfo", name);
  }
}

describe("Foxglove handshake and origins", () => {
  it("chooses the session by path, subprotocol and Origin, with the default allow-list", async () => {
    const sim = await startSimulation(undefined);
    try {
      const own = `http://${HOST}:${PORT}`;
      for (const row of [
        { path: "/", protocols: [V1], expect: V1 },
        { path: "/ws", protocols: [V1], expect: V1 },
        { path: "/?x=1", protocols: [SDK], expect: SDK },
        { path: "/", protocols: [SDK, V1], expect: SDK },
        { path: "/", protocols: ["chat", V1, SDK], expect: V1 },
        { path: "/ws", protocols: [], expect: "ostrel" },
        { path: "/", protocols: [], expect: 404, mentions: ["/ws", V1] },
        { path: "/elsewhere", protocols: [V1], expect: 404 },
        { path: "/", protocols: [V1], origin: own, expect: V1 },
        { path: "/", protocols: [V1], origin: "file://", expect: V1 },
        { path: "/", protocols: [V1], origin: "https://app.foxglove.dev", expect: 403,
          mentions: ["https://app.foxglove.dev", ORIGINS] },
        { path: "/", protocols: [V1], origin: "https://evil.example", expect: 403,
          mentions: ["https://evil.example", ORIGINS] },
        { path: "/", protocols: [V1], origin: "null", expect: 403, mentions: ["null", ORIGINS] },
        { path: "/ws", protocols: [], origin: "file://", expect: 403 },
        { path: "/ws", protocols: [], origin: own, expect: "ostrel" },
      ]) {
        await checkUpgrade(row);
      }
    } finally {
      await stopSimulation(sim);
    }
  });

  it("takes its foreign origins from OSTREL_FOXGLOVE_ORIGINS and never null", async () => {
    for (const { origins, rows } of [
      { origins: "", rows: [
        { origin: "file://", expect: 403 },
        { origin: "https://app.foxglove.dev", expect: 403 },
      ] },
      { origins: "https://app.foxglove.dev, http://localhost:8080/, null", rows: [
        { origin: "https://app.foxglove.dev", expect: V1 },
        { origin: "http://localhost:8080", expect: V1 },
        { origin: "file://", expect: 403 },
        { origin: "null", expect: 403 },
        // The own protocol keeps its own-origin rule whatever the list says.
        { origin: "https://app.foxglove.dev", protocols: [], path: "/ws", expect: 403 },
      ] },
    ]) {
      const sim = await startSimulation(origins);
      try {
        for (const row of rows) {
          await checkUpgrade({ path: "/", protocols: [V1], ...row });
        }
      } finally {
        await stopSimulation(sim);
      }
    }
  });

  it("completes a real browser's handshake, which fails without the subprotocol echoed", async () => {
    const sim = await startSimulation(undefined);
    let browser;
    try {
      browser = await launchBrowser();
      const page = await browser.newPage();
      await page.goto(BASE_URL);
      const seen = await page.evaluate((protocol) => new Promise((resolve) => {
        const ws = new WebSocket(`ws://${location.host}/`, [protocol]);
        ws.binaryType = "arraybuffer";
        ws.onmessage = (event) => { resolve({ protocol: ws.protocol, op: JSON.parse(event.data).op }); ws.close(); };
        ws.onerror = () => resolve({ error: true });
        setTimeout(() => resolve({ timeout: true }), 15000);
      }), V1);
      assert.deepEqual(seen, { protocol: V1, op: "serverInfo" });
    } finally {
      await browser?.close();
      await stopSimulation(sim);
    }
  });

  it("keeps one sessionId for a server run and makes a new one for the next", async () => {
    const ids = [];
    for (let run = 0; run < 2; ++run) {
      const sim = await startSimulation(undefined);
      try {
        const a = await RecordingClient.open();
        const b = await RecordingClient.open();
        assert.equal(a.serverInfo.sessionId, b.serverInfo.sessionId);
        ids.push(a.serverInfo.sessionId);
        a.close();
        b.close();
      } finally {
        await stopSimulation(sim);
      }
    }
    assert.notEqual(ids[0], ids[1]);
  });
});

describe("Foxglove session on a still simulation", () => {
  let sim;
  let ostrel;
  let entries;   // the tree as the own protocol shows it
  let topics;    // the topics that tree makes
  let fox;
  let channels;

  before(async () => {
    sim = await startSimulation(undefined);
    ostrel = await OstrelClient.open();
    entries = await ostrel.snapshot();
    topics = new Set(entries.map((e) => placeOf(e.path)[0]));
    fox = await RecordingClient.open();
    channels = await fox.advertised(topics.size);
  });

  after(async () => {
    fox?.close();
    ostrel?.close();
    await stopSimulation(sim);
  });

  const entryAt = (p) => entries.find((e) => e.path === p);

  it("announces parameters, the simulated clock's time and one channel per table", () => {
    assert.deepEqual(fox.serverInfo.capabilities,
      ["parameters", "parametersSubscribe", "time", "playbackControl"]);
    assert.equal(fox.serverInfo.metadata.protocolVersion, "1");
    assert.ok(Number(fox.serverInfo.metadata.updateRate) > 0, JSON.stringify(fox.serverInfo));
    assert.deepEqual([...channels.keys()].sort(), [...topics].sort());
    console.log(`# ${channels.size} channels for ${entries.length} entries`);
    const ids = [...channels.values()].map((c) => c.id);
    assert.equal(new Set(ids).size, ids.length, "channel ids are unique");
    for (const channel of channels.values()) {
      assert.equal(channel.encoding, "json");
      assert.equal(channel.schemaEncoding, "jsonschema");
      assert.equal(channel.schemaName, channel.topic.slice(1).replaceAll("/", "."));
      assert.equal(JSON.parse(channel.schema).type, "object", channel.topic);
    }
    // Every entry has its field, of its type, nested as its tables are.
    const schemaType = { double: "number", boolean: "boolean", string: "string" };
    for (const e of entries) {
      const [topic, fields] = placeOf(e.path);
      let node = JSON.parse(channels.get(topic).schema);
      for (const f of fields.slice(0, -1)) {
        node = node.properties[f];
        assert.equal(node?.type, "object", `${e.path}: table ${f}`);
      }
      const field = node.properties[fields.at(-1)];
      assert.equal(field?.type, schemaType[e.type], e.path);
      assert.equal(field.description?.includes("writable") ?? false, e.writable, e.path);
    }
    const ds = JSON.parse(channels.get("/sim/DriverStation").schema);
    assert.equal(ds.properties.alliance?.type, "object", "the driver station nests alliance");
  });

  it("sends a channel's whole state at subscribe, and nothing after unsubscribe", async () => {
    const pwm = channels.get("/sim/PWM/PWM0");
    const sub = fox.client.subscribe(pwm.id);
    const first = await fox.next("message", (m) => m.subscriptionId === sub);
    assert.deepEqual(first.data.payload, expectedPayload(entries, "/sim/PWM/PWM0"));
    const ageMs = Number(BigInt(Date.now()) * 1000000n - first.data.timestamp) / 1e6;
    assert.ok(Math.abs(ageMs) < 5000, `timestamp ${first.data.timestamp} is ${ageMs} ms off`);

    const status = await (await fetch(`http://${HOST}:${PORT}/status`)).json();
    const listed = status.clients.find((c) => c.protocol === V1);
    assert.ok(listed, JSON.stringify(status.clients));
    assert.deepEqual(listed.subscriptions, ["/sim/PWM/PWM0"]);
    assert.ok(status.clients.some((c) => c.protocol === "ostrel"));

    // PWM0 is the simulation's output: no client can change it, in either protocol.
    const refused = await ostrel.request({ op: "set", path: "sim/PWM/PWM0/speed", type: "double", value: 0.25 });
    assert.equal(refused.code, "read_only", JSON.stringify(refused));
    fox.client.unsubscribe(sub);

    // After unsubscribing, a change of Encoder1 comes before a change of AI0 that the client
    // still follows; the AI0 message proves that no Encoder1 message is on its way.
    const enc = fox.client.subscribe(channels.get("/sim/Encoder/Encoder1").id);
    await fox.next("message", (m) => m.subscriptionId === enc);
    fox.client.unsubscribe(enc);
    const ai = fox.client.subscribe(channels.get("/sim/AI/AI0").id);
    await fox.next("message", (m) => m.subscriptionId === ai);
    const ack = await ostrel.request({ op: "set", path: "sim/Encoder/Encoder1/count", type: "double", value: 25 });
    assert.equal(ack.op, "ack", JSON.stringify(ack));
    fox.client.setParameters([{ name: "sim/AI/AI0/voltage", value: 1.25, type: "float64" }]);
    await fox.next("message", (m) => m.subscriptionId === ai && m.payload.voltage === 1.25);
    for (const gone of [sub, enc]) {
      const strays = fox.events.filter((e) => e.kind === "message" && e.data.subscriptionId === gone);
      assert.equal(strays.length, 1, "only the message at subscribe");
    }
    fox.client.unsubscribe(ai);
  });

  it("lists every entry as a parameter, doubles typed float64", async () => {
    fox.client.getParameters([], "all");
    const { data } = await fox.next("parameterValues", (p) => p.id === "all");
    const byName = new Map(data.parameters.map((p) => [p.name, p]));
    assert.deepEqual([...byName.keys()].sort(), entries.map((e) => e.path).sort());
    for (const e of entries) {
      const p = byName.get(e.path);
      const finite = e.type === "double" && typeof e.value === "number";
      assert.equal(p.type, finite ? "float64" : undefined, e.path);
    }
    fox.client.getParameters(["/sim//AI/AI0/voltage/", "sim/no/such"], "some");
    const some = await fox.next("parameterValues", (p) => p.id === "some");
    assert.deepEqual(some.data.parameters.map((p) => p.name), ["sim/AI/AI0/voltage"]);
  });

  it("sets writable entries through the simulation, as the own protocol's set does", async () => {
    const ai = fox.client.subscribe(channels.get("/sim/AI/AI0").id);
    // The channel's message may come before the answer, which waits for the simulation.
    const beforeS1 = fox.events.length;
    fox.client.setParameters([{ name: "sim/AI/AI0/voltage", value: 3.3, type: "float64" }], "s1");
    const answer = await fox.next("parameterValues", (p) => p.id === "s1");
    assert.deepEqual(answer.data.parameters,
      [{ name: "sim/AI/AI0/voltage", value: 3.3, type: "float64" }]);
    await fox.since(beforeS1, "message", (m) => m.subscriptionId === ai && m.payload.voltage === 3.3,
      "AI0 at 3.3 V");
    const read = await ostrel.request({ op: "get", path: "sim/AI/AI0/voltage" });
    assert.equal(read.value, 3.3);

    // The simulation keeps whole encoder counts: 7.9 coming back as 7 shows that the value
    // went through the plug-in into the simulation and back, not only into the tree.
    const path = "sim/Encoder/Encoder3/count";
    const enc = fox.client.subscribe(channels.get("/sim/Encoder/Encoder3").id);
    fox.client.subscribeParameterUpdates([path]);
    const beforeS2 = fox.events.length;
    fox.client.setParameters([{ name: path, value: 7.9, type: "float64" }], "s2");
    // The answer waits for the simulation: it holds the count the simulation took.
    const s2 = await fox.next("parameterValues", (p) => p.id === "s2");
    assert.deepEqual(s2.data.parameters, [{ name: path, value: 7, type: "float64" }]);
    await fox.since(beforeS2, "message", (m) => m.subscriptionId === enc && m.payload.count === 7,
      "Encoder3's count of 7");
    await fox.since(beforeS2, "parameterValues", (p) => p.id === undefined
      && p.parameters.some((q) => q.name === path && q.value === 7), "the count update of 7");

    // A count the simulation cannot hold is answered with the count it kept, not the client's.
    fox.client.setParameters([{ name: path, value: 4294967296, type: "float64" }], "s3");
    const s3 = await fox.next("parameterValues", (p) => p.id === "s3");
    assert.deepEqual(s3.data.parameters, [{ name: path, value: 7, type: "float64" }]);
    // A number no double holds never reaches the simulation (JSON.stringify cannot write one).
    fox.ws.send(`{"op":"setParameters","id":"s4","parameters":[{"name":"${path}","value":1e400}]}`);
    const { data: refusal } = await fox.next("status", (st) => st.id === `setParameters:${path}`
      && st.message.includes("1e400"), "the refusal of 1e400");
    assert.equal(refusal.level, 2);
    assert.match(refusal.message, /1e400 is beyond the largest double/);
    const s4 = await fox.next("parameterValues", (p) => p.id === "s4");
    assert.deepEqual(s4.data.parameters, [{ name: path, value: 7, type: "float64" }]);
    fox.client.unsubscribeParameterUpdates([path]);
    fox.client.unsubscribe(ai);
    fox.client.unsubscribe(enc);
  });

  it("refuses what it may not set, naming the path, and sends the value back", async () => {
    for (const { parameter, reason } of [
      { parameter: { name: "sim/DIO/DIO0/value", value: 1 }, reason: "holds a boolean" },
      { parameter: { name: "sim/AI/AI1/voltage", value: "3.3" }, reason: "not a string" },
      { parameter: { name: "sim/PWM/PWM1/speed", value: 0.5, type: "float64" }, reason: "not writable" },
      { parameter: { name: "sim/AI/AI1/voltage" }, reason: "needs a value" },
      { parameter: { name: "sim/AI/AI1/voltage", value: [1, 2], type: "float64_array" }, reason: "arrays" },
      { parameter: { name: "sim/no/such/entry", value: 1, type: "float64" }, reason: "never makes entries" },
    ]) {
      const row = JSON.stringify(parameter);
      const held = entryAt(parameter.name);
      fox.client.setParameters([parameter]);
      const { data: status } = await fox.next("status",
        (s) => s.id === `setParameters:${parameter.name}`, `the refusal of ${row}`);
      assert.equal(status.level, 2, row);
      assert.ok(status.message.includes(parameter.name) && status.message.includes(reason),
        `${row}: ${status.message}`);
      if (held) {
        const { data } = await fox.next("parameterValues", (p) => p.id === undefined
          && p.parameters.some((q) => q.name === parameter.name), `the value of ${row} back`);
        assert.deepEqual(data.parameters.find((q) => q.name === parameter.name).value, held.value, row);
      }
    }
    const after = await ostrel.snapshot();
    assert.equal(after.length, entries.length, "no entry was made");
    for (const name of ["sim/DIO/DIO0/value", "sim/AI/AI1/voltage"]) {
      assert.deepEqual(after.find((e) => e.path === name).value, entryAt(name).value, name);
    }
  });

  it("answers bad input with a status and stays open", async () => {
    const before = fox.events.length;
    const known = [...channels.values()][0].id;
    fox.ws.send("{not json");
    fox.ws.send(JSON.stringify({ op: "fetchAsset", uri: "x", requestId: 1 }));
    fox.ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 900, channelId: 999999 }] }));
    fox.ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 901, channelId: known }] }));
    fox.ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 901, channelId: known }] }));
    fox.ws.send(Buffer.from([1, 0, 0, 0, 0, 42]), { binary: true });
    // A parameter subscription of about 3.5 MiB, as an app with a large tree sends.
    const names = Array.from({ length: 130000 }, (_, i) => `sim/Made/Up/Name${i}/value`);
    assert.ok(JSON.stringify({ op: "subscribeParameterUpdates", parameterNames: names }).length
      > 3.4 * (1 << 20));
    fox.client.subscribeParameterUpdates(names);
    fox.client.unsubscribeParameterUpdates(names);
    fox.client.getParameters(["sim/AI/AI0/voltage"], "alive");
    await fox.next("parameterValues", (p) => p.id === "alive", "an answer after the bad input");
    const statuses = fox.events.slice(before).filter((e) => e.kind === "status").map((e) => e.data);
    for (const [level, text] of [[2, "malformed JSON"], [1, "fetchAsset"],
      [2, "Unknown channel ID: 999999"], [2, "already in use"], [2, "not a playbackControlRequest"]]) {
      assert.ok(statuses.some((s) => s.level === level && s.message.includes(text)),
        `no status ${level} "${text}" in ${JSON.stringify(statuses)}`);
    }
    fox.client.unsubscribe(901);
    assert.ok(!fox.events.some((e) => e.kind === "close"));

    // Past 4 MiB a message is too big even here: the server sends a 1009 close and stops
    // reading, so the client sees either that or, with the payload still unread, a reset.
    const big = await RecordingClient.open();
    big.ws.send(JSON.stringify({ op: "getParameters", parameterNames: ["x".repeat(4 << 20)] }));
    const { data: closing } = await big.next("close");
    assert.ok([1009, 1006].includes(closing.code), `closed with ${closing.code}`);
  });

  it("advertises a channel again, with a new id and schema name, when an entry joins it", async () => {
    const old = channels.get("/sim/DIO/DIO0");
    const sub = fox.client.subscribe(old.id);
    await fox.next("message", (m) => m.subscriptionId === sub);
    const watcher = await RecordingClient.open();
    await watcher.advertised(topics.size);

    const ack = await ostrel.request({ op: "set", path: "sim/DIO/DIO0/note", type: "string", value: "hello" });
    assert.equal(ack.op, "ack", JSON.stringify(ack));
    for (const client of [fox, watcher]) {
      const gone = await client.next("unadvertise", (ids) => ids.includes(old.id));
      const added = await client.next("advertise", (list) => list.some((c) => c.topic === old.topic));
      assert.ok(client.events.indexOf(gone) < client.events.indexOf(added), "unadvertise first");
      const channel = added.data.find((c) => c.topic === old.topic);
      assert.ok(channel.id > Math.max(...[...channels.values()].map((c) => c.id)), "a new id");
      assert.equal(channel.schemaName, "sim.DIO.DIO0@2");
      assert.equal(JSON.parse(channel.schema).properties.note?.type, "string");
    }
    const fresh = fox.channels().get(old.topic);
    assert.equal(watcher.channels().get(old.topic).id, fresh.id, "the same id for every client");
    const again = fox.client.subscribe(fresh.id);
    const { data } = await fox.next("message", (m) => m.subscriptionId === again);
    assert.equal(data.payload.note, "hello");
    assert.equal(data.payload.value, entryAt("sim/DIO/DIO0/value").value);

    // An entry straight under sim makes a channel of its own.
    await ostrel.request({ op: "set", path: "sim/x", type: "double", value: 1 });
    await fox.next("advertise", (list) => list.some((c) => c.topic === "/sim"));
    watcher.close();
  });
});

describe("Foxglove client that stops reading", () => {
  it("is told that the send buffer limit was reached", async () => {
    const sim = await startSimulation(undefined);
    try {
      // A raw connection that sends many requests for every parameter while it reads
      // nothing: the answers pile up past the server's bound.
      const ws = new WebSocket(`ws://${HOST}:${PORT}/`, [V1]);
      await new Promise((resolve, reject) => { ws.once("open", resolve); ws.once("error", reject); });
      const seen = [];
      let closed = null;
      ws.on("message", (raw, binary) => { if (!binary) seen.push(JSON.parse(raw.toString())); });
      ws.on("close", (code) => { closed = code; });
      // 1000 answers of every parameter are far more than the kernel's socket buffers
      // hold, so most of them wait in the server's queue until the client reads again.
      // However fast the server writes and the client reads, the first request's answer
      // alone passes the server's bound: it is queued whole before any of it is written.
      ws._socket.pause();
      const names = Array(160000).fill("sim/DIO/DIO0/value");
      ws.send(JSON.stringify({ op: "getParameters", parameterNames: names, id: "big" }));
      const request = JSON.stringify({ op: "getParameters", parameterNames: [], id: "bulk" });
      for (let i = 0; i < 1000; ++i) ws.send(request);
      const deadline = Date.now() + DEADLINE_MS;
      while (ws.bufferedAmount > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      ws._socket.resume();
      const limit = (m) => m.op === "status" && m.message === "Send buffer limit reached";
      const removed = (m) => m.op === "removeStatus" && m.statusIds.includes("send-buffer");
      while (!seen.some(removed) && closed === null && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 50));
      }
      const status = seen.find(limit);
      assert.ok(status, `no send buffer status (closed: ${closed}, ${seen.length} messages)`);
      assert.equal(status.level, 1);
      assert.equal(status.id, "send-buffer");
      // Caught up, the status is taken back; too slow for the grace period, closed with 1008.
      assert.ok(seen.some(removed) || closed === 1008, `closed: ${closed}`);
      if (seen.some(removed)) {
        assert.ok(seen.indexOf(status) < seen.findIndex(removed));
        // It kept going: every request was answered.
        assert.equal(seen.filter((m) => m.op === "parameterValues" && m.id === "bulk").length >= 1000, true);
      }
      ws.terminate();
    } finally {
      await stopSimulation(sim);
    }
  });
});
