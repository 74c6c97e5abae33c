// The playback bar of a replayed recording (ostrel replay): shown when the server has the
// replay/ table. The recording's file name, play/pause, a seek slider over the recording
// with the time, a speed selector and a loop toggle, each written to the replay's entries;
// it also tells the page when the replay's clock jumps (a seek, or a loop back to the
// start), so that the plot can drop what it drew before.

export const REPLAY_ROOT = "replay";
const PREFIX = `${REPLAY_ROOT}/`;

/** True when `path` is one of the replay's own entries. */
export function isReplayPath(path) {
  return path.startsWith(PREFIX);
}

/** Seconds as m:ss.s. */
export function formatPlaybackTime(seconds) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "—";
  const whole = Math.max(0, seconds);
  const minutes = Math.floor(whole / 60);
  return `${minutes}:${(whole - minutes * 60).toFixed(1).padStart(4, "0")}`;
}

// How far replay/time may move forward between two updates without being a seek: the
// server's updates are at most a fraction of a second apart, times the speed.
const STEP_SECONDS = 1;

/**
 * Whether the replay's clock jumped from `before` to `after` seconds at `speed`: any step
 * back, or forward by more than playing could have moved it.
 */
export function isJump(before, after, speed) {
  if (typeof before !== "number" || typeof after !== "number") return false;
  return after < before || after - before > STEP_SECONDS * Math.max(1, speed || 1);
}

export class PlaybackBar extends EventTarget {
  #els;
  #write;
  #values = new Map();
  #dragging = false;

  /** @param hooks {write(path, type, value)}, the dashboard's set path. */
  constructor(doc, { write }) {
    super();
    this.#write = write;
    this.#els = {
      bar: doc.getElementById("playback"),
      file: doc.getElementById("playback-file"),
      play: doc.getElementById("playback-play"),
      seek: doc.getElementById("playback-seek"),
      time: doc.getElementById("playback-time"),
      speed: doc.getElementById("playback-speed"),
      loop: doc.getElementById("playback-loop"),
    };
    const { play, seek, speed, loop } = this.#els;
    play.addEventListener("click", () => this.#send("playing", "boolean", !this.#value("playing")));
    // While dragging, the slider shows where it will seek, not where the replay is.
    seek.addEventListener("input", () => {
      this.#dragging = true;
      this.#showTime(Number(seek.value));
    });
    seek.addEventListener("change", () => {
      this.#dragging = false;
      this.#send("time", "double", Number(seek.value));
    });
    speed.addEventListener("change", () => this.#send("speed", "double", Number(speed.value)));
    loop.addEventListener("change", () => this.#send("loop", "boolean", loop.checked));
  }

  /** Whether the server replays a recording. */
  get active() {
    return typeof this.#value("duration") === "number";
  }

  /** The file replayed as the server was given it, or "" when it replays nothing. */
  get file() {
    const file = this.#value("file");
    return this.active && typeof file === "string" ? file : "";
  }

  /** The name of the file replayed, without its folder. */
  get fileName() {
    return this.file.split("/").at(-1);
  }

  /** The recorded wall-clock time the replay is at, in seconds since the epoch. */
  get recordedSeconds() {
    return (this.#value("start") ?? 0) + (this.#value("time") ?? 0);
  }

  /** Takes the replay table's snapshot (entries with path, type, value). */
  reset(entries) {
    this.#values.clear();
    this.apply(entries);
  }

  /** Takes changed entries of the replay table; fires "jump" when its clock jumped. */
  apply(entries) {
    const before = this.#value("time");
    for (const e of entries) {
      if (isReplayPath(e.path)) this.#values.set(e.path.slice(PREFIX.length), e.value);
    }
    if (isJump(before, this.#value("time"), this.#value("speed"))) {
      this.dispatchEvent(new Event("jump"));
    }
    this.#render();
  }

  #value(key) {
    return this.#values.get(key);
  }

  #send(key, type, value) {
    this.#write(PREFIX + key, type, value).catch((err) =>
      console.warn(`playback: ${key} was refused: ${err.message}`));
  }

  #showTime(seconds) {
    this.#els.time.textContent =
      `${formatPlaybackTime(seconds)} / ${formatPlaybackTime(this.#value("duration"))}`;
  }

  #render() {
    const { bar, file, play, seek, speed, loop } = this.#els;
    bar.hidden = !this.active;
    if (!this.active) return;
    file.textContent = this.fileName;
    file.title = this.file;
    const state = this.#value("state") ?? "paused";
    bar.dataset.state = state;
    const playing = this.#value("playing") === true;
    play.textContent = playing ? "Pause" : "Play";
    play.setAttribute("aria-pressed", String(playing));
    seek.max = String(this.#value("duration"));
    if (!this.#dragging) {
      seek.value = String(this.#value("time") ?? 0);
      this.#showTime(this.#value("time"));
    }
    const factor = this.#value("speed");
    if (typeof factor === "number" && document.activeElement !== speed) {
      if (![...speed.options].some((o) => Number(o.value) === factor)) {
        speed.add(new Option(`${factor}×`, String(factor)));
      }
      speed.value = [...speed.options].find((o) => Number(o.value) === factor).value;
    }
    loop.checked = this.#value("loop") === true;
  }
}
