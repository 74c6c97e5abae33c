// The dashboard's bar of the live clock against korvane-sim started paused: it shows the
// simulated time and the state, and its play, step and speed reach the clock; it offers
// no seek, since a live run's time only runs on.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Simulation, askServer, launchBrowser, openDashboard, waitFor } from "./harness.mjs";

async function held(page, path) {
  return (await askServer(page, { op: "get", path })).value;
}

describe("dashboard on a paused simulation's clock", () => {
  const sim = new Simulation(["--paused"]);
  let browser;
  let dash;

  before(async () => {
    await sim.start();
    browser = await launchBrowser();
    dash = await openDashboard(browser);
  });

  after(async () => {
    await browser?.close();
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
  });

  it("shows the clock, steps it, plays it at another speed and pauses it", async () => {
    const { page, log } = dash;
    const bar = page.locator("#clock-bar");
    await bar.waitFor({ state: "visible" });
    assert.equal(await page.locator("#playback").isVisible(), false, "no replay's bar");
    assert.equal(await bar.locator("input[type=range]").count(), 0, "no seek on a live run");
    await waitFor("the paused state", async () =>
      (await page.locator("#clock-state").textContent()) === "paused");
    assert.equal(await page.locator("#clock-time").textContent(), "0:00.0");

    // Ten steps of one period: 0.2 s, shown once the clock has paused again.
    for (let i = 0; i < 10; ++i) {
      const before = await held(page, "clock/time");
      await page.locator("#clock-step").click();
      await waitFor(`step ${i + 1}`, async () => (await held(page, "clock/time")) > before);
    }
    assert.equal(await held(page, "clock/time"), 0.2);
    await waitFor("the bar to show 0:00.2", async () =>
      (await page.locator("#clock-time").textContent()) === "0:00.2");

    await page.locator("#clock-speed").selectOption("2");
    await waitFor("the speed to reach the clock", async () => (await held(page, "clock/speed")) === 2);
    await page.locator("#clock-play").click();
    await waitFor("the clock to play", async () => (await held(page, "clock/state")) === "playing");
    await waitFor("the bar to say so", async () =>
      (await page.locator("#clock-play").textContent()) === "Pause");
    await waitFor("time to run on the bar", async () =>
      (await page.locator("#clock-time").textContent()) !== "0:00.2");
    await page.locator("#clock-play").click();
    await waitFor("the clock to pause", async () => (await held(page, "clock/state")) === "paused");
    assert.deepEqual(log.problems(), [], "the page logged no error");
  });
});
