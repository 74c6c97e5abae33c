// The whole replay: the demo robot recorded by the real `korvane-sim --record`, replayed at
// 1x by the real `ostrel replay` to the dashboard in Chromium, to the `ostrel` program and
// to the npm Foxglove client at once. A seek to 10 s gives every one of them the state the
// recording itself holds at 10 s (read with @mcap/core), and a pause stops time for all,
// through changes of speed that every one of them hears.
//
// The run recorded is 12 s long, not 30: long enough that 10 s lies inside it with room for
// the recorder's last chunk, short enough for a 2-core CI machine.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import {
  HOST, PORT, Replayer, Simulation, launchBrowser, openDashboard, reveal, shownValue, waitFor,
} from "../browser/harness.mjs";
import { RecordingClient } from "../foxglove/clients.mjs";
import { playbackControlRequest } from "../foxglove/playback-client.mjs";
import { formatMatchTime } from "../../web/js/driver-station.js";
import { formatNumber } from "../../web/js/format.js";
import { formatPlaybackTime } from "../../web/js/playback-bar.js";
import { entriesOf, recordedStateAt } from "./recorded-state.mjs";

const RECORDED_MS = 12000;
const SEEK_SECONDS = 10;
// The speeds set while paused: each is an update every client hears, and none may find the
// replay's time moved.
const PAUSED_SPEEDS = [2, 0.5, 1];
const PAUSED = 1;  // a playbackState's status
const DASHBOARD_PATHS = ["sim/PWM/PWM0/speed", "sim/PWM/PWM2/speed"];
const MATCH_TIME = "sim/DriverStation/match_time";

const run = promisify(execFile);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs `ostrel --port PORT args...` and returns its standard output. */
async function ostrel(...args) {
  const { stdout } = await run(process.env.OSTREL_CLI, ["--port", String(PORT), ...args],
    { timeout: 20000 });
  return stdout;
}

/** The entries of `ostrel watch --json` output, one per whole line, in order. */
function watchedLines(text) {
  const lines = text.split("\n");
  lines.pop();  // the line still being written, or "" after the last newline
  return lines.filter((line) => line !== "").map((line) => JSON.parse(line));
}

/** The same value as JSON holds it: numbers compared by value (-0 as 0), others exactly. */
function same(a, b) {
  return typeof a === "number" && typeof b === "number" ? a === b : Object.is(a, b);
}

