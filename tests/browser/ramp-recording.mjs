// A small recording in the live Foxglove endpoint's mapping, written with @mcap/core's
// McapWriter: sim/PWM/PWM0/speed ramps up by 0.01 every 100 ms, so that its value at any
// time of the recording is known, and sim/DIO/DIO0/value is a boolean that never changes.

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = process.env.KORVANE_WEB_DIR ?? path.resolve(here, "../../web");
const { McapWriter, TempBuffer } = createRequire(path.join(webDir, "package.json"))("@mcap/core");

// Log times are nanoseconds since the Unix epoch, as a real recording's are.
export const RAMP_START_NS = 1_700_000_000_000_000_000n;
const STEP_MS = 100;

/** The ramp's recorded speed at `seconds` from the start: the latest step at or before it. */
export function rampSpeedAt(seconds) {
  const steps = Math.floor((seconds * 1000 + 1e-6) / STEP_MS);
  return Number((steps / 100).toFixed(2));
}

/** Writes the ramp, `seconds` long, to `file`. */
export async function writeRampRecording(file, seconds) {
  const encoder = new TextEncoder();
  const buffer = new TempBuffer();
  const writer = new McapWriter({ writable: buffer, chunkSize: 4096 });
  await writer.start({ profile: "", library: "korvane ramp recording" });
  const channel = async (topic, properties) => writer.registerChannel({
    topic,
    messageEncoding: "json",
    schemaId: await writer.registerSchema({
      name: topic.slice(1).replaceAll("/", "."),
      encoding: "jsonschema",
      data: encoder.encode(JSON.stringify({ type: "object", properties })),
    }),
    metadata: new Map(),
  });
  const pwm = await channel("/sim/PWM/PWM0", { speed: { type: "number" } });
  const dio = await channel("/sim/DIO/DIO0", { value: { type: "boolean" } });
  let sequence = 0;
  const add = (channelId, ms, payload) => {
    const logTime = RAMP_START_NS + BigInt(ms) * 1_000_000n;
    return writer.addMessage({
      channelId, sequence: sequence++, logTime, publishTime: logTime,
      data: encoder.encode(JSON.stringify(payload)),
    });
  };
  await add(dio, 0, { value: true });
  for (let ms = 0; ms <= seconds * 1000; ms += STEP_MS) {
    await add(pwm, ms, { speed: rampSpeedAt(ms / 1000) });
  }
  await writer.end();
  fs.writeFileSync(file, buffer.get());
}
