// The dashboard's codec of the compact encoding (web/js/compact.js) against the real table
// server, over loopback on the ws package: what the dashboard writes is what the server
// reads, and what the server writes the dashboard reads back, every value type exactly.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
const require = createRequire(path.join(webDir, "package.json"));
const WebSocket = require("ws");
const { COMPACT_SUBPROTOCOL, CompactDecoder, encodeRequest } =
  await import(path.join(webDir, "js/compact.js"));

const DEADLINE_MS = 10000;
let server;
let port;
// The server keeps a persistence file of its own here, so that a persistent mark is taken.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "ostrel-compact-codec-"));

before(async () => {
  server = spawn(process.env.OSTREL_PROTOCOL_TEST_SERVER, [], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, OSTREL_PERSIST_FILE: path.join(folder, "ostrel.ini") },
  });
  port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the server did not say its port")), DEADLINE_MS);
    server.stdout.once("data", (chunk) => {
      clearTimeout(timer);
      resolve(Number.parseInt(String(chunk), 10));
    });
  });
});

after(async () => {
  const exited = server.exitCode !== null ? Promise.resolve()
    : new Promise((resolve) => server.once("exit", resolve));
  server.stdin.end();
  await exited;
  fs.rmSync(folder, { recursive: true, force: true });
});

// A compact client: its messages decoded in order, each wait bounded.
async function connect() {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, [COMPACT_SUBPROTOCOL]);
  const decoder = new CompactDecoder();
  const inbox = [];
  const waiters = [];
  ws.on("message", (data, binary) => {
    assert.ok(binary, "the compact encoding sends binary frames only");
    const bytes = new Uint8Array(data);
    inbox.push(decoder.decode(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)));
    while (waiters.length) waiters.shift()();
  });
  await new Promise((resolve, reject) => { ws.once("open", resolve); ws.once("error", reject); });
  assert.equal(ws.protocol, COMPACT_SUBPROTOCOL);
  const next = async (wanted) => {
    const deadline = Date.now() + DEADLINE_MS;
    for (;;) {
      const at = inbox.findIndex(wanted);
      if (at >= 0) return inbox.splice(at, 1)[0];
      const left = deadline - Date.now();
      assert.ok(left > 0, "no such message in time");
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  };
  let nextId = 1;
  const call = async (request) => {
    const id = nextId++;
    ws.send(encodeRequest({ ...request, id }));
    return next((m) => m.id === id);
  };
  return { ws, next, call };
}

test("the hello, a snapshot and every value type round trip exactly", async () => {
  const client = await connect();
  const hello = await client.next((m) => m.op === "hello");
  assert.equal(hello.protocol, 1);
  assert.match(hello.server, /^ostrel\//);
  assert.equal(hello.limits.max_message_bytes, 65536);

  const snapshot = await client.call({ op: "subscribe", prefix: "demo" });
  assert.equal(snapshot.op, "snapshot");
  assert.deepEqual(snapshot.entries.map((e) => [e.path, e.type, e.writable]), [
    ["demo/flag", "boolean", false], ["demo/in", "double", true],
    ["demo/name", "string", false], ["demo/out", "double", false]]);
  assert.equal(snapshot.entries.find((e) => e.path === "demo/name").value, "korvane");

  const cases = [
    ["double", 0.1], ["double", -0], ["double", 5e-324], ["double", Number.MAX_VALUE],
    ["double", Infinity], ["double", -Infinity], ["double", NaN], ["double", "NaN"],
    ["boolean", true], ["boolean", false],
    ["string", ""], ["string", "h\u00e9llo \u{1d11e} \"quoted\"\n"], ["string", "x".repeat(5000)],
  ];
  for (const [i, [type, value]] of cases.entries()) {
    const entryPath = `demo/case${i}`;
    const ack = await client.call({ op: "set", path: entryPath, type, value });
    assert.equal(ack.op, "ack", `${entryPath}: ${ack.message}`);
    const got = await client.call({ op: "get", path: entryPath });
    assert.equal(got.op, "value");
    assert.equal(got.type, type);
    const expected = value === "NaN" ? NaN : value;
    assert.ok(Object.is(got.value, expected), `${entryPath}: sent ${expected}, read ${got.value}`);
    // The subscriber hears of the new entry with its path, writability and value.
    const update = await client.next((m) => m.op === "update" &&
      m.entries.some((e) => e.path === entryPath));
    const entry = update.entries.find((e) => e.path === entryPath);
    assert.equal(entry.writable, false);
    assert.ok(Object.is(entry.value, expected));
  }
  client.ws.close();
});

test("a write reaches the server's process and its answer comes back by id", async () => {
  const client = await connect();
  await client.call({ op: "subscribe", prefix: "demo/out" });
  assert.equal((await client.call({ op: "set", path: "demo/in", type: "double", value: 21 })).op,
    "ack");
  const update = await client.next((m) => m.op === "update" &&
    m.entries.some((e) => e.path === "demo/out" && e.value === 42));
  assert.equal(update.entries.find((e) => e.path === "demo/out").writable, undefined);
  const persisted = await client.call({ op: "set", path: "demo/in", type: "double", value: 21,
    persistent: true });
  assert.equal(persisted.op, "ack");
  assert.equal((await client.call({ op: "get", path: "demo/in" })).persistent, true);
  client.ws.close();
});

test("refusals come back as the JSON encoding's errors", async () => {
  const client = await connect();
  const mismatch = await client.call({ op: "set", path: "demo/in", type: "string", value: "x" });
  assert.equal(mismatch.op, "error");
  assert.equal(mismatch.code, "type_mismatch");
  assert.equal(mismatch.message, "demo/in holds a double, not a string");
  // An output of the server's process is its own.
  const output = await client.call({ op: "set", path: "demo/flag", type: "boolean", value: true });
  assert.equal(output.code, "read_only");
  client.ws.send(Uint8Array.of(0x99, 0x07));
  const unknown = await client.next((m) => m.op === "error" && m.id === undefined);
  assert.equal(unknown.code, "unknown_op");
  assert.equal((await client.call({ op: "ping" })).op, "pong");
  assert.throws(() => encodeRequest({ op: "set", id: 1, path: "a", type: "integer", value: 1 }),
    /no value type "integer"/);
  client.ws.close();
});
