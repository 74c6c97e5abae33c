// Editors for the entries whose changes reach the simulation, one kind per value type:
// a switch for booleans, a number field for doubles (with a 0–5 V slider for an analog
// input's voltage), a text field for strings.
//
// Every control shows the simulation's value, except while the user holds it (a focused
// field, a slider being dragged, a write still in flight): then incoming values are kept
// and shown once the user lets go. A refused write shows the server's message next to the
// control, which goes back to the simulation's value.

import { formatBoolean } from "./format.js";

const VOLTAGE_RANGE = { min: 0, max: 5, step: 0.01 };

let nextControlId = 1;

/** A number as an input field's text: full precision, without floating-point noise. */
function numberText(value) {
  return Number.isFinite(value) ? String(Number(value.toPrecision(12))) : "";
}

class Control {
  #write;
  #inFlight = false;
  #updatedInFlight = false;
  #queued = undefined;
  #errorEl;

  /**
   * @param entry   the entry edited
   * @param label   the accessible name of the control, e.g. "AI0 voltage"
   * @param write   (path, type, value) => Promise, rejecting with the server's refusal
   */
  constructor(entry, label, write) {
    this.path = entry.path;
    this.type = entry.type;
    this.label = label;
    this.latest = entry.value;
    this.#write = write;
    this.element = document.createElement("div");
    this.element.className = "control";
    this.#errorEl = document.createElement("span");
    this.#errorEl.className = "control-error";
    this.#errorEl.id = `control-error-${nextControlId++}`;
    this.#errorEl.setAttribute("role", "alert");
    this.#errorEl.hidden = true;
  }

