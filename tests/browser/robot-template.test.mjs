// The dashboard on the robot template, built outside the repository against the installed
// packages and run by the installed korvane-sim (cmake/RobotTemplateTest.cmake runs this
// with KORVANE_ROBOT set): the robot's own values are cards of their own, its tuning values
// are controls whose writes reach the robot, and its gain is marked to be kept.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  Simulation, askServer, cellOf, launchBrowser, openDashboard, shownValue, waitFor,
} from "./harness.mjs";

const robotLibrary = process.env.KORVANE_ROBOT;
if (!robotLibrary) throw new Error("KORVANE_ROBOT is not set: cmake/RobotTemplateTest.cmake sets it");

describe("dashboard on the robot template", () => {
  const sim = new Simulation(["--robot", robotLibrary]);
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

  it("shows the robot's own values as cards beside the devices", async () => {
    const { page } = dash;
    const section = page.locator("#robot-section");
    await section.waitFor({ state: "visible", timeout: 10000 });
    for (const card of ["Arm", "Auto", "Drive", "loop"]) {
      await section.locator(`.card[data-family="${card}"]`).waitFor({ timeout: 10000 });
    }
    assert.match(await shownValue(page, "robot/Arm/angle"), /^-?\d/);
    assert.match(await shownValue(page, "robot/Drive/distance"), /^-?\d/);
    // Its devices are on the device cards, in use.
    await cellOf(page, "sim/PWM/PWM2/speed").waitFor({ timeout: 5000 });
  });

  it("a tuning value is a control whose write reaches the robot", async () => {
    const { page } = dash;
    await waitFor("the robot to be enabled", async () =>
      ["autonomous", "teleop"].includes(await page.locator("#ds-mode").getAttribute("data-mode")),
    { timeoutMs: 30000, intervalMs: 200 });
    const target = page.getByRole("spinbutton", { name: "Arm target" });
    await target.fill("30");
    await target.press("Enter");
    await target.blur();
    await waitFor("the server to hold the new target", async () =>
      (await askServer(page, { op: "get", path: "robot/Arm/target" })).value === 30);
    await waitFor("the arm to settle at 30 degrees", async () =>
      Math.abs(Number(await shownValue(page, "robot/Arm/angle")) - 30) <= 2,
    { timeoutMs: 20000, intervalMs: 200 });
  });

  it("its gain is marked to be kept across restarts", async () => {
    const { page } = dash;
    const keep = cellOf(page, "robot/Arm/kp").getByRole("button", { name: "Keep across restarts" });
    assert.equal(await keep.getAttribute("aria-pressed"), "true");
  });

  it("the page logged no errors", () => {
    assert.deepEqual(dash.log.problems(), []);
  });
});
