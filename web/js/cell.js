// One entry on a card: its key, its live value (or the control that edits it), its unit,
// the mark of an entry that reaches the simulation, the pin button of a number, and the
// persistent mark: a toggle on an entry a client writes, a plain mark on the others.

import { createControl } from "./controls.js";
import { formatValue, keyLabel, unitFor } from "./format.js";

const SVG_NS = "http://www.w3.org/2000/svg";

/** A small 16x16 icon of one SVG shape ("polyline", "polygon") through `points`. */
function icon(shape, points) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("icon");
  const drawn = document.createElementNS(SVG_NS, shape);
  drawn.setAttribute("points", points);
  svg.append(drawn);
  return svg;
}

/** The small bookmark icon of the persistent mark and toggle. */
function keepIcon() {
  return icon("polygon", "4,2 12,2 12,14 8,10 4,14");
}

/** The small chart icon of the pin buttons. */
export function plotIcon() {
  return icon("polyline", "1,13 5,7 9,10 15,3");
}

export class Cell {
  /**
   * @param entry     the entry shown
   * @param place     its {family, channel, key}
   * @param rowLabel  the label of its row, e.g. "AI0"
   * @param hooks     {write(path, type, value), persist(path, persistent), togglePin(cell),
   *                  pinColor(path)}; pinColor gives the plot colour of a pinned path and
   *                  undefined otherwise
   */
  constructor(entry, place, rowLabel, hooks) {
    this.path = entry.path;
    this.key = place.key;
    this.label = `${rowLabel} ${keyLabel(place.key)}`;
    this.unit = unitFor(place.key);
    this.type = entry.type;
    this.element = document.createElement("div");
    this.element.className = `cell type-${entry.type}`;
    this.element.dataset.path = entry.path;
    this.element.title = entry.path;

    const keyEl = document.createElement("span");
    keyEl.className = "cell-key";
    keyEl.textContent = keyLabel(place.key);
    const line = document.createElement("div");
    line.className = "cell-line";
    this.element.append(keyEl, line);

    this.control = createControl(entry, place, this.label, hooks.write);
    if (this.control) {
      this.element.classList.add("writable");
      const mark = document.createElement("span");
      mark.className = "writable-mark";
      mark.title = "Changes reach the simulation";
      mark.textContent = "✎";
      const spoken = document.createElement("span");
      spoken.className = "visually-hidden";
      spoken.textContent = " (editable, reaches the simulation)";
      keyEl.append(" ", mark, spoken);
      line.append(this.control.element);
    } else {
      this.valueEl = document.createElement("span");
      this.valueEl.className = "cell-value";
      line.append(this.valueEl);
    }
    if (this.unit) {
      const unitEl = document.createElement("span");
      unitEl.className = "cell-unit";
      unitEl.textContent = this.unit;
      line.append(unitEl);
    }
    if (this.control) {
      this.persistButton = document.createElement("button");
      this.persistButton.type = "button";
      this.persistButton.className = "persist";
      // A name of its own, not the cell's label, so that the label names the control alone.
      this.persistButton.setAttribute("aria-label", "Keep across restarts");
      this.persistButton.title = "Keep across restarts of the simulation";
      this.persistButton.append(keepIcon());
      this.persistButton.addEventListener("click", () => {
        const wanted = this.persistButton.getAttribute("aria-pressed") !== "true";
        // A refusal (a server that keeps nothing, say) is shown by the control.
        hooks.persist(this.path, wanted).catch((err) => this.control.showError(err?.message ?? String(err)));
      });
      line.append(this.persistButton);
    } else {
      this.persistMark = document.createElement("span");
      this.persistMark.className = "persist-mark";
      this.persistMark.title = "Kept across restarts of the simulation";
      this.persistMark.append(keepIcon());
      const spoken = document.createElement("span");
      spoken.className = "visually-hidden";
      spoken.textContent = " (kept across restarts)";
      this.persistMark.append(spoken);
      line.append(this.persistMark);
    }
    if (entry.type === "double") {
      this.pinButton = document.createElement("button");
      this.pinButton.type = "button";
      this.pinButton.className = "pin";
      this.pinButton.setAttribute("aria-label", `Plot ${this.label}`);
      this.pinButton.title = "Plot the last minute";
      this.pinButton.append(plotIcon());
      this.pinButton.addEventListener("click", () => hooks.togglePin(this));
      line.append(this.pinButton);
      const color = hooks.pinColor(entry.path);
      this.setPinned(color !== undefined, color);
    }
    this.show(entry);
  }

  /** Shows a new value of the entry, and whether it is persistent. */
  show(entry) {
    this.element.classList.toggle("persistent", entry.persistent);
    if (this.persistButton) this.persistButton.setAttribute("aria-pressed", String(entry.persistent));
    if (this.persistMark) this.persistMark.hidden = !entry.persistent;
    if (this.control) {
      this.control.show(entry.value);
      return;
    }
    this.valueEl.textContent = formatValue(entry, this.key);
    if (entry.type === "boolean") this.valueEl.dataset.on = String(Boolean(entry.value));
  }

  setPinned(pinned, color = "") {
    if (!this.pinButton) return;
    this.pinButton.setAttribute("aria-pressed", String(pinned));
    this.pinButton.style.color = pinned ? color : "";
  }

  setEnabled(enabled) {
    this.control?.setEnabled(enabled);
    if (this.persistButton) this.persistButton.disabled = !enabled;
  }

  /** Shows or hides the cell for the path filter; returns whether it is shown. */
  filter(terms) {
    const path = this.path.toLowerCase();
    const shown = terms.every((t) => path.includes(t));
    this.element.hidden = !shown;
    return shown;
  }
}