  /** Called once the subclass has built its inputs: adds the error line after them. */
  finish(inputs) {
    this.inputs = inputs;
    for (const input of inputs) input.setAttribute("aria-describedby", this.#errorEl.id);
    this.element.append(this.#errorEl);
    this.render(this.latest);
  }

  /** A new value from the simulation. */
  show(value) {
    this.latest = value;
    if (this.#inFlight) this.#updatedInFlight = true;
    else if (!this.userHolds()) this.render(value);
  }

  /** Turns the control off while the page has no live connection. */
  setEnabled(enabled) {
    for (const input of this.inputs) input.disabled = !enabled;
  }

  /** True while the user is busy with the control; subclasses say when. */
  userHolds() {
    return false;
  }

  /** The user let go of the control: show what the simulation has now. */
  letGo() {
    if (!this.#inFlight && !this.userHolds()) this.render(this.latest);
  }

  showError(message) {
    this.#errorEl.textContent = message;
    this.#errorEl.hidden = false;
    this.element.classList.add("refused");
  }

  clearError() {
    this.#errorEl.textContent = "";
    this.#errorEl.hidden = true;
    this.element.classList.remove("refused");
  }

  /** Writes `value`; with a write in flight, only the newest value waits for its turn. */
  send(value) {
    if (this.#inFlight) {
      this.#queued = value;
      return;
    }
    this.#inFlight = true;
    this.#updatedInFlight = false;
    this.element.classList.add("pending");
    this.#write(this.path, this.type, value).then(
      () => this.clearError(),
      (err) => {
        this.showError(err && err.message ? err.message : String(err));
        this.#queued = undefined;
      },
    ).finally(() => {
      this.#inFlight = false;
      this.element.classList.remove("pending");
      if (this.#queued !== undefined) {
        const next = this.#queued;
        this.#queued = undefined;
        this.send(next);
      } else if (this.element.classList.contains("refused")) {
        this.render(this.latest);
      } else if (this.#updatedInFlight && !this.userHolds()) {
        // The simulation answered before the ack (it may have changed the value written).
        this.render(this.latest);
      }
    });
  }
}

/** A switch for a boolean entry. */
class BooleanSwitch extends Control {
  constructor(entry, label, key, write) {
    super(entry, label, write);
    this.key = key;
    const wrap = document.createElement("label");
    wrap.className = "switch";
    this.input = document.createElement("input");
    this.input.type = "checkbox";
    this.input.setAttribute("role", "switch");
    this.input.setAttribute("aria-label", label);
    const track = document.createElement("span");
    track.className = "switch-track";
    track.setAttribute("aria-hidden", "true");
    this.stateText = document.createElement("span");
    this.stateText.className = "switch-text";
    this.stateText.setAttribute("aria-hidden", "true");
    wrap.append(this.input, track, this.stateText);
    this.element.append(wrap);
    this.input.addEventListener("change", () => {
      this.stateText.textContent = formatBoolean(this.key, this.input.checked);
      this.send(this.input.checked);
    });
    this.finish([this.input]);
  }

  render(value) {
    this.input.checked = Boolean(value);
    this.stateText.textContent = formatBoolean(this.key, Boolean(value));
  }
}

/** A number field, optionally paired with a slider over a fixed range. */
class NumberEditor extends Control {
  #dragging = false;

  constructor(entry, label, write, { range = null, step = "any" } = {}) {
    super(entry, label, write);
    this.field = document.createElement("input");
    this.field.type = "number";
    this.field.step = String(step);
    this.field.className = "number-field";
    this.field.setAttribute("aria-label", label);
    const inputs = [this.field];
    if (range) {
      this.slider = document.createElement("input");
      this.slider.type = "range";
      this.slider.className = "slider";
      this.slider.min = String(range.min);
      this.slider.max = String(range.max);
      this.slider.step = String(range.step);
      this.slider.setAttribute("aria-label", label);
      this.element.append(this.slider);
      inputs.push(this.slider);
      // While dragged the slider is held even if focus went elsewhere; once released it
      // stays held until it loses focus, like the field.
      this.slider.addEventListener("pointerdown", () => { this.#dragging = true; });
      for (const end of ["pointerup", "pointercancel"]) {
        this.slider.addEventListener(end, () => {
          this.#dragging = false;
          this.letGo();
        });
      }
      this.slider.addEventListener("input", () => {
        const value = this.slider.valueAsNumber;
        this.field.value = numberText(value);
        this.clearError();
        this.send(value);
      });
    }
    this.element.prepend(this.field);
    this.field.addEventListener("change", () => this.#commitField());
    for (const input of inputs) input.addEventListener("blur", () => this.letGo());
    this.finish(inputs);
  }

  userHolds() {
    const active = document.activeElement;
    return this.#dragging || active === this.field || (this.slider && active === this.slider);
  }

  #commitField() {
    const value = this.field.valueAsNumber;
    if (!Number.isFinite(value)) {
      this.showError(`${this.label}: enter a number`);
      this.render(this.latest);
      return;
    }
    this.clearError();
    if (this.slider) this.slider.value = String(value);
    this.send(value);
  }

  render(value) {
    this.field.value = numberText(value);
    if (this.slider && Number.isFinite(value)) this.slider.value = String(value);
  }
}

/** A text field for a string entry; the value is written on Enter or when leaving it. */
class TextEditor extends Control {
  constructor(entry, label, write) {
    super(entry, label, write);
    this.field = document.createElement("input");
    this.field.type = "text";
    this.field.className = "text-field";
    this.field.setAttribute("aria-label", label);
    this.element.append(this.field);
    this.field.addEventListener("change", () => {
      this.clearError();
      this.send(this.field.value);
    });
    this.field.addEventListener("blur", () => this.letGo());
    this.finish([this.field]);
  }

  userHolds() {
    return document.activeElement === this.field;
  }

  render(value) {
    this.field.value = String(value);
  }
}

/**
 * The control for a writable entry, or null when the entry is not writable.
 * `place` is the entry's {family, channel, key}; `write` sends a set to the server.
 */
export function createControl(entry, place, label, write) {
  if (!entry.writable) return null;
  switch (entry.type) {
    case "boolean":
      return new BooleanSwitch(entry, label, place.key, write);
    case "double": {
      const isAnalogInput = place.family === "AI" && place.key === "voltage";
      const counts = place.key === "count";
      return new NumberEditor(entry, label, write, {
        range: isAnalogInput ? VOLTAGE_RANGE : null,
        step: counts ? 1 : "any",
      });
    }
    case "string":
      return new TextEditor(entry, label, write);
    default:
      return null;
  }
}
