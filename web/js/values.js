// Values as the protocol writes them: doubles that JSON numbers cannot hold travel as
// the strings "NaN", "Infinity" and "-Infinity".

const NON_FINITE = new Map([["NaN", NaN], ["Infinity", Infinity], ["-Infinity", -Infinity]]);

/** The JavaScript value of a value received for an entry of type `type`. */
export function decodeValue(type, raw) {
  if (type === "double" && typeof raw === "string") {
    return NON_FINITE.has(raw) ? NON_FINITE.get(raw) : NaN;
  }
  return raw;
}

/** The JSON form of `value` for a set of type `type`. */
export function encodeValue(type, value) {
  if (type === "double" && !Number.isFinite(value)) {
    if (Number.isNaN(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
  }
  return value;
}
