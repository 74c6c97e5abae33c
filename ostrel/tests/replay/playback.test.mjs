// A replay's playback with a Foxglove client over `ws` that speaks the binary playback
// messages itself (the npm FoxgloveClient does not): serverInfo with the time and
// playbackControl capabilities and the data's range, messageData stamped with the replay's
// time, a playbackState answering each playbackControlRequest with its request id, didSeek
// after a seek, time that stands still while paused and goes back only to a seek's target,
// and Ended at the end of the data; and the npm FoxgloveClient, which knows no
// playbackState, served all the same while others control the playback.
//
// REPLAY_TEST_SERVER is ostrel_replay_test_server, REPLAY_FIXTURE_DIR the folder
// make_fixture.mjs wrote, KORVANE_WEB_DIR the dashboard's folder with its node_modules.

import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { DEADLINE_MS, EventLog } from "../../../tests/foxglove/events.mjs";
import { PlaybackClient } from "../../../tests/foxglove/playback-client.mjs";

const require = createRequire(path.join(process.env.KORVANE_WEB_DIR, "package.json"));
const WebSocket = require("ws");

const fixtureDir = process.env.REPLAY_FIXTURE_DIR;
const expected = JSON.parse(fs.readFileSync(path.join(fixtureDir, "replay-fixture.expected.json")));
const dataStart = BigInt(expected.dataStart);
const dataEnd = BigInt(expected.dataEnd);
const ms = (n) => dataStart + BigInt(n) * 1_000_000n;

let server;
let port;

before(async () => {
  server = spawn(process.env.REPLAY_TEST_SERVER,
    ["--paused", path.join(fixtureDir, "replay-fixture.mcap")], { stdio: ["pipe", "pipe", "inherit"] });
  port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the replay server printed no port")), DEADLINE_MS);
    server.stdout.once("data", (d) => { clearTimeout(timer); resolve(Number(d.toString().trim())); });
    server.once("exit", (code) => reject(new Error(`the replay server exited with ${code}`)));
  });
});

after(() => {
  server?.stdin.end();
});

test("serverInfo offers time and playbackControl over the data's range", async () => {
  const c = await PlaybackClient.open(port);
  const info = await c.op("serverInfo");
  assert.ok(info.capabilities.includes("time"), info.capabilities.join());
  assert.ok(info.capabilities.includes("playbackControl"), info.capabilities.join());
  const ns = (t) => BigInt(t.sec) * 1_000_000_000n + BigInt(t.nsec);
  assert.equal(ns(info.dataStartTime), dataStart);
  assert.equal(ns(info.dataEndTime), dataEnd);
  // Paused at the start: that is the viewer's time, and the time of the messages it is sent.
  assert.equal((await c.time(() => true, "the first time")).time, dataStart);
  const advertise = await c.op("advertise");
  const channel = advertise.channels.find((ch) => ch.topic === "/sim/PWM/PWM0");
  assert.ok(channel, JSON.stringify(advertise.channels.map((ch) => ch.topic)));
  c.ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 7, channelId: channel.id }] }));
  const data = await c.next((e) => e.kind === "messageData" && e.subscriptionId === 7, "messageData");
  assert.equal(data.time, dataStart);
  c.ws.close();
});

