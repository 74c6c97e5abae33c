// The dashboard's link to the table server: one WebSocket to /ws on the page's own host,
// reopened with exponential backoff whenever it drops, with replies matched to requests
// by their "id". It asks for the compact encoding (compact.js), and speaks JSON with a
// server that names none; either way its messages are the JSON encoding's objects.
//
// Events (CustomEvent, fields in `detail`):
//   "state"   {state, retryInMs, problem}  state is one of ConnectionState
//   "hello"   the server's hello message (the connection is usable from here on)
//   "message" every message that is not a reply to a request (update, id-less error)

import { COMPACT_SUBPROTOCOL, CompactDecoder, encodeRequest } from "./compact.js";

export const PROTOCOL_VERSION = 1;

export const ConnectionState = Object.freeze({
  CONNECTING: "connecting",
  OPEN: "open",
  RECONNECTING: "reconnecting",
});

/** Milliseconds to wait before reconnect attempt `attempt` (0 = first retry). */
export function backoffDelay(attempt, { baseMs = 250, capMs = 4000 } = {}) {
  return Math.min(capMs, baseMs * 2 ** Math.min(attempt, 16));
}

/** A request the server refused, carrying its error code and one-line message. */
export class RequestError extends Error {
  constructor(code, message) {
    super(message);
    this.name = "RequestError";
    this.code = code;
  }
}

const REPLY_OPS = new Set(["snapshot", "ack", "value", "pong", "error"]);

export class Connection extends EventTarget {
  #url;
  #socket = null;
  #state = ConnectionState.CONNECTING;
  #hello = null;
  #attempt = 0;
  #nextId = 1;
  #pending = new Map();
  #problem = "";
  #decoder = null;  // the compact encoding's, per socket; null while speaking JSON

  constructor(url) {
    super();
    this.#url = url;
  }

  /** The WebSocket URL of the server that served this page. */
  static urlForPage(location) {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    return `${scheme}//${location.host}/ws`;
  }

  get state() { return this.#state; }
  get hello() { return this.#hello; }

  start() {
    this.#open();
  }

  /**
   * Sends a request and resolves with its reply, or rejects with a RequestError when the
   * server answers with an error or the connection drops before the reply.
   */
  request(message) {
    if (this.#state !== ConnectionState.OPEN) {
      return Promise.reject(new RequestError("not_connected",
        "not connected to the server; the change was not sent"));
    }
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      const request = { ...message, id };
      this.#socket.send(this.#decoder ? encodeRequest(request) : JSON.stringify(request));
    });
  }

  #open() {
    let socket;
    try {
      socket = new WebSocket(this.#url, [COMPACT_SUBPROTOCOL]);
      socket.binaryType = "arraybuffer";
    } catch (err) {
      this.#problem = String(err.message || err);
      this.#scheduleRetry();
      return;
    }
    this.#socket = socket;
    this.#decoder = null;
    socket.addEventListener("open", () => {
      // Named by the server when it speaks the compact encoding; empty for JSON.
      if (socket === this.#socket && socket.protocol === COMPACT_SUBPROTOCOL) {
        this.#decoder = new CompactDecoder();
      }
    });
    socket.addEventListener("message", (event) => this.#onMessage(event));
    socket.addEventListener("close", (event) => this.#onClose(socket, event));
  }

  #onMessage(event) {
    let message;
    try {
      message = typeof event.data === "string" ? JSON.parse(event.data)
        : this.#decoder.decode(event.data);
    } catch (err) {
      console.warn(`ignored a server message that cannot be read: ${err.message}`);
      return;
    }
    if (message === null || typeof message !== "object") return;
    if (message.op === "hello") {
      this.#onHello(message);
      return;
    }
    const waiting = REPLY_OPS.has(message.op) && Number.isInteger(message.id)
      ? this.#pending.get(message.id) : undefined;
    if (waiting) {
      this.#pending.delete(message.id);
      if (message.op === "error") {
        waiting.reject(new RequestError(message.code, message.message));
      } else {
        waiting.resolve(message);
      }
      return;
    }
    this.dispatchEvent(new CustomEvent("message", { detail: message }));
  }

  #onHello(hello) {
    if (hello.protocol !== PROTOCOL_VERSION) {
      this.#problem = `server speaks protocol ${hello.protocol}, this page knows ${PROTOCOL_VERSION}`;
      this.#socket.close(4000, "unsupported protocol version");
      return;
    }
    this.#hello = hello;
    this.#attempt = 0;
    this.#problem = "";
    this.#setState(ConnectionState.OPEN);
    this.dispatchEvent(new CustomEvent("hello", { detail: hello }));
  }

  #onClose(socket, event) {
    if (socket !== this.#socket) return;
    this.#socket = null;
    const lost = new RequestError("not_connected", "the connection to the server was lost");
    for (const { reject } of this.#pending.values()) reject(lost);
    this.#pending.clear();
    if (!this.#problem && event.reason) this.#problem = event.reason;
    this.#scheduleRetry();
  }

  #scheduleRetry() {
    const delay = backoffDelay(this.#attempt++);
    this.#setState(ConnectionState.RECONNECTING, delay);
    setTimeout(() => this.#open(), delay);
  }

  #setState(state, retryInMs = 0) {
    this.#state = state;
    this.dispatchEvent(new CustomEvent("state", {
      detail: { state, retryInMs, problem: this.#problem },
    }));
  }
}
