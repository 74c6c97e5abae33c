// The dashboard on a server that keeps no persistence file: the "keep across restarts"
// toggles are off, and their title says why, instead of offering a click that the server
// can only refuse.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pathToFileURL } from "node:url";

import { Simulation, askServer, cellOf, launchBrowser, openDashboard, reveal, waitFor } from "./harness.mjs";

const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(import.meta.dirname, "../../web");
const { persistenceOffReason } = await import(
  pathToFileURL(path.join(webDir, "js/persistence-status.js")).href);

describe("what /status tells of persistence", () => {
  const cases = [
    { what: "no persistence file", status: { persistence: null }, off: /started without a persistence file/ },
    { what: "persistence off, with the reason", off: /persistence is off \(another server is using it\)/,
      status: { persistence: { file: "/x/ostrel.ini", enabled: false, last_error: "another server is using it" } } },
    { what: "persistence off, no reason given", off: /persistence is off$/,
      status: { persistence: { file: "/x/ostrel.ini", enabled: false, last_error: "" } } },
    { what: "a file kept", status: { persistence: { file: "/x/ostrel.ini", enabled: true } }, off: null },
    { what: "a server that does not say", status: { server: "ostrel/0.1.0" }, off: null },
    { what: "no answer", status: null, off: null },
  ];
  for (const { what, status, off } of cases) {
    it(what, () => {
      const reason = persistenceOffReason(status);
      if (off === null) assert.equal(reason, null);
      else assert.match(reason, off);
    });
  }
});

describe("dashboard on a server without a persistence file", () => {
  const sim = new Simulation(["--no-robot"], { env: { OSTREL_PERSIST_FILE: "" } });
  let browser;
  let dashboard;

  before(async () => {
    await sim.start();
    browser = await launchBrowser();
    dashboard = await openDashboard(browser);
  });

  after(async () => {
    await browser?.close();
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
  });

  it("turns the toggles off with a title that says why, and leaves the controls on", async () => {
    const { page } = dashboard;
    const entry = "sim/AI/AI0/voltage";
    await reveal(page, entry);
    const toggle = cellOf(page, entry).locator("button.persist");
    // Without the /status check the toggle stays on, and this wait runs out.
    await waitFor("the toggle of AI0 voltage to be turned off", () => toggle.isDisabled());
    assert.match(await toggle.getAttribute("title"), /^Not kept across restarts: .*without a persistence file/);
    assert.equal(await cellOf(page, entry).locator("input").first().isDisabled(), false,
      "the value's own control stays on");
    // The title tells the truth: the server refuses to keep it.
    const refused = await askServer(page, { op: "persist", path: entry, persistent: true });
    assert.equal(refused.code, "persistence_off", JSON.stringify(refused));
    assert.deepEqual(dashboard.log.problems(), []);
  });

  it("offers the toggles again once the server is back with a persistence file", async () => {
    const { page, log } = dashboard;
    const entry = "sim/AI/AI0/voltage";
    log.allow(/WebSocket connection to .* failed/);
    log.allow(/ERR_CONNECTION_REFUSED/);
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
    await page.locator('#connection[data-state="reconnecting"]').waitFor({ timeout: 10000 });
    sim.env = {};  // its own ostrel.ini in its folder
    await sim.start();
    await page.locator('#connection[data-state="open"]').waitFor({ timeout: 20000 });
    await reveal(page, entry);
    const toggle = cellOf(page, entry).locator("button.persist");
    // Without asking again at the new connection the toggle stays off.
    await waitFor("the toggle of AI0 voltage to be offered again", async () =>
      !(await toggle.isDisabled()) && (await toggle.getAttribute("title")) === "Keep across restarts of the simulation");
    await toggle.click();
    await waitFor("AI0 voltage to be kept", async () =>
      (await askServer(page, { op: "get", path: entry })).persistent === true);
    assert.deepEqual(log.problems(), []);
  });
});
