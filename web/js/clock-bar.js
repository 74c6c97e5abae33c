// The bar of the simulation's live clock (korvane-sim): shown when the server has the
// clock/ table. Play/pause, a step of one robot period, the simulated time and a speed
// selector, each written to the clock's entries, in the look of a replay's playback bar;
// there is no seek: a live run's time only runs on.

import { formatPlaybackTime } from "./playback-bar.js";

export const CLOCK_ROOT = "clock";
const PREFIX = `${CLOCK_ROOT}/`;

/** True when `path` is one of the clock's own entries. */
export function isClockPath(path) {
  return path.startsWith(PREFIX);
}

/** What the bar says of the clock: its state, and "fast" when it runs unthrottled. */
export function describeClock(state, fast) {
  if (state === "playing" && fast) return "playing, as fast as it goes";
  return state ?? "—";
}

export class ClockBar {
  #els;
  #write;
  #values = new Map();

  /** @param hooks {write(path, type, value)}, the dashboard's set path. */
  constructor(doc, { write }) {
    this.#write = write;
    this.#els = {
      bar: doc.getElementById("clock-bar"),
      play: doc.getElementById("clock-play"),
      step: doc.getElementById("clock-step"),
      time: doc.getElementById("clock-time"),
      state: doc.getElementById("clock-state"),
      speed: doc.getElementById("clock-speed"),
    };
    const { play, step, speed } = this.#els;
    play.addEventListener("click", () => this.#send("playing", "boolean", !this.#value("playing")));
    step.addEventListener("click", () => this.#send("step", "double", 1));
    speed.addEventListener("change", () => this.#send("speed", "double", Number(speed.value)));
  }

  /** Whether the server runs a simulated clock. */
  get active() {
    return typeof this.#value("state") === "string";
  }

  /** Takes the clock table's snapshot (entries with path, type, value). */
  reset(entries) {
    this.#values.clear();
    this.apply(entries);
  }

  /** Takes changed entries of the clock table. */
  apply(entries) {
    for (const e of entries) {
      if (isClockPath(e.path)) this.#values.set(e.path.slice(PREFIX.length), e.value);
    }
    this.#render();
  }

  #value(key) {
    return this.#values.get(key);
  }

  #send(key, type, value) {
    this.#write(PREFIX + key, type, value).catch((err) =>
      console.warn(`clock: ${key} was refused: ${err.message}`));
  }

  #render() {
    const { bar, play, step, time, state, speed } = this.#els;
    bar.hidden = !this.active;
    if (!this.active) return;
    const phase = this.#value("state");
    bar.dataset.state = phase;
    const playing = this.#value("playing") === true;
    const ended = phase === "ended";
    play.textContent = playing ? "Pause" : "Play";
    play.setAttribute("aria-pressed", String(playing));
    play.disabled = ended;
    step.disabled = ended;
    time.textContent = formatPlaybackTime(this.#value("time"));
    const fast = this.#value("fast") === true;
    state.textContent = describeClock(phase, fast);
    const factor = this.#value("speed");
    if (typeof factor === "number" && document.activeElement !== speed) {
      if (![...speed.options].some((o) => Number(o.value) === factor)) {
        speed.add(new Option(`${factor}×`, String(factor)));
      }
      speed.value = [...speed.options].find((o) => Number(o.value) === factor).value;
    }
  }
}
