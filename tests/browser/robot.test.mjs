// The dashboard against korvane-sim's demo robot: the match banner and the motors follow
// the robot, the limit switch written from the page holds the arm, and the page survives
// a restart of the server.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  Simulation, askServer, cellOf, launchBrowser, openDashboard, reveal, shownValue, waitFor,
} from "./harness.mjs";

const ARM_SPEED = "sim/PWM/PWM2/speed";
const ENABLED_MODES = ["autonomous", "teleop"];

/** m:ss.s as seconds. */
function seconds(text) {
  const [m, s] = text.split(":");
  return Number(m) * 60 + Number(s);
}

describe("dashboard on the demo robot", () => {
  const sim = new Simulation();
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

  /** Waits until the robot's match has enabled it (it starts disabled for a few seconds). */
  async function robotEnabled() {
    await waitFor("the demo robot to be enabled", async () =>
      ENABLED_MODES.includes(await dash.page.locator("#ds-mode").getAttribute("data-mode")),
    { timeoutMs: 25000, intervalMs: 200 });
  }

  it("shows the match in the banner and drives the wheels once enabled", async () => {
    const { page } = dash;
    await robotEnabled();
    assert.match(await page.locator("#ds-mode").textContent(), /^(Autonomous|Teleop)$/);
    const time = page.locator("#ds-time");
    const start = await time.textContent();
    assert.match(start, /^\d+:\d\d\.\d$/);
    await waitFor("the match time to count down",
      async () => seconds(await time.textContent()) < seconds(start), { timeoutMs: 5000 });
    for (const path of ["sim/PWM/PWM0/speed", "sim/PWM/PWM1/speed"]) {
      await waitFor(`${path} to drive`, async () => (await shownValue(page, path)) !== "0",
        { timeoutMs: 5000 });
    }
    const wheel = cellOf(page, "sim/Encoder/Encoder0/count").locator("input").first();
    const counted = await wheel.inputValue();
    await waitFor("encoder 0 to count the wheel's motion",
      async () => (await wheel.inputValue()) !== counted, { timeoutMs: 5000 });
  });

  it("the limit switch on DIO 0 holds the arm still until it opens", async () => {
    const { page } = dash;
    await robotEnabled();
    await reveal(page, "sim/DIO/DIO0/value");
    const limit = page.getByRole("switch", { name: "DIO0 value" });
    assert.equal(await limit.isChecked(), false);
    await limit.click();
    await waitFor("the arm to stop at the limit switch",
      async () => (await shownValue(page, ARM_SPEED)) === "0", { timeoutMs: 5000 });

    // A new target far from the arm: the robot takes it (digital PWM 0 shows the target)
    // but the closed switch keeps the arm from driving toward it.
    await reveal(page, "sim/AI/AI0/voltage");
    const voltage = page.getByRole("spinbutton", { name: "AI0 voltage" });
    const farVolts = Number(await voltage.inputValue()) >= 2.5 ? 0 : 5;
    await voltage.fill(String(farVolts));
    await voltage.press("Enter");
    await voltage.blur();
    await waitFor("the robot to take the new target", async () =>
      (await shownValue(page, "sim/dPWM/dPWM0/duty_cycle")) === String(farVolts / 5),
    { timeoutMs: 5000 });
    assert.equal(await shownValue(page, ARM_SPEED), "0", "the arm drove past a closed limit switch");

    await reveal(page, "sim/DIO/DIO0/value");
    await limit.click();
    await waitFor("the arm to drive once the switch opens",
      async () => (await shownValue(page, ARM_SPEED)) !== "0", { timeoutMs: 5000 });
  });

  it("each press of the controller's button resets the encoders", async () => {
    const { page } = dash;
    const count = "sim/Encoder/Encoder0/count";
    const button = "sim/RoboRIO/RoboRIO0/fpga_button?";
    await reveal(page, button);
    const press = page.getByRole("button", { name: "RoboRIO0 fpga button" });
    for (let round = 1; round <= 2; ++round) {
      const ack = await askServer(page, { op: "set", path: count, type: "double", value: 1000000 });
      assert.equal(ack.op, "ack");
      await waitFor(`encoder 0 far from 0 (round ${round})`, async () =>
        (await askServer(page, { op: "get", path: count })).value >= 1000000);
      await press.click();
      await waitFor(`encoder 0 reset by press ${round}`, async () =>
        (await askServer(page, { op: "get", path: count })).value < 100000, { timeoutMs: 5000 });
      await waitFor(`the button released after press ${round}`, async () =>
        (await askServer(page, { op: "get", path: button })).value === false);
    }
  });

  it("shows the robot program's own table as cards of their own", async () => {
    const { page } = dash;
    await robotEnabled();
    await page.getByLabel("Filter paths").fill("");
    const section = page.locator("#robot-section");
    await section.waitFor({ state: "visible", timeout: 5000 });
    const loop = section.locator('.card[data-family="loop"]');
    await waitFor("the loop's mode on its card", async () =>
      ENABLED_MODES.includes(await shownValue(page, "robot/loop/mode")), { timeoutMs: 5000 });
    assert.equal(await loop.locator('.cell[data-path="robot/loop/mode"]').count(), 1);
    assert.equal(await shownValue(page, "robot/loop/period"), "0.02");
    assert.match(await shownValue(page, "robot/loop/overruns"), /^\d+$/);
    assert.equal(await page.locator('#cards .cell[data-path^="robot/"]').count(), 0,
      "the robot's entries are not among the devices");
    // The filter reaches them too, and hides the section when none matches.
    await page.getByLabel("Filter paths").fill("overruns");
    await waitFor("only the overruns shown", async () =>
      (await section.locator(".cell:visible").count()) === 1);
    await page.getByLabel("Filter paths").fill("PWM0 speed");
    await section.waitFor({ state: "hidden", timeout: 5000 });
    await page.getByLabel("Filter paths").fill("");
    await section.waitFor({ state: "visible", timeout: 5000 });
  });

  it("reconnects after the server restarts and rebuilds the view from a fresh snapshot", async () => {
    const { page } = dash;
    await page.getByLabel("Filter paths").fill("");
    // An entry only the old server has: it must be gone once the page has the new tree.
    const marker = "sim/BrowserTest/marker";
    const ack = await askServer(page, { op: "set", path: marker, type: "string", value: "old server" });
    assert.equal(ack.op, "ack");
    await cellOf(page, marker).waitFor({ timeout: 5000 });
    assert.equal(await shownValue(page, marker), "old server");

    dash.log.allow(/WebSocket connection to .* failed/);
    dash.log.allow(/ERR_CONNECTION_REFUSED/);
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
    await page.locator('#connection[data-state="reconnecting"]').waitFor({ timeout: 10000 });
    assert.match(await page.locator("#connection").textContent(), /Reconnecting/);
    // The banner's mode and match time are as stale as the cards: both dim.
    const opacity = (selector) => page.locator(selector).evaluate((el) => getComputedStyle(el).opacity);
    for (const selector of ["#driver-station", "#cards"]) {
      await waitFor(`${selector} dimmed`, async () => Number(await opacity(selector)) < 0.5);
    }
    const voltageField = cellOf(page, "sim/AI/AI0/voltage").locator("input").first();
    assert.equal(await voltageField.isDisabled(), true, "controls stay live without a server");

    await sim.start();
    await page.locator('#connection[data-state="open"]').waitFor({ timeout: 20000 });
    await cellOf(page, marker).waitFor({ state: "detached", timeout: 5000 });
    await cellOf(page, ARM_SPEED).waitFor({ state: "attached", timeout: 5000 });
    assert.equal(await voltageField.isDisabled(), false, "controls stay off after the reconnect");
    await waitFor("the banner bright again", async () => Number(await opacity("#driver-station")) === 1);
    // Writes go to the new server.
    await reveal(page, "sim/AI/AI0/voltage");
    await voltageField.fill("1.5");
    await voltageField.press("Enter");
    await waitFor("the new server to get 1.5 V", async () =>
      (await askServer(page, { op: "get", path: "sim/AI/AI0/voltage" })).value === 1.5);
  });

  it("the page logged no errors", () => {
    assert.deepEqual(dash.log.problems(), []);
  });
});
