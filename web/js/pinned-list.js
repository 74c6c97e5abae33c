// The list of pinned entries above the plot, each with its colour and an unpin button.
// The plot panel is shown only while something is pinned.

export class PinnedList {
  #panel;
  #list;
  #onUnpin;

  constructor(doc, { onUnpin }) {
    this.#panel = doc.getElementById("plot-panel");
    this.#list = doc.getElementById("pinned-list");
    this.#onUnpin = onUnpin;
  }

  /** Shows `pins`, an array of {path, label, color}. */
  render(pins) {
    this.#panel.hidden = pins.length === 0;
    this.#list.replaceChildren(...pins.map((pin) => this.#item(pin)));
  }

  #item({ path, label, color }) {
    const li = document.createElement("li");
    li.className = "pinned";
    li.title = path;
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = color;
    swatch.setAttribute("aria-hidden", "true");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "unpin";
    button.setAttribute("aria-label", `Unpin ${label}`);
    button.textContent = "×";
    button.addEventListener("click", () => this.#onUnpin(path));
    li.append(swatch, label, button);
    return li;
  }
}