test("each request is answered with its id; a seek says didSeek; pause stops time; the end is Ended", async () => {
  const c = await PlaybackClient.open(port);
  await c.op("serverInfo");

  const seek = await c.control({ play: false, seek: ms(250), id: "seek-1" });
  assert.equal(seek.didSeek, 1);
  assert.equal(seek.status, 1);
  assert.equal(seek.time, ms(250));
  await c.time((t) => t === ms(250), "the time of the seek");

  // A speed out of range changes nothing, and the request is still answered.
  const tooFast = await c.control({ play: true, speed: 20, id: "too-fast" });
  assert.equal(tooFast.status, 1);
  assert.equal(tooFast.time, ms(250));

  const play = await c.control({ play: true, speed: 2, id: "play-1" });
  assert.equal(play.status, 0);
  assert.equal(play.didSeek, 0);
  assert.equal(play.speed, 2);
  const ended = await c.next((e) => e.kind === "playbackState" && e.status === 3, "Ended");
  assert.equal(ended.requestId, "");
  assert.equal(ended.time, dataEnd);
  await c.time((t) => t === dataEnd, "the time of the end");

  // From the end, back to 100 ms and playing; then a pause holds the time.
  const again = await c.control({ play: true, speed: 0.1, seek: ms(100), id: "seek-2" });
  assert.equal(again.didSeek, 1);
  assert.equal(again.status, 0);
  const pause = await c.control({ play: false, speed: 0.1, id: "pause-1" });
  assert.equal(pause.status, 1);
  const held = pause.time;
  await c.time((t) => t === held, "the time of the pause");
  const firstHeld = c.events.findLastIndex((e) => e.kind === "time");
  const still = await c.control({ play: false, speed: 0.1, id: "pause-2" });
  assert.equal(still.time, held);
  const whilePaused = c.events.slice(firstHeld).filter((e) => e.kind === "time");
  assert.deepEqual(whilePaused.map((e) => e.time), whilePaused.map(() => held));

  // Time never goes back, except once after each seek.
  let last = 0n;
  let seekPending = false;
  for (const e of c.events) {
    if (e.kind === "playbackState" && e.didSeek) seekPending = true;
    if (e.kind !== "time") continue;
    if (e.time < last) {
      assert.ok(seekPending, `time went back from ${last} to ${e.time} without a seek`);
      seekPending = false;
    }
    last = e.time;
  }
  c.ws.close();
});

// The npm FoxgloveClient 0.8.0 knows the time message but not playbackState (it reports an
// opcode it does not know as an error): a client of it that never asks for playback control
// is never sent one, while others play, pause and seek. With playbackState sent to every
// client, it reported five errors here.
test("the npm FoxgloveClient keeps receiving data while others play, pause and seek", async () => {
  const { FoxgloveClient } = require("@foxglove/ws-protocol");
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, [FoxgloveClient.SUPPORTED_SUBPROTOCOL]);
  const client = new FoxgloveClient({ ws });
  const log = new EventLog();
  const errors = [];
  client.on("error", (e) => errors.push(e));
  for (const name of ["serverInfo", "advertise", "time", "close"]) {
    client.on(name, (data) => log.push({ kind: name, data }));
  }
  client.on("message", (m) => log.push({
    kind: "message",
    subscriptionId: m.subscriptionId,
    payload: JSON.parse(new TextDecoder().decode(m.data)),
  }));
  const next = (match, what) => log.waitFor(match, what, (e) => e.kind === "close");
  await next((e) => e.kind === "serverInfo", "serverInfo");
  const advertise = await next((e) => e.kind === "advertise", "advertise");
  const channel = advertise.data.find((ch) => ch.topic === "/sim/PWM/PWM1");
  assert.ok(channel, JSON.stringify(advertise.data.map((ch) => ch.topic)));
  const subscription = client.subscribe(channel.id);
  const speed = (value, what) => next((e) => e.kind === "message" &&
    e.subscriptionId === subscription && Object.is(e.payload.speed, value), what);
  await next((e) => e.kind === "message" && e.subscriptionId === subscription, "the first state");

  const controller = await PlaybackClient.open(port);
  await controller.op("serverInfo");
  await controller.control({ play: false, seek: ms(250), id: "fc-seek" });
  await speed(5e-324, "PWM1 at 250 ms");
  await controller.control({ play: false, seek: ms(0), id: "fc-back" });
  await speed(-1, "PWM1 at the start");
  await controller.control({ play: true, speed: 1, id: "fc-play" });
  await speed(5e-324, "PWM1 played to 200 ms");
  await speed(1.7976931348623157e308, "PWM1 played to 600 ms");
  await controller.next((e) => e.kind === "playbackState" && e.status === 3, "Ended");
  await controller.control({ play: false, seek: ms(100), id: "fc-pause" });
  await speed(-1, "PWM1 at 100 ms");
  assert.ok(log.events.some((e) => e.kind === "time"), "no time message reached it");
  assert.deepEqual(errors.map((e) => e.message), []);
  controller.ws.close();
  client.close();
});
