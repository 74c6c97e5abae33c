// How values read on the page: units where the key says what is measured, and numbers
// short enough to read at a glance.

const SECONDS_KEYS = new Set(["period", "max_period", "pulse_length", "match_time"]);

/** The unit of the entry with key `key`: "V", "A", "s" or "". */
export function unitFor(key) {
  if (key.endsWith("voltage")) return "V";
  if (key.endsWith("current")) return "A";
  if (SECONDS_KEYS.has(key)) return "s";
  return "";
}

/** A key as a label: the trailing "?" of boolean keys dropped, "_" as spaces. */
export function keyLabel(key) {
  return key.replace(/\?$/, "").replaceAll("_", " ");
}

/** A double as text: at most three decimals, without trailing zeros. */
export function formatNumber(value) {
  if (Number.isNaN(value)) return "NaN";
  if (value === Infinity) return "∞";
  if (value === -Infinity) return "−∞";
  if (Number.isInteger(value)) return Object.is(value, -0) ? "0" : String(value);
  const abs = Math.abs(value);
  if (abs !== 0 && (abs < 1e-3 || abs >= 1e6)) return value.toExponential(2);
  return String(Number(value.toFixed(3)));
}

/** A boolean as text: flags (keys ending in "?") read yes/no, other values true/false. */
export function formatBoolean(key, value) {
  if (key.endsWith("?")) return value ? "yes" : "no";
  return value ? "true" : "false";
}

/** An entry's value as text, without its unit. */
export function formatValue(entry, key) {
  switch (entry.type) {
    case "double": return formatNumber(entry.value);
    case "boolean": return formatBoolean(key, entry.value);
    default: return String(entry.value);
  }
}
