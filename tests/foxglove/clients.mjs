// Clients for the Foxglove endpoint's tests: the npm FoxgloveClient on the ws package (a
// client we did not write), with every event recorded so that tests can wait for one in
// order, and a small client of the server's own protocol to read the tree as it is.

import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { HOST, PORT } from "../browser/harness.mjs";
import { DEADLINE_MS, EventLog } from "./events.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
// Test packages of the dashboard, installed in web/node_modules by scripts/install-deps.sh.
const require = createRequire(path.join(webDir, "package.json"));
export const { FoxgloveClient } = require("@foxglove/ws-protocol");
export const WebSocket = require("ws");

// The address of the simulation the tests started last (live bindings: set once it serves).
export { HOST, PORT };
export { DEADLINE_MS };

const decoder = new TextDecoder();

/** A Foxglove client whose events are kept in arrival order. */
export class RecordingClient extends EventLog {
  /** Connects to `url` offering `protocols`; resolves once serverInfo arrived. */
  static async open(url = `ws://${HOST}:${PORT}/`,
    protocols = [FoxgloveClient.SUPPORTED_SUBPROTOCOL], options = {}) {
    const rc = new RecordingClient();
    rc.ws = new WebSocket(url, protocols, options);
    rc.client = new FoxgloveClient({ ws: rc.ws });
    for (const name of ["serverInfo", "status", "removeStatus", "advertise", "unadvertise",
      "parameterValues", "time", "error", "close"]) {
      rc.client.on(name, (data) => rc.push({ kind: name, data }));
    }
    rc.client.on("message", (m) => rc.push({ kind: "message", data: {
      subscriptionId: m.subscriptionId,
      timestamp: m.timestamp,
      payload: JSON.parse(decoder.decode(m.data)),
    } }));
    rc.serverInfo = (await rc.next("serverInfo")).data;
    return rc;
  }

  /**
   * The next event of `kind` after those already taken by next(), for which `match`
   * holds; events skipped on the way are passed over for good.
   */
  next(kind, match = () => true, what = kind) {
    return this.waitFor((e) => e.kind === kind && match(e.data), what,
      (e) => e.kind === "close" && kind !== "close");
  }

  /**
   * The first event of `kind` since `mark` (an index into `events`) for which `match` holds,
   * whether or not a wait has already passed over it: for what travels apart from the event
   * waited for before it (a channel's message and the answer to the set that changed it).
   */
  since(mark, kind, match = () => true, what = kind) {
    const seen = this.events.slice(mark).find((e) => e.kind === kind && match(e.data));
    return seen !== undefined ? Promise.resolve(seen) : this.next(kind, match, what);
  }

  /** Every channel currently advertised, by topic, from the events so far. */
  channels() {
    const byId = new Map();
    for (const e of this.events) {
      if (e.kind === "advertise") for (const c of e.data) byId.set(c.id, c);
      if (e.kind === "unadvertise") for (const id of e.data) byId.delete(id);
    }
    return new Map([...byId.values()].map((c) => [c.topic, c]));
  }

  /** Waits until the initial advertisements listed `count` channels. */
  async advertised(count) {
    while (this.channels().size < count) await this.next("advertise");
    return this.channels();
  }

  close() {
    this.client.close();
  }
}

/** A client of the server's own protocol, for reading and writing the tree directly. */
export class OstrelClient {
  #nextId = 1;
  #pending = new Map();

  static async open() {
    const oc = new OstrelClient();
    oc.ws = new WebSocket(`ws://${HOST}:${PORT}/ws`);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no hello")), DEADLINE_MS);
      oc.ws.on("error", reject);
      oc.ws.on("message", (raw) => {
        const m = JSON.parse(raw.toString());
        if (m.op === "hello") {
          clearTimeout(timer);
          resolve();
        } else if (m.id !== undefined && oc.#pending.has(m.id)) {
          oc.#pending.get(m.id)(m);
          oc.#pending.delete(m.id);
        }
      });
    });
    return oc;
  }

  request(req) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no reply to ${req.op}`)), DEADLINE_MS);
      this.#pending.set(id, (m) => { clearTimeout(timer); resolve(m); });
      this.ws.send(JSON.stringify({ ...req, id }));
    });
  }

  /** Every entry with its type, value and writability, sorted by path. */
  async snapshot() {
    const reply = await this.request({ op: "subscribe", prefix: "" });
    await this.request({ op: "unsubscribe", prefix: "" });
    return reply.entries;
  }

  close() {
    this.ws.close();
  }
}

/** The topic rule, written out again from docs/foxglove.md: path -> [topic, fields]. */
export function placeOf(entryPath) {
  const names = entryPath.split("/");
  let depth = 0;
  if (names.length >= 4 && names[2].length > names[1].length && names[2].startsWith(names[1])
      && /^[0-9]+$/.test(names[2].slice(names[1].length))) {
    depth = 3;
  } else if (names.length >= 3) {
    depth = 2;
  } else if (names.length === 2) {
    depth = 1;
  }
  const topic = depth === 0 ? "/" : `/${names.slice(0, depth).join("/")}`;
  return [topic, names.slice(depth)];
}

/** The payload a channel should carry, built from snapshot entries. */
export function expectedPayload(entries, topic) {
  const out = {};
  for (const e of entries) {
    const [t, fields] = placeOf(e.path);
    if (t !== topic) continue;
    let node = out;
    for (const f of fields.slice(0, -1)) node = (node[f] ??= {});
    node[fields.at(-1)] = e.value;
  }
  return out;
}

/** Tries an upgrade; resolves to { protocol, first } when open, { status, body } when refused. */
export function tryUpgrade(pathName, protocols, origin) {
  return new Promise((resolve, reject) => {
    const options = origin === undefined ? {} : { origin };
    const ws = new WebSocket(`ws://${HOST}:${PORT}${pathName}`, protocols, options);
    const timer = setTimeout(() => { ws.terminate(); reject(new Error("no answer")); }, DEADLINE_MS);
    ws.on("unexpected-response", (req, res) => {
      let body = "";
      res.on("data", (chunk) => { body += chunk; });
      res.on("end", () => { clearTimeout(timer); resolve({ status: res.statusCode, body }); });
    });
    ws.on("message", (raw, binary) => {
      clearTimeout(timer);
      const first = binary ? null : JSON.parse(raw.toString());
      resolve({ protocol: ws.protocol, first });
      ws.close();
    });
    ws.on("error", (err) => {
      if (!err.message.startsWith("Unexpected server response")) {
        clearTimeout(timer);
        reject(err);
      }
    });
  });
}
