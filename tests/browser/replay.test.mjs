// The dashboard against a real `ostrel replay` of a small recording: the playback bar
// appears, its pause holds the replay's time through changes of speed, and a seek, forward
// or back, moves the cells and the plot to the values recorded at that time, the plot
// keeping nothing drawn before. The page names the recording, offers nothing that writes to
// a simulation, and shows the tables recorded beside sim under their paths.

import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
  Replayer, askServer, cellOf, launchBrowser, openDashboard, reveal, shownValue, waitFor,
} from "./harness.mjs";
import { formatPlaybackTime } from "../../web/js/playback-bar.js";
import {
  ARM_ANGLE, RAMP_START_NS, ROBOT_MODE, rampSpeedAt, writeRampRecording,
} from "./ramp-recording.mjs";

const SPEED = "sim/PWM/PWM0/speed";
const RECORDED_SECONDS = 8;
const START_SECONDS = Number(RAMP_START_NS / 1_000_000n) / 1000;

async function held(page, path) {
  return (await askServer(page, { op: "get", path })).value;
}

/** What the plot shows: the span it drew and each pinned path's latest value. */
async function plotted(page) {
  const data = await page.locator("#plot-area").evaluate((el) => ({ ...el.dataset }));
  return {
    first: Number(data.first), last: Number(data.last),
    latest: JSON.parse(data.latest || "{}"),
  };
}

describe("dashboard on a replayed recording", () => {
  const replayer = new Replayer();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-replay-"));
  let browser;
  let dash;

  before(async () => {
    const file = path.join(folder, "ramp.mcap");
    await writeRampRecording(file, RECORDED_SECONDS);
    await replayer.start(file);
    browser = await launchBrowser();
    dash = await openDashboard(browser);
  });

  after(async () => {
    await browser?.close();
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(await replayer.stop(), 0, `ostrel replay did not stop cleanly:\n${replayer.output}`);
  });

  it("shows the bar, pauses, and seeks the cells and the plot to the recorded values", async () => {
    const { page, log } = dash;
    await page.locator("#playback").waitFor({ state: "visible" });
    assert.equal(await page.getByLabel("Seek in the recording").getAttribute("max"),
      String(RECORDED_SECONDS));
    await reveal(page, SPEED);
    await page.getByRole("button", { name: "Plot PWM0 speed" }).click();

    // Playing from the start; the bar's button pauses.
    await waitFor("the replay to play on", async () => (await held(page, "replay/time")) > 0.3);
    await page.locator("#playback-play").click();
    await waitFor("the replay to pause",
      async () => (await held(page, "replay/state")) === "paused");
    const pausedAt = await held(page, "replay/time");
    const shown = `${formatPlaybackTime(pausedAt)} / ${formatPlaybackTime(RECORDED_SECONDS)}`;
    await waitFor(`the bar to show ${shown}`,
      async () => (await page.locator("#playback-time").textContent()) === shown);
    // Nothing moves while paused, counted by what the server sends rather than by a wait:
    // three speed changes, each an update the dashboard shows, and after each the replay's
    // time is where the pause left it, on the server and on the bar.
    const speedShown = page.locator("#playback-speed");
    for (const speed of [2, 0.5, 1]) {
      const ack = await askServer(page, { op: "set", path: "replay/speed", type: "double", value: speed });
      assert.equal(ack.op, "ack", JSON.stringify(ack));
      await waitFor(`the bar to show speed ${speed}`,
        async () => Number(await speedShown.inputValue()) === speed);
      assert.equal(await held(page, "replay/time"), pausedAt, `at speed ${speed}`);
      assert.equal(await page.locator("#playback-time").textContent(), shown, `at speed ${speed}`);
    }
    assert.equal(await page.locator("#playback-play").textContent(), "Play");

    for (const target of [6, 2.5]) {
      await page.getByLabel("Seek in the recording").fill(String(target));
      await waitFor(`replay/time at ${target}`,
        async () => (await held(page, "replay/time")) === target);
      const expected = rampSpeedAt(target);
      await waitFor(`the cell to show ${expected}`,
        async () => Number(await shownValue(page, SPEED)) === expected);
      const plot = await waitFor(`the plot to show ${expected} at ${target} s`, async () => {
        const p = await plotted(page);
        return p.latest[SPEED] === expected ? p : null;
      });
      // Only the recording's time at the seek is drawn: nothing from before it, nor, after a
      // seek back, from the later stretch it left.
      assert.ok(Math.abs(plot.first - (START_SECONDS + target)) < 1e-6, JSON.stringify(plot));
      assert.ok(Math.abs(plot.last - (START_SECONDS + target)) < 1e-6, JSON.stringify(plot));
    }
    // Playing on, a slider held by the user stays where it is dragged, then seeks there.
    const slider = page.getByLabel("Seek in the recording");
    await page.locator("#playback-play").click();
    await waitFor("the replay to play", async () => (await held(page, "replay/state")) === "playing");
    const box = await slider.boundingBox();
    await slider.hover();
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2);
    const dragged = Number(await slider.inputValue());
    assert.ok(dragged > 6, `dragged to ${dragged}`);
    const movedFrom = await held(page, "replay/time");
    await waitFor("the replay to play on while the slider is held",
      async () => (await held(page, "replay/time")) > movedFrom + 0.3);
    assert.equal(Number(await slider.inputValue()), dragged);
    await page.mouse.up();
    await waitFor(`a seek to the dragged ${dragged} s`, async () => {
      const t = await held(page, "replay/time");
      return t >= dragged && t < dragged + 1;
    });

    assert.equal(await cellOf(page, SPEED).count(), 1);
    assert.deepEqual(log.problems(), []);
  });

  it("names the file, drops the write hint and toggles, and heads tables beside sim by path",
    async () => {
      const { page, log } = dash;
      await page.getByLabel("Filter paths").fill("");
      await waitFor("the bar to name the recording",
        async () => (await page.locator("#playback-file").textContent()) === "ramp.mcap");
      assert.equal(await page.locator("#playback-file").getAttribute("title"),
        path.join(folder, "ramp.mcap"));
      assert.match(await page.title(), /^ramp\.mcap · /);
      // Nothing recorded reaches a simulation: no hint about it, no mark, no bookmark toggle.
      assert.equal(await page.locator("#write-hint").isHidden(), true);
      assert.equal(await page.locator("#cards .writable-mark").count(), 0);
      assert.equal(await page.locator("#cards button.persist").count(), 0);

      const card = page.locator("section.card", { has: page.getByRole("heading", { name: "robot" }) });
      await card.waitFor();
      assert.deepEqual(await card.locator(".row-name").allTextContents(), ["robot", "robot/arm"]);
      assert.equal(await shownValue(page, "robot/arm/angle"), String(ARM_ANGLE));
      assert.match(await shownValue(page, "robot/mode"), new RegExp(ROBOT_MODE));
      // After every device card.
      const titles = await page.locator("#cards .card h2").allTextContents();
      assert.equal(titles.at(-1), "robot", titles.join(", "));
      assert.deepEqual(log.problems(), []);
    });
});
