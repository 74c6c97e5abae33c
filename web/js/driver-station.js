// The driver station's state at the top of the page: mode, alliance, match time and
// whether a driver station (and a field system) is attached.

import { DRIVER_STATION, ROOT } from "./layout.js";

const PREFIX = `${ROOT}/${DRIVER_STATION}/`;

/** True when `path` is one of the entries this view shows. */
export function isDriverStationPath(path) {
  return path.startsWith(PREFIX);
}

/** The mode the flags describe: "estop", "disabled", "test", "autonomous" or "teleop". */
export function modeOf(flags) {
  if (flags.estop) return "estop";
  if (!flags.enabled) return "disabled";
  if (flags.test) return "test";
  if (flags.autonomous) return "autonomous";
  return "teleop";
}

const MODE_TEXT = {
  estop: "E-stopped",
  disabled: "Disabled",
  test: "Test",
  autonomous: "Autonomous",
  teleop: "Teleop",
};

/** Match time in seconds as m:ss.s; negative means no match is running. */
export function formatMatchTime(seconds) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "—";
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return `${minutes}:${rest.toFixed(1).padStart(4, "0")}`;
}

export class DriverStationView {
  #els;

  constructor(doc) {
    this.#els = {
      mode: doc.getElementById("ds-mode"),
      alliance: doc.getElementById("ds-alliance"),
      time: doc.getElementById("ds-time"),
      flags: doc.getElementById("ds-flags"),
    };
  }

  /** Shows the driver station's entries of `model` (a TreeModel). */
  render(model) {
    const value = (key) => model.get(PREFIX + key)?.value;
    const { mode, alliance, time, flags } = this.#els;
    if (value("enabled?") === undefined) {
      mode.textContent = "—";
      mode.dataset.mode = "unknown";
    } else {
      const current = modeOf({
        estop: value("estop?"), enabled: value("enabled?"),
        test: value("test?"), autonomous: value("autonomous?"),
      });
      mode.dataset.mode = current;
      mode.textContent = MODE_TEXT[current];
      if (current === "disabled") {
        const next = value("autonomous?") ? "autonomous" : value("test?") ? "test" : "";
        if (next) mode.textContent += ` (${MODE_TEXT[next].toLowerCase()})`;
      }
    }
    const color = value("alliance/color");
    const station = value("alliance/station");
    if (typeof color === "string") {
      const name = color.charAt(0).toUpperCase() + color.slice(1);
      alliance.textContent = station ? `${name} ${station}` : name;
      alliance.dataset.color = color.toLowerCase();
    } else {
      alliance.textContent = "—";
      alliance.dataset.color = "";
    }
    time.textContent = formatMatchTime(value("match_time"));
    const attached = [];
    if (value("ds?")) attached.push("DS attached");
    if (value("fms?")) attached.push("FMS attached");
    if (value("ds?") === false) attached.push("no DS");
    flags.textContent = attached.join(" · ");
  }
}
