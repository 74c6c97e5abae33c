// What the dashboard's browser tests share: the simulation host as a child process on
// loopback, Debian's Chromium driven by playwright-core, and waits that give up on time.

import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
// playwright-core is a development package of the dashboard, installed in web/node_modules.
const { chromium } = createRequire(path.join(webDir, "package.json"))("playwright-core");

export const HOST = "127.0.0.1";
/**
 * The port of the simulation started last, and its page: each Simulation takes a free
 * port (OSTREL_PORT=0) and reads which from the host's "serving on" line, so that these
 * tests never meet other tests or a `make run` on port 1735. Updated by start().
 */
export let PORT = 0;
export let BASE_URL = "";

const SERVING = /korvane-sim: serving on http:\/\/[^\s/]+:(\d+)\//;

/** Reads a required environment variable, failing with what to do when it is missing. */
function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run these tests through ctest (make test), which sets it`);
  }
  return value;
}

/** Polls `check` until it returns a truthy value or `timeoutMs` runs out. */
export async function waitFor(what, check, { timeoutMs = 10000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

/** The Chromium to drive: $CHROMIUM_PATH, else the one on PATH. */
export function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  try {
    return execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("chromium not found: install Debian's chromium package "
      + "(scripts/install-deps.sh does) or set CHROMIUM_PATH");
  }
}

export function launchBrowser() {
  const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: chromiumPath(), args, timeout: 30000 });
}

/**
 * korvane-sim with the Korvane plug-in, serving on 127.0.0.1 on a free port, in a working
 * folder of its own (where its persistence file is), kept across restarts and removed when
 * the tests end.
 */
export class Simulation {
  #child = null;
  #output = { text: "" };
  #folder = null;

  /** @param args extra arguments for korvane-sim, e.g. ["--no-robot"] */
  constructor(args = []) {
    this.args = args;
    /** The port it serves on once started; a restart keeps it, so that pages reconnect. */
    this.port = 0;
  }

  /** Starts the host and waits until it says where it serves. */
  async start() {
    if (!this.#folder) {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-dashboard-"));
      this.#folder = folder;
      process.once("exit", () => fs.rmSync(folder, { recursive: true, force: true }));
    }
    const served = await startServing("korvane-sim", required("KORVANE_SIM"),
      ["--plugin", required("KORVANE_PLUGIN"), ...this.args],
      { port: this.port, cwd: this.#folder, serving: SERVING });
    this.#child = served.child;
    this.#output = served.output;
    this.port = served.port;
    PORT = this.port;
    BASE_URL = `http://${HOST}:${PORT}/`;
  }

  /**
   * Stops the host with the signal `how` (SIGTERM by default; SIGKILL if it hangs); returns
   * its exit code or signal.
   */
  async stop(how = "SIGTERM") {
    const child = this.#child;
    this.#child = null;
    return stopChild(child, how);
  }

  /** The last lines the host wrote, for failure messages. */
  get output() { return this.#output.text; }

  /** Its working folder, where its persistence file and relative recordings are. */
  get folder() { return this.#folder; }
}

/**
 * Starts `program` with `args` serving on 127.0.0.1 (OSTREL_PORT `port`, 0 for any free
 * one) and waits for its line matching `serving`, whose first group is the port. Returns
 * {child, port, output}, output.text holding the last lines it wrote.
 */
export async function startServing(name, program, args, { port = 0, cwd, serving }) {
  const env = { ...process.env, OSTREL_PORT: String(port) };
  delete env.OSTREL_LISTEN_ADDRESS;
  delete env.OSTREL_WEB_ROOT;
  delete env.OSTREL_PERSIST_FILE;
  const output = { text: "" };
  const child = spawn(program, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
  const keep = (chunk) => { output.text = (output.text + chunk).slice(-8000); };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  const served = await waitFor(`${name} to say where it serves`, async () => {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`${name} exited (${child.exitCode ?? child.signalCode}) before `
        + `serving:\n${output.text}`);
    }
    if (output.text.includes("cannot listen")) {
      throw new Error(`${name} could not listen:\n${output.text}`);
    }
    return serving.exec(output.text);
  }, { timeoutMs: 30000 });
  return { child, port: Number(served[1]), output };
}

