// Where an entry goes on the page: which device card, which channel row, which key.
// sim/PWM/PWM0/speed → card "PWM", row "PWM0", key "speed"; deeper tables become their own
// rows (sim/RoboRIO/RoboRIO0/6V/voltage → row "RoboRIO0/6V", key "voltage"). Tables beside
// sim (a replayed recording may hold any) get a card per top-level table, after the
// devices, and a row per table named by its path (robot/arm/angle → card "robot", row
// "robot/arm", key "angle").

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

// The natural order of names and paths, the same rule as the command-line tool's
// (tools/ostrel/NaturalOrder.cpp), so that a terminal and the page list a tree alike:
// numbers count as numbers (PWM2 before PWM10), ASCII letters compare without their case,
// "/" comes before every other character (a table's entries stay together), every other
// character by its code point; names still equal (PWM and pwm, a07 and a7) by their code
// points, so that the order is total. Written out rather than left to Intl.Collator, whose
// order the tool could not reproduce.

const isDigit = (c) => c >= 48 && c <= 57;

/** Where a code point sorts: "/" first, A-Z as a-z, every other one as itself. */
function rank(c) {
  if (c === 47) return -1;
  return c >= 65 && c <= 90 ? c + 32 : c;
}

/** The order without the last tie-break, over arrays of code points. */
function compareLoosely(a, b) {
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Two numbers, of any length: by their digits without the leading zeros.
      while (i < a.length && a[i] === 48) i++;
      while (j < b.length && b[j] === 48) j++;
      let endA = i;
      let endB = j;
      while (endA < a.length && isDigit(a[endA])) endA++;
      while (endB < b.length && isDigit(b[endB])) endB++;
      if (endA - i !== endB - j) return endA - i < endB - j ? -1 : 1;
      for (; i < endA; i++, j++) if (a[i] !== b[j]) return a[i] < b[j] ? -1 : 1;
      continue;
    }
    const d = rank(a[i]) - rank(b[j]);
    if (d !== 0) return Math.sign(d);
    i++;
    j++;
  }
  return Number(i < a.length) - Number(j < b.length);
}

const codePoints = (text) => Array.from(text, (ch) => ch.codePointAt(0));

/** Compares names (or whole paths) so that PWM2 comes before PWM10; 0 only when equal. */
export function compareNames(a, b) {
  if (a === b) return 0;
  const pa = codePoints(a);
  const pb = codePoints(b);
  const loose = compareLoosely(pa, pb);
  if (loose !== 0) return loose;
  for (let k = 0; k < Math.min(pa.length, pb.length); k++) {
    if (pa[k] !== pb[k]) return pa[k] < pb[k] ? -1 : 1;
  }
  return pa.length < pb.length ? -1 : 1;
}

/**
 * Whether a card's family is a table beside the root rather than a device family under it:
 * such a family ends in "/" ("robot/"; "/" for entries at the very top), which no name has.
 */
export function isOutsideFamily(family) {
  return family.endsWith("/");
}

/** Where a family's card goes: the known ones in their order, the other devices, then the rest. */
function familyRank(family) {
  const known = FAMILY_ORDER.indexOf(family);
  if (known >= 0) return known;
  return isOutsideFamily(family) ? FAMILY_ORDER.length + 1 : FAMILY_ORDER.length;
}

/** Compares card names: the known families in their order, then the rest by name. */
export function compareFamilies(a, b) {
  const ra = familyRank(a);
  const rb = familyRank(b);
  if (ra !== rb) return ra - rb;
  return compareNames(a, b);
}

/** The path of the table that holds a row's entries, for a card beside the root ("/" at the top). */
function outsideTable(family, channel) {
  return [family.slice(0, -1), channel].filter(Boolean).join("/") || "/";
}

/** The title of a family's card: its name for people, or a table's path beside the root. */
export function cardTitle(family) {
  if (isOutsideFamily(family)) return outsideTable(family, "");
  return FAMILY_TITLES[family] ?? family;
}

/**
 * The heading of a row: its channel ("RoboRIO0 · 6V"), "—" for the entries directly in a
 * device family's table, and a table's path beside the root ("robot", "robot/arm").
 */
export function rowHeading(family, channel) {
  if (isOutsideFamily(family)) return outsideTable(family, channel);
  return channel ? channel.replaceAll("/", " · ") : "—";
}

/** What names a row in the labels of its cells: "AI0", "RoboRIO0 6V", "PWM", "robot/arm". */
export function rowLabel(family, channel) {
  if (isOutsideFamily(family)) return outsideTable(family, channel);
  return channel ? channel.replaceAll("/", " ") : family;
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
 * The placement {family, channel, key} of `path` on the cards of `root` ("sim", or the
 * robot's own table). `channel` is "" for an entry that sits directly in its family's table.
 * Beside the root, the family is the top-level table's name with a "/" ("robot/"; "/" for an
 * entry with no table) and the channel the tables below it.
 */
export function placeEntry(path, root = ROOT) {
  const names = path.split("/");
  const key = names[names.length - 1];
  if (names[0] !== root || names.length < 2) {
    if (names.length === 1) return { family: "/", channel: "", key };
    return { family: `${names[0]}/`, channel: names.slice(1, -1).join("/"), key };
  }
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
