// Editors for the entries whose changes reach the simulation, one kind per value type:
// a switch for booleans (a button held down for the controller's button, which acts on
// each press), a number field for doubles (with a 0–5 V slider for an analog input's
// voltage), a text field for strings.
//
// Every control shows the simulation's value, except while the user holds it (a focused
// field, a slider being dragged, a write still in flight): then incoming values are kept
// and shown once the user lets go. A refused write shows the server's message next to the
// control, which goes back to the simulation's value. Input the page can tell is wrong (no
// number, or one the simulation cannot take) is refused in the page with a message, which
// goes once the user writes again or the simulation's value changes.

import { formatBoolean, formatNumber } from "./format.js";

const VOLTAGE_RANGE = { min: 0, max: 5, step: 0.01 };
// The numbers the simulation takes for a key: a voltage the potentiometer gives, a count
// the encoder's 32 bits hold (truncated toward zero).
const VOLTAGE_BOUNDS = { min: 0, max: 5, unit: " V" };
const COUNT_BOUNDS = { min: -2147483648, max: 2147483647, unit: "" };

let nextControlId = 1;

/** A number as an input field's text: full precision, without floating-point noise. */
function numberText(value) {
  return Number.isFinite(value) ? String(Number(value.toPrecision(12))) : "";
}

class Control {
  #write;
  #inFlight = false;
  #updatedInFlight = false;
  #queue = [];
  #errorEl;
  #localError = false;
  /** Whether only the newest value waits while a write is in flight (false: every one). */
  coalesce = true;
  /** Whether the page has a live connection. */
  live = true;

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
    const changed = !Object.is(value, this.latest);
    this.latest = value;
    if (this.#inFlight) {
      this.#updatedInFlight = true;
    } else if (!this.userHolds()) {
      // What the page refused is moot once the simulation's value has changed.
      if (changed && this.#localError) this.clearError();
      this.render(value);
    }
  }

  /** Turns the control off while the page has no live connection. */
  setEnabled(enabled) {
    this.live = enabled;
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

  /** Shows `message` by the control; `local` for input the page refused itself. */
  showError(message, { local = false } = {}) {
    this.#errorEl.textContent = message;
    this.#errorEl.hidden = false;
    this.#localError = local;
    this.element.classList.add("refused");
  }

  clearError() {
    this.#errorEl.textContent = "";
    this.#errorEl.hidden = true;
    this.#localError = false;
    this.element.classList.remove("refused");
  }

  /**
   * Writes `value`; with a write in flight, the value waits for its turn: only the newest
   * one, or every one in order when the control does not coalesce.
   */
  send(value) {
    if (this.#inFlight) {
      if (this.coalesce) this.#queue = [value];
      else this.#queue.push(value);
      return;
    }
    this.#inFlight = true;
    this.#updatedInFlight = false;
    this.element.classList.add("pending");
    this.#write(this.path, this.type, value).then(
      () => this.clearError(),
      (err) => {
        this.showError(err && err.message ? err.message : String(err));
        this.#queue = [];
      },
    ).finally(() => {
      this.#inFlight = false;
      this.element.classList.remove("pending");
      if (this.#queue.length) {
        this.send(this.#queue.shift());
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

/**
 * A button for a boolean the simulation acts on when it becomes true, as the controller's
 * button: true while held down (pointer, Space or Enter), false once let go, each change
 * written in order so that a quick release and press still reach the simulation as a press.
 */
class PushButton extends Control {
  #held = false;

  constructor(entry, label, key, write) {
    super(entry, label, write);
    this.key = key;
    this.coalesce = false;
    this.button = document.createElement("button");
    this.button.type = "button";
    this.button.className = "push-button";
    this.button.setAttribute("aria-label", label);
    this.button.textContent = "Hold to press";
    this.stateText = document.createElement("span");
    this.stateText.className = "switch-text";
    this.stateText.setAttribute("aria-hidden", "true");
    this.element.append(this.button, this.stateText);
    this.button.addEventListener("pointerdown", (event) => {
      this.button.setPointerCapture?.(event.pointerId);
      this.#press();
    });
    for (const end of ["pointerup", "pointercancel", "lostpointercapture", "blur"]) {
      this.button.addEventListener(end, () => this.#release());
    }
    this.button.addEventListener("keydown", (event) => {
      if ((event.key === " " || event.key === "Enter") && !event.repeat) {
        event.preventDefault();
        this.#press();
      }
    });
    this.button.addEventListener("keyup", (event) => {
      if (event.key === " " || event.key === "Enter") this.#release();
    });
    this.finish([this.button]);
  }

  #press() {
    if (this.#held || this.button.disabled) return;
    this.#held = true;
    this.render(true);
    this.send(true);
  }

  #release() {
    if (!this.#held) return;
    this.#held = false;
    this.render(false);
    this.send(false);
  }

  userHolds() {
    return this.#held;
  }

  render(value) {
    this.button.setAttribute("aria-pressed", String(Boolean(value)));
    this.stateText.textContent = formatBoolean(this.key, Boolean(value));
  }
}

/** A number field, optionally paired with a slider over a fixed range. */
class NumberEditor extends Control {
  #dragging = false;

  /**
   * @param range   the slider's {min, max, step}, or null for a field alone
   * @param bounds  the numbers the simulation takes, {min, max, unit}, or null for any
   */
  constructor(entry, label, write, { range = null, step = "any", bounds = null } = {}) {
    super(entry, label, write);
    this.bounds = bounds;
    this.field = document.createElement("input");
    this.field.type = "number";
    this.field.step = String(step);
    if (bounds) {
      this.field.min = String(bounds.min);
      this.field.max = String(bounds.max);
    }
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
    const { bounds } = this;
    const inBounds = bounds ? value >= bounds.min && value <= bounds.max : true;
    if (!Number.isFinite(value) || !inBounds) {
      const accepted = bounds ? ` from ${bounds.min} to ${bounds.max}${bounds.unit}` : "";
      this.showError(`${this.label}: enter a number${accepted}`, { local: true });
      this.render(this.latest);
      return;
    }
    this.clearError();
    if (this.slider) this.slider.value = String(value);
    this.send(value);
  }

  setEnabled(enabled) {
    super.setEnabled(enabled);
    this.#enableSlider();
  }

  // The slider has no place for a value that is no number: it stays put and is off.
  #enableSlider() {
    if (this.slider) this.slider.disabled = !this.live || !Number.isFinite(this.latest);
  }

  render(value) {
    // An empty field shows a value that is no number as its placeholder: NaN, ∞ or −∞.
    const finite = Number.isFinite(value);
    this.field.value = numberText(value);
    this.field.placeholder = finite ? "" : formatNumber(value);
    this.field.dataset.nonFinite = String(!finite);
    if (this.slider && finite) this.slider.value = String(value);
    this.#enableSlider();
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
      if (place.family === "RoboRIO" && place.key === "fpga_button?") {
        return new PushButton(entry, label, place.key, write);
      }
      return new BooleanSwitch(entry, label, place.key, write);
    case "double": {
      const isAnalogInput = place.family === "AI" && place.key === "voltage";
      const counts = place.key === "count";
      return new NumberEditor(entry, label, write, {
        range: isAnalogInput ? VOLTAGE_RANGE : null,
        step: counts ? 1 : "any",
        bounds: isAnalogInput ? VOLTAGE_BOUNDS : counts ? COUNT_BOUNDS : null,
      });
    }
    case "string":
      return new TextEditor(entry, label, write);
    default:
      return null;
  }
}
