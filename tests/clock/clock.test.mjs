// The simulated clock seen through the files korvane-sim records, read by @mcap/core (a
// reader we did not write):
// - two unthrottled runs of the demo robot to 20 s hold the same messages in the same order
//   (topic, log time less the file's first, payload bytes), with nothing dropped;
// - an unthrottled run to 150 s holds 150 s of log time;
// - a run paused and stepped from a shell holds the steps' time and no gap for the pauses;
// - Foxglove clients on a live run follow its clock, and their playback bar controls it.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { Simulation } from "../browser/harness.mjs";
import { openIndexed } from "../e2e/recorded-state.mjs";
import { RecordingClient } from "../foxglove/clients.mjs";
import { PlaybackClient } from "../foxglove/playback-client.mjs";


const NS = 1_000_000_000n;
const PERIOD_NS = 20_000_000n;
/** Long enough for a run under a sanitizer on a loaded two-core machine. */
const RUN_LIMIT_MS = 120000;

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest (make test)`);
  return value;
}

/** A fresh folder, removed when the tests end: a run's working folder (its ostrel.ini). */
function scratch() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-clock-"));
  process.once("exit", () => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

/** Runs korvane-sim with `args` in a folder of its own until it ends by itself. */
async function runToEnd(args) {
  const cwd = scratch();
  const { stderr } = await promisify(execFile)(required("KORVANE_SIM"),
    ["--plugin", required("KORVANE_PLUGIN"), ...args],
    { cwd, env: { ...process.env, OSTREL_PORT: "0" }, timeout: RUN_LIMIT_MS });
  return { cwd, stderr };
}

/** Every message in file order (log time, then as written), and the metadata by name. */
async function readRecording(file) {
  const reader = await openIndexed(file);
  const messages = [];
  for await (const m of reader.readMessages()) {
    messages.push({
      topic: reader.channelsById.get(m.channelId).topic,
      logTime: m.logTime,
      data: Buffer.from(m.data).toString("utf8"),
    });
  }
  const metadata = {};
  for await (const record of reader.readMetadata()) {
    metadata[record.name] = Object.fromEntries(record.metadata);
  }
  return { messages, metadata };
}

test("two unthrottled runs of the demo robot hold the same messages, in the same order", async () => {
  const runs = [];
  for (const name of ["a.mcap", "b.mcap"]) {
    const { cwd } = await runToEnd(["--fast", "--until", "20", "--record", name]);
    runs.push(await readRecording(path.join(cwd, name)));
  }
  const [a, b] = runs;
  for (const run of runs) {
    assert.equal(run.metadata.recording_end.dropped_changes, "0", "every change recorded");
    assert.equal(run.metadata.recording.clock, "simulated");
  }
  // Their wall-clock starts differ; their messages, counted from the first, do not.
  const relative = (run) => run.messages.map((m) => ({
    topic: m.topic, at: m.logTime - run.messages[0].logTime, data: m.data,
  }));
  const ra = relative(a);
  const rb = relative(b);
  assert.ok(ra.length > 1000, `a run of the robot, not an empty one (${ra.length} messages)`);
  assert.equal(ra.length, rb.length, "as many messages");
  for (let i = 0; i < ra.length; ++i) {
    assert.deepEqual(rb[i], ra[i], `message ${i} of ${ra.length}`);
  }
  assert.equal(ra.at(-1).at, 20n * NS, "20 s of simulated time");
});

test("an unthrottled run to 150 s records 150 s of log time, whatever the wall clock took", async () => {
  const started = Date.now();
  const { cwd } = await runToEnd(["--fast", "--until", "150", "--record", "run.mcap"]);
  const tookMs = Date.now() - started;
  const { messages, metadata } = await readRecording(path.join(cwd, "run.mcap"));
  const first = messages[0].logTime;
  assert.equal(messages.at(-1).logTime - first, 150n * NS);
  assert.equal(BigInt(metadata.recording.start_time_ns), first);
  assert.equal(BigInt(metadata.recording.run_start_time_ns), first, "recorded from the run's start");
  assert.equal(metadata.recording_end.end_simulated_s, "150.000000000");
  assert.ok(tookMs < 150000, `faster than real time (${tookMs} ms)`);
  // The match went through its periods on simulated time: autonomous at 3 s, teleop at 18 s.
  const enabledAt = messages.find((m) => m.topic === "/sim/DriverStation"
    && JSON.parse(m.data)["enabled?"] === true);
  assert.equal(enabledAt.logTime - first, 3n * NS);
});

test("a paused run stepped from a shell records the steps' time and no gap for the pauses", async () => {
  const sim = new Simulation(["--paused", "--record", "stepped.mcap"]);
  await sim.start();
  const ostrel = (...args) => promisify(execFile)(required("OSTREL_CLI"),
    ["--port", String(sim.port), ...args], { timeout: RUN_LIMIT_MS });
  const steps = [];
  for (const periods of ["10", "1", "39"]) {
    const { stdout } = await ostrel("--json", "clock", "step", periods);
    steps.push(JSON.parse(stdout));
  }
  assert.deepEqual(steps.map((s) => [s.state, s.time]), [["paused", 0.2], ["paused", 0.22],
    ["paused", 1]]);
  const cwd = sim.folder;
  assert.equal(await sim.stop("SIGINT"), 0);
  const { messages, metadata } = await readRecording(path.join(cwd, "stepped.mcap"));
  const times = messages.filter((m) => m.topic === "/clock").map((m) => m.logTime - messages[0].logTime);
  assert.equal(times.at(-1), 1n * NS, "one simulated second in all");
  for (let i = 1; i < times.length; ++i) {
    assert.ok(times[i] - times[i - 1] <= PERIOD_NS, `no gap between ${times[i - 1]} and ${times[i]}`);
  }
  const changes = JSON.parse(metadata.recording_end.clock_changes);
  assert.deepEqual(changes.map((c) => c.state), ["stepping", "paused", "stepping", "paused",
    "stepping", "paused"]);
  assert.deepEqual(changes.filter((c) => c.state === "paused").map((c) => c.simulated_s),
    [0.2, 0.22, 1]);
});

// --- Foxglove clients on the live clock ---

const ns = (t) => BigInt(t.sec) * NS + BigInt(t.nsec);

test("Foxglove clients follow the live clock: time, message times, and their playback bar", async () => {
  const sim = new Simulation(["--paused"]);
  await sim.start();
  const ostrel = (...args) => promisify(execFile)(required("OSTREL_CLI"),
    ["--port", String(sim.port), ...args], { timeout: RUN_LIMIT_MS });
  // The npm FoxgloveClient, which knows no playbackState: it must never be sent one.
  const fox = await RecordingClient.open(`ws://127.0.0.1:${sim.port}/`);
  const bar = await PlaybackClient.open(sim.port);
  try {
    const info = await bar.op("serverInfo");
    assert.deepEqual(fox.serverInfo.capabilities,
      ["parameters", "parametersSubscribe", "time", "playbackControl"]);
    const start = ns(info.dataStartTime);
    // Paused at 0: the viewer's time is the run's start, and so is every message's.
    assert.equal((await bar.time(() => true, "the first time")).time, start);
    const channels = await fox.advertised(2);
    const sub = fox.client.subscribe(channels.get("/clock").id);
    const first = await fox.next("message", (m) => m.subscriptionId === sub,
      "the /clock channel's first message");
    assert.equal(first.data.timestamp, start);

    // A step from a shell: one time message at its end, and messages stamped with it; time
    // then stands still until the next step (whose time message is the fence).
    const beforeStep = fox.events.length;
    await ostrel("clock", "step", "5");
    const stepped = start + 5n * PERIOD_NS;
    assert.equal((await fox.next("time", (t) => t.timestamp >= stepped)).data.timestamp, stepped);
    // The channel's message and the time message travel apart: the message may come first,
    // and the wait for the time has then passed over it.
    const moved = await fox.since(beforeStep, "message",
      (m) => m.subscriptionId === sub && m.payload.time === 0.1, "a /clock message at 0.1 s");
    assert.equal(moved.data.timestamp, stepped);
    await ostrel("clock", "step", "1");
    const fence = stepped + PERIOD_NS;
    const between = [];
    for (let t; (t = (await fox.next("time")).data.timestamp) !== fence;) between.push(t);
    assert.ok(between.every((t) => t === stepped), `time moved while paused: ${between}`);

    // The playback bar: play and pause reach the clock, a speed sets it, a seek is refused.
    const clockState = async () => JSON.parse((await ostrel("--json", "clock")).stdout);
    const played = await bar.control({ play: true, speed: 1, id: "play" });
    assert.equal(played.status, 0);
    assert.equal((await clockState()).state, "playing");
    const faster = await bar.control({ play: true, speed: 4, id: "faster" });
    assert.equal(faster.speed, 4);
    assert.equal((await clockState()).speed, 4);
    // Playing at 4x: time messages at most about 60 a second, and never back. Counted on the
    // times they carry (simulated time over the speed is the wall time they were sent over),
    // so that the network's bunching of them on a loaded machine does not count. Checked by
    // breaking it: a time message at every tick came to 200 a second.
    const ticks = [];
    const counted = new Promise((resolve) => {
      const onTime = ({ timestamp }) => {
        ticks.push(timestamp);
        if (ticks.length === 31) {
          fox.client.off("time", onTime);
          resolve();
        }
      };
      fox.client.on("time", onTime);
    });
    await counted;
    const sentOverSeconds = Number(ticks.at(-1) - ticks[0]) / 4 / 1e9;
    const perSecond = 30 / sentOverSeconds;
    assert.ok(perSecond < 75, `${perSecond.toFixed(1)} time messages a second`);
    for (let i = 1; i < ticks.length; ++i) assert.ok(ticks[i] >= ticks[i - 1], "time went back");
    const paused = await bar.control({ play: false, speed: 4, id: "pause" });
    assert.equal(paused.status, 1);
    assert.equal((await clockState()).state, "paused");
    const pausedAt = start + BigInt(Math.round((await clockState()).time * 1e9));
    assert.equal(paused.time, pausedAt);
    const sought = await bar.control({ play: false, speed: 4, seek: start, id: "seek" });
    assert.equal(sought.requestId, "seek");
    assert.equal(sought.time, pausedAt, "a refused seek answers where the clock stands");
    // Its status comes before the answer.
    const refusal = bar.events.find((e) => e.kind === "json" && e.op === "status");
    assert.match(refusal?.message ?? "", /cannot seek/);
    assert.equal(refusal.level, 2);
    // A speed out of range changes nothing.
    await bar.control({ play: false, speed: 20, id: "too fast" });
    assert.equal((await clockState()).speed, 4);
    assert.ok(!fox.events.some((e) => e.kind === "error"),
      `the npm client failed: ${JSON.stringify(fox.events.filter((e) => e.kind === "error"))}`);
  } finally {
    fox.close();
    bar.ws.close();
    await sim.stop();
  }
});
