// A recording's own state at a time, read with @mcap/core's indexed reader (a reader we
// did not write): each channel's latest message at or before the time, and the entries
// those messages hold, in the live Foxglove endpoint's mapping (docs/foxglove.md).

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
const require = createRequire(path.join(webDir, "package.json"));
const { McapIndexedReader } = require("@mcap/core");
const { loadDecompressHandlers } = require("@mcap/support");

const decoder = new TextDecoder();

/** @mcap/core's indexed reader over the whole of `file`, read into memory. */
export async function openIndexed(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  return McapIndexedReader.Initialize({
    readable: {
      size: async () => BigInt(bytes.length),
      read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
    },
    decompressHandlers: await loadDecompressHandlers(),
  });
}

/**
 * The state of the recording `file` at `seconds` after its first message: {startNs,
 * payloads: Map topic -> the JSON payload of its latest message by then}.
 */
export async function recordedStateAt(file, seconds) {
  const reader = await openIndexed(file);
  const startNs = reader.statistics?.messageStartTime
    ?? (await reader.readMessages().next()).value.logTime;
  const endTime = startNs + BigInt(Math.round(seconds * 1e9));
  const payloads = new Map();
  for await (const message of reader.readMessages({ endTime })) {
    const channel = reader.channelsById.get(message.channelId);
    if (channel.messageEncoding !== "json") continue;
    payloads.set(channel.topic, JSON.parse(decoder.decode(message.data)));
  }
  return { startNs, payloads };
}

/** The entries of a topic's payload: Map path -> value as JSON holds it. */
export function entriesOf(topic, payload) {
  const entries = new Map();
  const walk = (prefix, node) => {
    for (const [key, value] of Object.entries(node)) {
      // A table beside an entry of its name is keyed with a trailing '/'.
      const name = `${prefix}${key.endsWith("/") ? key.slice(0, -1) : key}`;
      if (value !== null && typeof value === "object") walk(`${name}/`, value);
      else entries.set(name, value);
    }
  };
  walk(topic === "/" ? "" : `${topic.slice(1)}/`, payload);
  return entries;
}
