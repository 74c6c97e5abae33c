// A small recording in the live Foxglove endpoint's mapping, written with @mcap/core's
// McapWriter: sim/PWM/PWM0/speed ramps up by 0.01 every 100 ms, so that its value at any
// time of the recording is known, and sim/DIO/DIO0/value is a boolean that never changes.
// Two tables beside sim, robot/ (a string) and robot/arm/ (a number), are recorded once at
// the start.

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
/** What robot/mode and robot/arm/angle hold throughout. */
export const ROBOT_MODE = "auto";
export const ARM_ANGLE = 30;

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
  const robot = await channel("/robot", { mode: { type: "string" } });
  const arm = await channel("/robot/arm", { angle: { type: "number" } });
  let sequence = 0;
  const add = (channelId, ms, payload) => {
    const logTime = RAMP_START_NS + BigInt(ms) * 1_000_000n;
    return writer.addMessage({
      channelId, sequence: sequence++, logTime, publishTime: logTime,
      data: encoder.encode(JSON.stringify(payload)),
    });
  };
  await add(dio, 0, { value: true });
  await add(robot, 0, { mode: ROBOT_MODE });
  await add(arm, 0, { angle: ARM_ANGLE });
  for (let ms = 0; ms <= seconds * 1000; ms += STEP_MS) {
    await add(pwm, ms, { speed: rampSpeedAt(ms / 1000) });
  }
  await writer.end();
  fs.writeFileSync(file, buffer.get());
}