/** Stops `child` with the signal `how` (SIGKILL if it hangs); returns its exit code or signal. */
export async function stopChild(child, how = "SIGTERM") {
  if (!child || child.exitCode !== null || child.signalCode !== null) {
    return child ? child.exitCode ?? child.signalCode : null;
  }
  const exited = once(child, "exit");
  child.kill(how);
  const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
  const [code, signal] = await exited;
  clearTimeout(timer);
  return code ?? signal;
}

const REPLAY_SERVING = /ostrel replay: serving on http:\/\/[^\s/]+:(\d+)\//;

/** `ostrel replay FILE args...` on 127.0.0.1 on a free port; sets PORT and BASE_URL. */
export class Replayer {
  #served = null;

  async start(file, args = []) {
    this.#served = await startServing("ostrel replay", required("OSTREL_CLI"),
      ["replay", file, ...args], { serving: REPLAY_SERVING });
    this.port = this.#served.port;
    PORT = this.port;
    BASE_URL = `http://${HOST}:${PORT}/`;
  }

  stop(how = "SIGTERM") {
    const child = this.#served?.child;
    this.#served = null;
    return stopChild(child, how);
  }

  get output() { return this.#served?.output.text ?? ""; }
}

/**
 * Records what a page writes to its console as errors, and its uncaught exceptions.
 * `allowed` are patterns of messages a test expects (a refused connection while the
 * server is down).
 */
export function watchConsole(page) {
  const problems = [];
  const allowed = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  page.on("pageerror", (err) => problems.push(`uncaught: ${err.message}`));
  return {
    allow(pattern) { allowed.push(pattern); },
    problems: () => problems.filter((p) => !allowed.some((a) => a.test(p))),
  };
}

/**
 * Opens the dashboard in a fresh browser context of `browser` and waits until it shows
 * the tree from a live connection. `route(context)` may install WebSocket routes first.
 */
export async function openDashboard(browser, { width = 1280, height = 800, route } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  // Fail a stuck step in seconds, not in Playwright's default half minute.
  context.setDefaultTimeout(10000);
  if (route) await route(context);
  const page = await context.newPage();
  const log = watchConsole(page);
  await page.goto(BASE_URL);
  await page.locator('#connection[data-state="open"]').waitFor({ timeout: 15000 });
  await page.locator("#cards .card").first().waitFor({ timeout: 15000 });
  return { context, page, log };
}

/** The element that shows the entry at `path`. */
export function cellOf(page, path) {
  return page.locator(`.cell[data-path="${path}"]`);
}

/** Makes the cell of `path` visible through the filter box (it may sit in a folded list). */
export async function reveal(page, path) {
  await page.getByLabel("Filter paths").fill(path);
  await cellOf(page, path).waitFor({ timeout: 5000 });
}

/** The text a read-only entry shows. */
export function shownValue(page, path) {
  return cellOf(page, path).locator(".cell-value").textContent();
}

/**
 * Sends one request on a WebSocket of the page's own, apart from the dashboard's
 * connection, and returns the reply: how the tests see what the server holds.
 */
export function askServer(page, request) {
  return page.evaluate((req) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    const timer = setTimeout(() => { ws.close(); reject(new Error("no reply in 5 s")); }, 5000);
    ws.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.op === "hello") {
        ws.send(JSON.stringify({ ...req, id: 1 }));
      } else if (message.id === 1) {
        clearTimeout(timer);
        ws.close();
        resolve(message);
      }
    };
    ws.onerror = () => { clearTimeout(timer); reject(new Error("WebSocket failed")); };
  }), request);
}
