// Takes the dashboard's screenshot for the docs: korvane-sim with its demo robot, the
// page at 1280×1400 (down to the analog inputs, below the robot program's cards) with the
// drivetrain and arm speeds pinned to the plot and the potentiometer's voltage (AI0)
// bookmarked, kept across restarts.
// Usage (paths as the dashboard-screenshot build target passes them):
//   KORVANE_SIM=<korvane-sim> KORVANE_PLUGIN=<libkorvane.so> node screenshot.mjs <out.png>

import { Simulation, askServer, cellOf, launchBrowser, openDashboard, waitFor } from "./harness.mjs";

const output = process.argv[2];
if (!output) {
  console.error("usage: node screenshot.mjs <output.png>");
  process.exit(2);
}

const PLOT_SECONDS = 20;
const sim = new Simulation();
let browser;
try {
  await sim.start();
  browser = await launchBrowser();
  const { page } = await openDashboard(browser, { width: 1280, height: 1400 });
  // Pinned from the start, the plot shows the robot being enabled, then the arm moving
  // to a first target and, halfway through, to a second one.
  for (const label of ["PWM0 speed", "PWM1 speed", "PWM2 speed"]) {
    await page.getByRole("button", { name: `Plot ${label}` }).click();
  }
  await waitFor("the demo robot to be enabled", async () =>
    ["autonomous", "teleop"].includes(await page.locator("#ds-mode").getAttribute("data-mode")),
  { timeoutMs: 25000, intervalMs: 200 });
  const voltage = page.getByRole("spinbutton", { name: "AI0 voltage" });
  for (const volts of ["4.5", "1.0"]) {
    await voltage.fill(volts);
    await voltage.press("Enter");
    await voltage.blur();
    await page.waitForTimeout(PLOT_SECONDS * 500);
  }
  const kept = "sim/AI/AI0/voltage";
  await cellOf(page, kept).getByRole("button", { name: "Keep across restarts" }).click();
  await waitFor(`${kept} to be kept`,
    async () => (await askServer(page, { op: "get", path: kept })).persistent === true);
  await waitFor("the bookmark to show it kept", async () =>
    (await cellOf(page, kept).locator("button.persist").getAttribute("aria-pressed")) === "true");
  await voltage.blur();
  await page.evaluate(() => window.scrollTo(0, 0));  // filling the field scrolled to it
  await page.screenshot({ path: output });
  console.log(`wrote ${output}`);
} finally {
  await browser?.close();
  await sim.stop();
}