describe("a recording of the demo robot replayed to every client at once", () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-replay-scene-"));
  const file = path.join(folder, "run.mcap");
  const replayer = new Replayer();
  let browser;
  let dash;
  let fox;
  let watch;
  let watchOutput = "";
  let recorded;

  before(async () => {
    const sim = new Simulation(["--record", file]);
    await sim.start();
    await pause(RECORDED_MS);
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
    recorded = await recordedStateAt(file, SEEK_SECONDS);

    await replayer.start(file);
    browser = await launchBrowser();
    dash = await openDashboard(browser);
    fox = await RecordingClient.open(`ws://${HOST}:${PORT}/`);
    fox.client.on("time", (t) => fox.push({ kind: "time", data: t.timestamp }));
    // The replay's own account of its state, which the npm client does not decode.
    fox.ws.on("message", (data, isBinary) => {
      const b = Buffer.isBuffer(data) ? data : Buffer.from(data);  // the client asks for ArrayBuffers
      if (!isBinary || b.readUInt8(0) !== 0x05) return;
      fox.push({ kind: "playbackState",
        data: { status: b.readUInt8(1), time: b.readBigUInt64LE(2), speed: b.readFloatLE(10) } });
    });
    // States go only to clients that speak playback control: a request that changes
    // nothing (the replay plays at 1x) shows that this one does.
    fox.ws.send(playbackControlRequest({ play: true, speed: 1, id: "hear-states" }));
    const channels = await fox.advertised(recorded.payloads.size);
    fox.topicOf = new Map();
    for (const [topic, channel] of channels) fox.topicOf.set(fox.client.subscribe(channel.id), topic);
    // The whole tree: the recorded entries and the replay's table.
    watch = spawn(process.env.OSTREL_CLI, ["--port", String(PORT), "watch", "--json"],
      { stdio: ["ignore", "pipe", "pipe"] });
    watch.stdout.on("data", (chunk) => { watchOutput += chunk; });
  });

  after(async () => {
    watch?.kill("SIGTERM");
    fox?.close();
    await browser?.close();
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(await replayer.stop(), 0, `ostrel replay did not stop cleanly:\n${replayer.output}`);
  });

  it("plays, then a pause and a seek to 10 s reach every client", async () => {
    const { page } = dash;
    await page.locator("#playback").waitFor({ state: "visible" });
    // Playing at 1x: the replay's time moves, and the Foxglove client's data flows.
    const first = Number(await ostrel("get", "replay/time"));
    await waitFor("the replay's time to move",
      async () => Number(await ostrel("get", "replay/time")) > first);
    await fox.next("message");

    await ostrel("playback", "pause");
    await waitFor("the replay to pause", async () => (await ostrel("get", "replay/state")).trim() === "paused");
    const mark = fox.events.length;
    await ostrel("playback", "seek", String(SEEK_SECONDS));
    await waitFor("the seek", async () => Number(await ostrel("get", "replay/time")) === SEEK_SECONDS);

    // Our protocol: every recorded entry holds its value at 10 s.
    const expected = new Map();
    for (const [topic, payload] of recorded.payloads) {
      for (const [p, v] of entriesOf(topic, payload)) expected.set(p, v);
    }
    const listed = new Map((await ostrel("ls", "sim", "--json")).trim().split("\n")
      .map((line) => JSON.parse(line)).map((e) => [e.path, e.value]));
    for (const [p, v] of expected) {
      if (!p.startsWith("sim/")) continue;
      assert.ok(listed.has(p), `ostrel ls has no ${p}`);
      assert.ok(same(listed.get(p), v), `${p}: ostrel ls shows ${listed.get(p)}, recorded ${v}`);
    }

    // The Foxglove client: each channel's latest message is the recorded one (a table the
    // seek left as it was gets no new message), and the seek sent some.
    const latestPayloads = () => {
      const latest = new Map();
      for (const e of fox.events) {
        if (e.kind === "message") latest.set(fox.topicOf.get(e.data.subscriptionId), e.data.payload);
      }
      return latest;
    };
    const differing = () => [...recorded.payloads].filter(([topic, payload]) =>
      JSON.stringify(latestPayloads().get(topic)) !== JSON.stringify(payload));
    await waitFor("every Foxglove channel to hold its state at 10 s",
      async () => differing().length === 0, { timeoutMs: 20000 }).catch((err) => {
      const [topic, payload] = differing()[0];
      throw new Error(`${err.message}: ${topic} holds ${JSON.stringify(latestPayloads().get(topic))}, `
        + `recorded ${JSON.stringify(payload)}`);
    });
    assert.ok(fox.events.slice(mark).some((e) => e.kind === "message"), "no Foxglove data at the seek");

    // Its clock is at 10 s after the seek.
    const seekNs = recorded.startNs + BigInt(SEEK_SECONDS) * 1_000_000_000n;
    assert.ok(fox.serverInfo.capabilities.includes("time"), fox.serverInfo.capabilities.join());
    assert.ok(fox.events.slice(mark).some((e) => e.kind === "time" && e.data === seekNs),
      "no Foxglove time message at the seek's target");

    // ostrel watch: its latest line for each entry comes to be the recorded value.
    const watched = () => new Map(watchedLines(watchOutput).map((e) => [e.path, e.value]));
    const unlike = () => [...DASHBOARD_PATHS, MATCH_TIME].filter((p) => !same(watched().get(p), expected.get(p)));
    await waitFor("ostrel watch to show the values recorded at 10 s", () => unlike().length === 0)
      .catch((err) => {
        throw new Error(`${err.message}: ${unlike()[0]} is ${watched().get(unlike()[0])}`);
      });

    // The dashboard: the bar at 10 s, and the cells showing the recorded values.
    await waitFor("the bar to show 10 s", async () =>
      (await page.locator("#playback-time").textContent()).startsWith(formatPlaybackTime(SEEK_SECONDS)));
    for (const p of DASHBOARD_PATHS) {
      assert.ok(expected.has(p), `the recording has no ${p}`);
      await reveal(page, p);
      await waitFor(`the dashboard to show ${p} as recorded`, async () =>
        (await shownValue(page, p)) === formatNumber(expected.get(p)));
    }
    await waitFor("the match time as recorded", async () =>
      (await page.locator("#ds-time").textContent()) === formatMatchTime(expected.get(MATCH_TIME)));

    // Paused: time stands still for everyone. Counted by what the server sends, not by a
    // wait: for each of a few speed changes, every client hears of it (the Foxglove client
    // as the replay's playbackState, the dashboard's bar, ostrel watch as a replay/speed
    // line), and none of them sees the time or a recorded value move meanwhile.
    const foxMark = fox.events.length;
    const watchMark = watchedLines(watchOutput).length;
    const barTime = await page.locator("#playback-time").textContent();
    for (const speed of PAUSED_SPEEDS) {
      await ostrel("playback", "speed", String(speed));
      const { data: state } = await fox.next("playbackState", (s) => s.speed === Math.fround(speed),
        `the replay's report of speed ${speed}`);
      assert.equal(state.status, PAUSED, `at speed ${speed}`);
      assert.equal(state.time, seekNs, `at speed ${speed}`);
      await waitFor(`the dashboard to show speed ${speed}`,
        async () => Number(await page.locator("#playback-speed").inputValue()) === speed);
      await waitFor(`ostrel watch to show replay/speed ${speed}`, () => watchedLines(watchOutput)
        .slice(watchMark).some((e) => e.path === "replay/speed" && e.value === speed));
    }
    assert.equal(Number(await ostrel("get", "replay/time")), SEEK_SECONDS);
    assert.equal(await page.locator("#playback-time").textContent(), barTime);
    assert.deepEqual(watchedLines(watchOutput).slice(watchMark).filter((e) => e.path !== "replay/speed"),
      [], "ostrel watch saw other changes while paused");
    const later = fox.events.slice(foxMark);
    // The replay's own table tells each speed, with the time where it was; no recorded
    // channel moves.
    for (const e of later.filter((m) => m.kind === "message")) {
      const topic = fox.topicOf.get(e.data.subscriptionId);
      assert.equal(topic, "/replay", `Foxglove data on ${topic} while paused`);
      assert.equal(e.data.payload.time, SEEK_SECONDS, JSON.stringify(e.data.payload));
      assert.equal(e.data.payload.state, "paused", JSON.stringify(e.data.payload));
    }
    for (const t of later.filter((e) => e.kind === "time")) assert.equal(t.data, seekNs);
  });
});
