// Where an entry goes on the page: which device card, which channel row, which key.
// sim/PWM/PWM0/speed → card "PWM", row "PWM0", key "speed"; deeper tables become their own
// rows (sim/RoboRIO/RoboRIO0/6V/voltage → row "RoboRIO0/6V", key "voltage").

export const ROOT = "sim";
/** The robot program's own table, beside the simulation's: robot/Arm/angle → card "Arm". */
export const ROBOT_ROOT = "robot";
export const DRIVER_STATION = "DriverStation";

/** Cards in the order they are shown; families not listed follow, by name. */
export const FAMILY_ORDER = ["PWM", "dPWM", "DIO", "AI", "AO", "Encoder", "Relay", "RoboRIO"];

export const FAMILY_TITLES = {
  PWM: "PWM outputs",
  dPWM: "Digital PWM",
  DIO: "Digital I/O",
  AI: "Analog inputs",
  AO: "Analog outputs",
  Encoder: "Encoders",
  Relay: "Relays",
  RoboRIO: "Controller",
};

/** Card name for entries directly under the root (sim/x). */
export const LOOSE_FAMILY = "Other";

const naturalOrder = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

/** Compares names so that PWM2 comes before PWM10. */
export function compareNames(a, b) {
  return naturalOrder.compare(a, b);
}

/** Compares card names: the known families in their order, then the rest by name. */
export function compareFamilies(a, b) {
  const ia = FAMILY_ORDER.indexOf(a);
  const ib = FAMILY_ORDER.indexOf(b);
  if (ia !== ib) return (ia < 0 ? FAMILY_ORDER.length : ia) - (ib < 0 ? FAMILY_ORDER.length : ib);
  return compareNames(a, b);
}

/** Keys shown first in a row, in this order: the values people watch most. */
const KEY_ORDER = [
  "speed", "position", "value", "voltage", "vin_voltage", "current", "vin_current",
  "count", "direction", "duty_cycle", "fwd?", "rvs?", "fpga_button?", "input?",
];

/** Compares the keys of one row: the well-known ones first, then the rest by name. */
export function compareKeys(a, b) {
  const ia = KEY_ORDER.indexOf(a);
  const ib = KEY_ORDER.indexOf(b);
  if (ia !== ib) return (ia < 0 ? KEY_ORDER.length : ia) - (ib < 0 ? KEY_ORDER.length : ib);
  return compareNames(a, b);
}

/**
 * The placement {family, channel, key} of `path`, or null for a path outside `root`.
 * `channel` is "" for an entry that sits directly in its family's table.
 */
export function placeEntry(path, root = ROOT) {
  const names = path.split("/");
  if (names[0] !== root || names.length < 2) return null;
  if (names.length === 2) return { family: LOOSE_FAMILY, channel: "", key: names[1] };
  return {
    family: names[1],
    channel: names.slice(2, -1).join("/"),
    key: names[names.length - 1],
  };
}

/** Keys that say whether a channel is in use (a relay has one per direction). */
export function isInitKey(key) {
  return key === "init?" || key === "init_fwd?" || key === "init_rvs?";
}
