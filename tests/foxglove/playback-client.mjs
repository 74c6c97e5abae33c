// A Foxglove client over `ws` that speaks the binary playback messages itself (the npm
// FoxgloveClient does not): it sends playbackControlRequests and reads time, messageData
// and playbackState as they arrive, for the tests of a replay and of a live clock.

import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { EventLog } from "./events.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
const require = createRequire(path.join(webDir, "package.json"));
const WebSocket = require("ws");

// --- The binary messages, as the protocol lays them out (little-endian) ---

export function playbackControlRequest({ play, speed = 1, seek, id }) {
  const idBytes = Buffer.from(id, "utf8");
  const b = Buffer.alloc(1 + 1 + 4 + 1 + 8 + 4 + idBytes.length);
  let o = b.writeUInt8(0x03, 0);
  o = b.writeUInt8(play ? 0 : 1, o);
  o = b.writeFloatLE(speed, o);
  o = b.writeUInt8(seek === undefined ? 0 : 1, o);
  o = b.writeBigUInt64LE(seek ?? 0n, o);
  o = b.writeUInt32LE(idBytes.length, o);
  idBytes.copy(b, o);
  return b;
}

export function decodeBinary(b) {
  switch (b.readUInt8(0)) {
    case 0x01:
      return { kind: "messageData", subscriptionId: b.readUInt32LE(1), time: b.readBigUInt64LE(5) };
    case 0x02:
      return { kind: "time", time: b.readBigUInt64LE(1) };
    case 0x05: {
      const length = b.readUInt32LE(15);
      return {
        kind: "playbackState",
        status: b.readUInt8(1),
        time: b.readBigUInt64LE(2),
        speed: b.readFloatLE(10),
        didSeek: b.readUInt8(14),
        requestId: b.subarray(19, 19 + length).toString("utf8"),
      };
    }
    default:
      return { kind: `opcode ${b.readUInt8(0)}` };
  }
}

/** A client whose messages are kept in arrival order, to be waited for one after another. */
export class PlaybackClient extends EventLog {
  static async open(port) {
    const c = new PlaybackClient();
    c.ws = new WebSocket(`ws://127.0.0.1:${port}/`, ["foxglove.websocket.v1"]);
    c.ws.on("message", (data, isBinary) => {
      c.push(isBinary ? decodeBinary(data) : { kind: "json", ...JSON.parse(data.toString()) });
    });
    c.ws.on("close", () => c.push({ kind: "close" }));
    await new Promise((resolve, reject) => {
      c.ws.once("open", resolve);
      c.ws.once("error", reject);
    });
    return c;
  }

  next(match, what) {
    return this.waitFor(match, what, (e) => e.kind === "close");
  }

  op(op) {
    return this.next((e) => e.kind === "json" && e.op === op, op);
  }

  /** Sends a playbackControlRequest and waits for the playbackState that answers it. */
  async control(request) {
    this.ws.send(playbackControlRequest(request));
    return this.next((e) => e.kind === "playbackState" && e.requestId === request.id,
      `playbackState for ${request.id}`);
  }

  time(match, what) {
    return this.next((e) => e.kind === "time" && match(e.time), what);
  }
}
