// The client's copy of the entries under the subscribed prefix, kept from the snapshot
// and the updates that follow it.
//
// Events (CustomEvent):
//   "reset"  the whole tree was replaced (a fresh snapshot)
//   "change" {changed: [entry], added: [entry]}  values that moved and entries that are new
// An entry is {path, type, value, writable, persistent}; `value` is decoded (doubles are
// numbers); `persistent` says the server keeps the entry across restarts (the field is
// sent only for entries marked so).

import { decodeValue } from "./values.js";

function toEntry(wire, writable) {
  return {
    path: wire.path,
    type: wire.type,
    value: decodeValue(wire.type, wire.value),
    writable: typeof wire.writable === "boolean" ? wire.writable : writable,
    persistent: wire.persistent === true,
  };
}

function isWireEntry(wire) {
  return wire !== null && typeof wire === "object" && typeof wire.path === "string"
    && typeof wire.type === "string" && "value" in wire;
}

export class TreeModel extends EventTarget {
  #entries = new Map();

  /** The entry at `path`, or undefined. */
  get(path) { return this.#entries.get(path); }

  /** Every entry, in no particular order. */
  all() { return this.#entries.values(); }

  get size() { return this.#entries.size; }

  /** Replaces the whole tree with the entries of a snapshot. */
  reset(wireEntries) {
    this.#entries.clear();
    for (const wire of wireEntries) {
      if (isWireEntry(wire)) this.#entries.set(wire.path, toEntry(wire, false));
    }
    this.dispatchEvent(new CustomEvent("reset"));
  }

  /** Applies the entries of an update: new values for known entries, new entries added. */
  apply(wireEntries) {
    const changed = [];
    const added = [];
    for (const wire of wireEntries) {
      if (!isWireEntry(wire)) continue;
      const known = this.#entries.get(wire.path);
      const entry = toEntry(wire, known ? known.writable : false);
      this.#entries.set(entry.path, entry);
      (known ? changed : added).push(entry);
    }
    if (changed.length || added.length) {
      this.dispatchEvent(new CustomEvent("change", { detail: { changed, added } }));
    }
  }
}
