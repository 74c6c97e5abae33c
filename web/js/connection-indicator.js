// The connection badge: connected (with the server's update rate) or reconnecting.

import { ConnectionState } from "./connection.js";

export class ConnectionIndicator {
  #root;
  #text;
  #detail;

  constructor(doc) {
    this.#root = doc.getElementById("connection");
    this.#text = doc.getElementById("connection-text");
    this.#detail = doc.getElementById("connection-detail");
  }

  /** Shows a "state" event's detail, with the server's hello once connected. */
  show({ state, retryInMs, problem }, hello) {
    this.#root.dataset.state = state;
    if (state === ConnectionState.OPEN) {
      this.#text.textContent = "Connected";
      const rate = hello && typeof hello.update_rate === "number"
        ? `updates every ${hello.update_rate} s` : "";
      this.#detail.textContent = [hello?.server, rate].filter(Boolean).join(" · ");
    } else if (state === ConnectionState.RECONNECTING) {
      this.#text.textContent = "Reconnecting…";
      const retry = `retry in ${(retryInMs / 1000).toFixed(retryInMs < 1000 ? 2 : 1)} s`;
      this.#detail.textContent = problem ? `${problem}; ${retry}` : retry;
    } else {
      this.#text.textContent = "Connecting…";
      this.#detail.textContent = "";
    }
  }
}
