// The compact encoding of the table protocol (docs/protocol.md, "The compact encoding"):
// requests written as binary messages, and the server's binary messages read into the very
// objects the JSON encoding gives (entries with path, type and value), so that nothing
// that reads the connection's messages needs to know which encoding the server spoke.

import { decodeValue } from "./values.js";

export const COMPACT_SUBPROTOCOL = "ostrel.compact.v1";

const REQUEST_KINDS = new Map([
  ["subscribe", 0x41], ["unsubscribe", 0x42], ["set", 0x43], ["get", 0x44],
  ["persist", 0x45], ["ping", 0x46],
]);
const SERVER_OPS = new Map([
  [0x01, "hello"], [0x02, "snapshot"], [0x03, "update"], [0x04, "ack"], [0x05, "value"],
  [0x06, "pong"], [0x07, "error"],
]);
const TAG_ANNOUNCE = 0x10;
const TAG_WRITABLE = 0x01;
const TAG_VALUE = 0x20;
const TAG_MARK_GIVEN = 0x04;
const TAG_PERSISTENT = 0x08;
const TYPE_TAGS = new Map([["boolean", 0x00], ["double", 0x02], ["string", 0x03]]);

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

class Writer {
  #bytes = new Uint8Array(64);
  #length = 0;

  #room(n) {
    if (this.#length + n <= this.#bytes.length) return;
    const grown = new Uint8Array(Math.max(this.#bytes.length * 2, this.#length + n));
    grown.set(this.#bytes.subarray(0, this.#length));
    this.#bytes = grown;
  }

  byte(b) {
    this.#room(1);
    this.#bytes[this.#length++] = b;
  }

  varint(n) {
    if (!Number.isSafeInteger(n) || n < 0) throw new RangeError(`not a request id: ${n}`);
    while (n >= 0x80) {
      this.byte((n % 0x80) | 0x80);
      n = Math.floor(n / 0x80);
    }
    this.byte(n);
  }

  double(d) {
    this.#room(8);
    new DataView(this.#bytes.buffer).setFloat64(this.#length, d, true);
    this.#length += 8;
  }

  string(text) {
    const bytes = utf8.encode(text);
    this.varint(bytes.length);
    this.#room(bytes.length);
    this.#bytes.set(bytes, this.#length);
    this.#length += bytes.length;
  }

  done() {
    return this.#bytes.slice(0, this.#length);
  }
}

/**
 * The binary message of a request given as the JSON encoding writes it ({op, id, prefix,
 * path, type, value, persistent}); a double's value may be a number or one of the strings
 * "NaN", "Infinity" and "-Infinity".
 */
export function encodeRequest(request) {
  const kind = REQUEST_KINDS.get(request.op);
  if (kind === undefined) throw new TypeError(`no request "${request.op}"`);
  const out = new Writer();
  out.byte(kind);
  out.varint(request.id);
  switch (request.op) {
    case "subscribe":
    case "unsubscribe":
      out.string(request.prefix);
      break;
    case "get":
      out.string(request.path);
      break;
    case "persist":
      out.string(request.path);
      out.byte(request.persistent ? 1 : 0);
      break;
    case "set": {
      out.string(request.path);
      const type = TYPE_TAGS.get(request.type);
      if (type === undefined) throw new TypeError(`no value type "${request.type}"`);
      const value = decodeValue(request.type, request.value);
      let tag = TAG_VALUE | type | (request.type === "boolean" && value ? 1 : 0);
      if (typeof request.persistent === "boolean") {
        tag |= TAG_MARK_GIVEN | (request.persistent ? TAG_PERSISTENT : 0);
      }
      out.byte(tag);
      if (request.type === "double") out.double(value);
      if (request.type === "string") out.string(value);
      break;
    }
    default:
      break;
  }
  return out.done();
}

class Reader {
  #view;
  #at = 0;

  constructor(buffer) {
    this.#view = new DataView(buffer);
  }

  get atEnd() { return this.#at === this.#view.byteLength; }

  #need(n) {
    if (this.#view.byteLength - this.#at < n) throw new RangeError("message cut short");
  }

  byte() {
    this.#need(1);
    return this.#view.getUint8(this.#at++);
  }

  varint() {
    let value = 0;
    for (let shift = 0; shift < 70; shift += 7) {
      const b = this.byte();
      if (shift === 63 && b > 1) throw new RangeError("a number beyond 64 bits");
      value += (b & 0x7f) * 2 ** shift;
      if ((b & 0x80) === 0) return value;
    }
    throw new RangeError("a number over 10 bytes");
  }

  double() {
    this.#need(8);
    const d = this.#view.getFloat64(this.#at, true);
    this.#at += 8;
    return d;
  }

  string() {
    const length = this.varint();
    this.#need(length);
    const bytes = new Uint8Array(this.#view.buffer, this.#view.byteOffset + this.#at, length);
    this.#at += length;
    return strictUtf8.decode(bytes);
  }
}

/**
 * Reads the server's binary messages on one connection: it keeps each entry's path as the
 * server announced it, for the messages after. decode() throws on a message that cannot be
 * read; its error's message says why.
 */
export class CompactDecoder {
  #paths = new Map();

  decode(buffer) {
    const input = new Reader(buffer);
    const kind = input.byte();
    const op = SERVER_OPS.get(kind);
    if (op === undefined) return { op: `kind ${kind}` };
    const message = { op };
    switch (op) {
      case "hello":
        message.protocol = input.varint();
        message.server = input.string();
        message.client_id = input.varint();
        message.update_rate = input.double();
        message.types = ["boolean", "double", "string"];
        message.limits = {
          max_message_bytes: input.varint(),
          max_entries: input.varint(),
          max_subscriptions: input.varint(),
          max_clients: input.varint(),
        };
        break;
      case "ack":
      case "pong":
        message.id = input.varint();
        break;
      case "error":
        if (input.byte() === 1) message.id = input.varint();
        message.code = input.string();
        message.message = input.string();
        break;
      default: {
        if (op !== "update") message.id = input.varint();
        if (op === "snapshot") message.prefix = input.string();
        const entries = this.#records(input);
        if (op === "value") {
          if (entries.length !== 1) throw new RangeError("a value reply of other than one entry");
          Object.assign(message, entries[0]);
        } else {
          message.entries = entries;
        }
        return message;
      }
    }
    if (!input.atEnd) throw new RangeError(`${op} followed by bytes too many`);
    return message;
  }

  #records(input) {
    const entries = [];
    let announced = null;
    while (!input.atEnd) {
      const tag = input.byte();
      const id = input.varint();
      if (announced !== null && ((tag & 0xfe) === TAG_ANNOUNCE || id !== announced.id)) {
        throw new RangeError(`entry ${announced.id} announced without its value`);
      }
      if ((tag & 0xfe) === TAG_ANNOUNCE) {
        const path = input.string();
        this.#paths.set(id, path);
        announced = { id, writable: (tag & TAG_WRITABLE) !== 0 };
        continue;
      }
      if ((tag & 0xf0) !== TAG_VALUE || (tag & TAG_MARK_GIVEN) !== 0) {
        throw new RangeError(`unknown record tag ${tag}`);
      }
      const path = this.#paths.get(id);
      if (path === undefined) throw new RangeError(`a value of entry ${id}, never announced`);
      const entry = { path };
      switch (tag & 0x03) {
        case 0x00:
        case 0x01:
          entry.type = "boolean";
          entry.value = (tag & 0x03) === 0x01;
          break;
        case 0x02:
          entry.type = "double";
          entry.value = input.double();
          break;
        default:
          entry.type = "string";
          entry.value = input.string();
      }
      if ((tag & TAG_PERSISTENT) !== 0) entry.persistent = true;
      if (announced !== null) entry.writable = announced.writable;
      announced = null;
      entries.push(entry);
    }
    if (announced !== null) throw new RangeError(`entry ${announced.id} announced without its value`);
    return entries;
  }
}
