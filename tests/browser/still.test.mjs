// The dashboard against a simulation that stands still (no demo robot): what it shows and
// what its controls write, checked through a second client.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  Simulation, askServer, cellOf, launchBrowser, openDashboard, reveal, waitFor,
} from "./harness.mjs";

const FAMILIES = ["PWM", "dPWM", "DIO", "AI", "AO", "Encoder", "Relay", "RoboRIO"];

describe("dashboard on a still simulation", () => {
  const sim = new Simulation(["--no-robot"]);
  let browser;
  let editor;    // the page whose controls the tests use
  let watcher;   // a second client that sees what the server republishes

  before(async () => {
    await sim.start();
    browser = await launchBrowser();
    editor = await openDashboard(browser);
    watcher = await openDashboard(browser);
  });

  after(async () => {
    await browser?.close();
    assert.equal(await sim.stop(), 0, `korvane-sim did not stop cleanly:\n${sim.output}`);
  });

  it("shows every device card, the driver station and the server's update rate", async () => {
    const { page } = editor;
    const families = await page.locator("#cards .card").evaluateAll(
      (cards) => cards.map((c) => c.dataset.family));
    for (const family of FAMILIES) assert.ok(families.includes(family), `no card for ${family}`);
    assert.ok(!families.includes("DriverStation"), "the driver station belongs in the banner");
    assert.match(await page.locator("#connection").textContent(), /Connected.*updates every 0\.05 s/s);
    assert.match(await page.locator("#ds-mode").textContent(), /Disabled/);
    assert.match(await page.locator("#ds-alliance").textContent(), /^(Red|Blue)/);
    // Channel rows in natural order (PWM2 before PWM10), and units where the key says so.
    const pwmRows = await page.locator('.card[data-family="PWM"] .row').evaluateAll(
      (rows) => rows.map((r) => r.dataset.name));
    assert.equal(pwmRows.length, 20);
    assert.ok(pwmRows.indexOf("PWM2") < pwmRows.indexOf("PWM10"), pwmRows.join(","));
    assert.equal(await cellOf(page, "sim/RoboRIO/RoboRIO0/vin_voltage").locator(".cell-unit").textContent(), "V");
    assert.equal(await cellOf(page, "sim/RoboRIO/RoboRIO0/vin_current").locator(".cell-unit").textContent(), "A");
    assert.equal(await cellOf(page, "sim/DIO/DIO0/pulse_length").locator(".cell-unit").textContent(), "s");
  });

  it("offers controls exactly for the entries the server marks writable", async () => {
    const { page } = editor;
    const snapshot = await askServer(page, { op: "subscribe", prefix: "sim" });
    const writable = snapshot.entries
      .filter((e) => e.writable && !e.path.startsWith("sim/DriverStation/"))
      .map((e) => e.path).sort();
    assert.ok(writable.includes("sim/AI/AI0/voltage"), "the plug-in publishes AI0's voltage as writable");
    const marked = (await page.locator(".cell.writable").evaluateAll(
      (cells) => cells.map((c) => c.dataset.path))).sort();
    assert.deepEqual(marked, writable);
    const readOnlyWithInput = await page.locator(".cell:not(.writable) input").count();
    assert.equal(readOnlyWithInput, 0, "a read-only entry has an input");
  });

  it("marks persistent entries, and its toggle keeps a writable one across restarts", async () => {
    const path = "sim/AI/AI0/voltage";
    await reveal(editor.page, path);
    await reveal(watcher.page, path);
    const toggle = cellOf(editor.page, path).getByRole("button", { name: "Keep across restarts" });
    assert.equal(await toggle.getAttribute("aria-pressed"), "false");
    await toggle.click();
    const watched = cellOf(watcher.page, path);
    await waitFor("the second client to show AI0 voltage as persistent",
      async () => (await watched.getAttribute("class")).split(" ").includes("persistent"));
    // The toggle shows the server's answer, which may reach this page after the other one.
    await waitFor("the toggle to show AI0 voltage as kept",
      async () => (await toggle.getAttribute("aria-pressed")) === "true");
    assert.equal((await askServer(editor.page, { op: "get", path })).persistent, true);
    await toggle.click();
    await waitFor("the mark to go on the second client",
      async () => !(await watched.getAttribute("class")).split(" ").includes("persistent"));
    assert.equal((await askServer(editor.page, { op: "get", path })).persistent, undefined);

    // An output of the simulation has no toggle, and no client can keep it: its value is
    // the simulation's to give.
    const output = "sim/PWM/PWM0/speed";
    await reveal(watcher.page, output);
    assert.equal(await cellOf(watcher.page, output).locator("button.persist").count(), 0);
    const refused = await askServer(editor.page, { op: "persist", path: output, persistent: true });
    assert.equal(refused.code, "read_only", JSON.stringify(refused));
    assert.equal(await cellOf(watcher.page, output).locator(".persist-mark").isVisible(), false);

    // An entry a client made reaches no one in the simulation either: no toggle, only the
    // mark, shown when a client marks it.
    const own = "sim/Tuning/kP";
    assert.equal((await askServer(editor.page,
      { op: "set", path: own, type: "double", value: 0.25 })).op, "ack");
    await reveal(watcher.page, own);
    const mark = cellOf(watcher.page, own).locator(".persist-mark");
    assert.equal(await cellOf(watcher.page, own).locator("button.persist").count(), 0);
    assert.equal(await mark.isVisible(), false);
    assert.equal((await askServer(editor.page,
      { op: "persist", path: own, persistent: true })).op, "ack");
    await waitFor("the mark of the tuning value to show", () => mark.isVisible());
    await askServer(editor.page, { op: "persist", path: own, persistent: false });
    await waitFor("the mark of the tuning value to go", async () => !(await mark.isVisible()));
  });

  const SWITCHES = [
    { path: "sim/DIO/DIO0/value", label: "DIO0 value" },
    { path: "sim/Encoder/Encoder0/direction", label: "Encoder0 direction" },
  ];
  for (const { path, label } of SWITCHES) {
    it(`the switch "${label}" writes ${path} and every client sees it`, async () => {
      await reveal(editor.page, path);
      await reveal(watcher.page, path);
      const mine = editor.page.getByRole("switch", { name: label });
      const theirs = watcher.page.getByRole("switch", { name: label });
      const before = await mine.isChecked();
      await mine.focus();
      await editor.page.keyboard.press("Space");
      await waitFor(`${label} to flip on the second client`,
        async () => (await theirs.isChecked()) === !before);
      assert.equal(await mine.isChecked(), !before);
      assert.equal((await askServer(editor.page, { op: "get", path })).value, !before);
      // And back, so that the simulation is left as found.
      await mine.click();
      await waitFor(`${label} to flip back`, async () => (await theirs.isChecked()) === before);
    });
  }

  it("the controller's button is pressed while held and released when let go", async () => {
    const path = "sim/RoboRIO/RoboRIO0/fpga_button?";
    const label = "RoboRIO0 fpga button";
    await reveal(editor.page, path);
    await reveal(watcher.page, path);
    const mine = editor.page.getByRole("button", { name: label });
    const theirs = watcher.page.getByRole("button", { name: label });
    const stored = async () => (await askServer(editor.page, { op: "get", path })).value;
    assert.equal(await mine.getAttribute("aria-pressed"), "false");
    for (const [how, press, release] of [
      ["the pointer", () => mine.hover().then(() => editor.page.mouse.down()),
        () => editor.page.mouse.up()],
      ["the keyboard", () => mine.focus().then(() => editor.page.keyboard.down("Space")),
        () => editor.page.keyboard.up("Space")],
    ]) {
      await press();
      await waitFor(`a press with ${how} on the second client`,
        async () => (await theirs.getAttribute("aria-pressed")) === "true");
      assert.equal(await stored(), true, `held with ${how}`);
      await release();
      await waitFor(`the release with ${how} on the second client`,
        async () => (await theirs.getAttribute("aria-pressed")) === "false");
      await waitFor(`the release with ${how} stored`, async () => (await stored()) === false);
    }
  });

  it("shows a voltage that is no number as text, with the slider off until it is one", async () => {
    const path = "sim/AI/AI1/voltage";
    await reveal(editor.page, path);
    const field = editor.page.getByRole("spinbutton", { name: "AI1 voltage" });
    const slider = editor.page.getByRole("slider", { name: "AI1 voltage" });
    for (const [sent, shown] of [["NaN", "NaN"], ["-Infinity", "−∞"], ["Infinity", "∞"]]) {
      const ack = await askServer(editor.page, { op: "set", path, type: "double", value: sent });
      assert.equal(ack.op, "ack", JSON.stringify(ack));
      await waitFor(`${sent} shown`, async () => (await field.getAttribute("placeholder")) === shown);
      assert.equal(await field.inputValue(), "");
      assert.equal(await slider.isDisabled(), true, `the slider takes ${sent}`);
    }
    await askServer(editor.page, { op: "set", path, type: "double", value: 2 });
    await waitFor("2 V shown", async () => (await field.inputValue()) === "2");
    assert.equal(await field.getAttribute("placeholder"), "");
    assert.equal(await slider.isDisabled(), false);
    assert.equal(await slider.inputValue(), "2");
  });

  it("refuses in the page what the simulation cannot take, and forgets it once the value changes", async () => {
    const cases = [
      { path: "sim/AI/AI1/voltage", label: "AI1 voltage", typed: "7",
        message: "AI1 voltage: enter a number from 0 to 5 V" },
      { path: "sim/AI/AI1/voltage", label: "AI1 voltage", typed: "-1",
        message: "AI1 voltage: enter a number from 0 to 5 V" },
      { path: "sim/AI/AI1/voltage", label: "AI1 voltage", typed: "",
        message: "AI1 voltage: enter a number from 0 to 5 V" },
      { path: "sim/Encoder/Encoder1/count", label: "Encoder1 count", typed: "1e12",
        message: "Encoder1 count: enter a number from -2147483648 to 2147483647" },
    ];
    let next = 1;
    for (const { path, label, typed, message } of cases) {
      await reveal(editor.page, path);
      const field = editor.page.getByRole("spinbutton", { name: label });
      const error = cellOf(editor.page, path).getByRole("alert");
      const before = (await askServer(editor.page, { op: "get", path })).value;
      await field.fill(typed);
      await field.press("Enter");
      await error.waitFor({ timeout: 5000 });
      assert.equal(await error.textContent(), message, `typed "${typed}"`);
      assert.equal((await askServer(editor.page, { op: "get", path })).value, before,
        `"${typed}" reached the server`);
      await field.blur();
      // Once the simulation's value changes (another client's write), the message goes.
      const value = next++;
      await askServer(editor.page, { op: "set", path, type: "double", value });
      await error.waitFor({ state: "hidden", timeout: 5000 });
      assert.equal(await field.inputValue(), String(value));
    }
  });

  it("AI 0's voltage field and slider write the voltage", async () => {
    const path = "sim/AI/AI0/voltage";
    await reveal(editor.page, path);
    await reveal(watcher.page, path);
    const field = editor.page.getByRole("spinbutton", { name: "AI0 voltage" });
    const slider = editor.page.getByRole("slider", { name: "AI0 voltage" });
    const seen = watcher.page.getByRole("spinbutton", { name: "AI0 voltage" });
    await field.fill("3.3");
    await field.press("Enter");
    await waitFor("3.3 V on the second client", async () => (await seen.inputValue()) === "3.3");
    assert.equal(await slider.inputValue(), "3.3", "the slider follows the field");

    await slider.focus();
    await editor.page.keyboard.press("End");
    await waitFor("5 V on the second client", async () => (await seen.inputValue()) === "5");
    await editor.page.keyboard.press("ArrowLeft");
    await waitFor("4.99 V on the second client", async () => (await seen.inputValue()) === "4.99");
    assert.equal(await field.inputValue(), "4.99", "the field follows the slider");
  });

  it("keeps what the user typed while the field has focus, then shows the simulation's value", async () => {
    // The simulation truncates an encoder count toward zero and republishes it.
    const path = "sim/Encoder/Encoder0/count";
    await reveal(editor.page, path);
    await reveal(watcher.page, path);
    const field = editor.page.getByRole("spinbutton", { name: "Encoder0 count" });
    const seen = watcher.page.getByRole("spinbutton", { name: "Encoder0 count" });
    await field.fill("-12.7");
    await field.press("Enter");
    await waitFor("the truncated count on the second client",
      async () => (await seen.inputValue()) === "-12");
    assert.equal(await field.inputValue(), "-12.7", "an update overwrote a focused field");
    await field.press("Tab");
    await waitFor("the simulation's count once the field is left",
      async () => (await field.inputValue()) === "-12");
  });

  it("shows a refused write next to its control and goes back to the simulated value", async () => {
    // The page always sends the entry's own type; this route turns the first write of
    // AI0's voltage into a boolean on its way, so that the real server refuses it. The page
    // speaks the compact encoding: a set is 0x43, its id, its path, then the value's tag
    // and bytes, which become the tag of true (0x21) alone.
    let rewritten = 0;
    const voltage = Buffer.from("sim/AI/AI0/voltage");
    const refusing = await openDashboard(browser, {
      route: (context) => context.routeWebSocket(/\/ws$/, (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((message) => {
          const bytes = Buffer.isBuffer(message) ? message : null;
          const at = bytes?.[0] === 0x43 ? bytes.indexOf(voltage) : -1;
          if (at > 0 && rewritten++ === 0) {
            server.send(Buffer.concat([bytes.subarray(0, at + voltage.length), Buffer.of(0x21)]));
          } else {
            server.send(message);
          }
        });
      }),
    });
    try {
      const path = "sim/AI/AI0/voltage";
      await reveal(refusing.page, path);
      const field = refusing.page.getByRole("spinbutton", { name: "AI0 voltage" });
      const before = await field.inputValue();
      await field.fill("1.25");
      await field.press("Enter");
      const error = cellOf(refusing.page, path).getByRole("alert");
      await error.waitFor({ timeout: 5000 });
      assert.match(await error.textContent(), /holds a double, not a boolean/);
      assert.equal(rewritten, 1);
      assert.equal(await field.inputValue(), before, "the field kept the refused value");
      assert.equal((await askServer(refusing.page, { op: "get", path })).value, Number(before));
      // The next write goes through and clears the message.
      await field.fill("1.5");
      await field.press("Enter");
      await error.waitFor({ state: "hidden", timeout: 5000 });
      await waitFor("1.5 V stored", async () =>
        (await askServer(refusing.page, { op: "get", path })).value === 1.5);
      assert.deepEqual(refusing.log.problems(), []);
    } finally {
      await refusing.context.close();
    }
  });

  it("the filter box keeps only the paths that match", async () => {
    const { page } = editor;
    const filter = page.getByLabel("Filter paths");
    await filter.fill("voltage");
    const shownPaths = await page.locator(".cell:visible").evaluateAll(
      (cells) => cells.map((c) => c.dataset.path));
    assert.ok(shownPaths.length > 0);
    assert.ok(shownPaths.every((p) => p.includes("voltage")), shownPaths.join(","));
    for (const p of ["sim/AI/AI3/voltage", "sim/RoboRIO/RoboRIO0/vin_voltage", "sim/RoboRIO/RoboRIO0/6V/voltage"]) {
      assert.ok(shownPaths.includes(p), `${p} is hidden`);
    }
    assert.equal(await page.locator('.card[data-family="PWM"]').isVisible(), false);

    await filter.fill("no-such-entry");
    assert.match(await page.locator("#empty-note").textContent(), /No entry path matches "no-such-entry"/);
    await filter.fill("");
    assert.equal(await page.locator('.card[data-family="PWM"]').isVisible(), true);
    assert.equal(await page.locator("#empty-note").isVisible(), false);
  });

  it("pins a number to the plot and unpins it", async () => {
    const { page } = editor;
    await page.getByLabel("Filter paths").fill("");
    const pin = page.getByRole("button", { name: "Plot RoboRIO0 vin voltage" });
    await pin.click();
    assert.equal(await pin.getAttribute("aria-pressed"), "true");
    await page.locator("#plot-area canvas").waitFor({ timeout: 5000 });
    assert.match(await page.locator("#pinned-list").textContent(), /RoboRIO0 vin voltage/);
    await page.getByRole("button", { name: "Unpin RoboRIO0 vin voltage" }).click();
    assert.equal(await page.locator("#plot-panel").isVisible(), false);
    assert.equal(await pin.getAttribute("aria-pressed"), "false");
  });

  it("fits a narrow window without sideways scrolling", async () => {
    const narrow = await openDashboard(browser, { width: 390, height: 800 });
    try {
      const { page } = narrow;
      await page.getByRole("button", { name: "Plot RoboRIO0 vin voltage" }).click();
      await page.locator('.card[data-family="DIO"] summary').click();
      const overflow = await page.evaluate(() =>
        document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
      assert.deepEqual(narrow.log.problems(), []);
    } finally {
      await narrow.context.close();
    }
  });

  it("the pages logged no errors", () => {
    assert.deepEqual(editor.log.problems(), []);
    assert.deepEqual(watcher.log.problems(), []);
  });
});
