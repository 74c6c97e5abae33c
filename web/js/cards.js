// The device cards: one card per family under the root (PWM, DIO, AI, ...), one row per
// channel, one cell per entry. Channels that are not initialized are folded away under
// each card so that the channels in use stand out. The path filter hides cells, rows and
// cards that do not match.

import { Cell } from "./cell.js";
import {
  DRIVER_STATION, ROOT, cardTitle, compareFamilies, compareKeys, compareNames, isInitKey,
  placeEntry, rowHeading, rowLabel,
} from "./layout.js";

/** Inserts `el` into `parent` before the first child whose name sorts after `name`. */
function insertSorted(parent, el, name, compare) {
  for (const child of parent.children) {
    if (child.dataset.name !== undefined && compare(child.dataset.name, name) > 0) {
      parent.insertBefore(el, child);
      return;
    }
  }
  parent.append(el);
}

class Row {
  constructor(family, channel) {
    this.family = family;
    this.channel = channel;
    this.label = rowLabel(family, channel);
    this.cells = new Map();
    this.init = new Map();  // init key → value
    this.element = document.createElement("div");
    this.element.className = "row";
    this.element.dataset.name = channel;
    this.element.setAttribute("role", "group");
    this.element.setAttribute("aria-label", this.label);
    const name = document.createElement("div");
    name.className = "row-name";
    name.textContent = rowHeading(family, channel);
    this.cellsEl = document.createElement("div");
    this.cellsEl.className = "row-cells";
    this.element.append(name, this.cellsEl);
  }

  /** Whether the channel is in use: any of its init flags set, or no init flag at all. */
  get inUse() {
    if (this.init.size === 0) return true;
    for (const v of this.init.values()) if (v) return true;
    return false;
  }

  filter(terms) {
    let any = false;
    for (const cell of this.cells.values()) any = cell.filter(terms) || any;
    this.element.hidden = !any;
    return any;
  }
}

class Card {
  constructor(family) {
    this.family = family;
    this.rows = new Map();
    this.element = document.createElement("section");
    this.element.className = "card";
    this.element.dataset.name = family;
    this.element.dataset.family = family;
    const titleId = `card-title-${family.replace(/[^A-Za-z0-9_-]/g, "_")}`;
    this.element.setAttribute("aria-labelledby", titleId);
    const title = document.createElement("h2");
    title.id = titleId;
    title.textContent = cardTitle(family);
    this.usedEl = document.createElement("div");
    this.usedEl.className = "rows";
    this.unusedEl = document.createElement("details");
    this.unusedEl.className = "unused";
    this.summaryEl = document.createElement("summary");
    this.unusedRowsEl = document.createElement("div");
    this.unusedRowsEl.className = "rows";
    this.unusedEl.append(this.summaryEl, this.unusedRowsEl);
    this.noneInUseEl = document.createElement("p");
    this.noneInUseEl.className = "none-in-use";
    this.noneInUseEl.textContent = "No channel in use.";
    this.element.append(title, this.usedEl, this.noneInUseEl, this.unusedEl);
    this.userOpened = false;
    this.unusedEl.addEventListener("toggle", () => {
      if (!this.filtering) this.userOpened = this.unusedEl.open;
    });
  }

  /** Puts `row` among the channels in use or the folded ones, as its init flags say. */
  place(row) {
    const target = row.inUse ? this.usedEl : this.unusedRowsEl;
    if (row.element.parentElement !== target) insertSorted(target, row.element, row.channel, compareNames);
    this.#updateSummary();
  }

  #updateSummary() {
    const folded = this.unusedRowsEl.children.length;
    this.unusedEl.hidden = folded === 0;
    this.summaryEl.textContent = `${folded} channel${folded === 1 ? "" : "s"} not in use`;
    this.noneInUseEl.hidden = this.usedEl.children.length > 0;
  }

  filter(terms) {
    this.filtering = terms.length > 0;
    let any = false;
    for (const row of this.rows.values()) any = row.filter(terms) || any;
    this.element.hidden = !any;
    this.unusedEl.open = this.filtering
      ? [...this.unusedRowsEl.children].some((el) => !el.hidden)
      : this.userOpened;
    this.noneInUseEl.hidden = this.filtering || this.usedEl.children.length > 0;
    return any;
  }
}

export class DeviceCards {
  #container;
  #hooks;
  #root;
  #cards = new Map();
  #cells = new Map();   // path → Cell
  #rowOf = new Map();   // path → Row (init flags too)
  #terms = [];
  #live = true;
  #persistenceOff = null;  // why the server keeps no persistent mark, or null

  /**
   * @param container  the element that holds the cards
   * @param hooks      {write, persist, togglePin, pinColor} for the cells (see Cell)
   * @param root       the table whose sub-tables become cards: "sim", or the robot's own
   */
  constructor(container, hooks, root = ROOT) {
    this.#container = container;
    this.#hooks = hooks;
    this.#root = root;
  }

  /** The cell that shows `path`, if any. */
  cell(path) { return this.#cells.get(path); }

  /** Throws away every card and builds them anew from `entries`. */
  rebuild(entries) {
    this.#container.replaceChildren();
    this.#cards.clear();
    this.#cells.clear();
    this.#rowOf.clear();
    const sorted = [...entries].sort((a, b) => compareNames(a.path, b.path));
    const touched = new Set();
    for (const entry of sorted) {
      const row = this.#add(entry, false);
      if (row) touched.add(row);
    }
    for (const row of touched) this.#cardOf(row).place(row);
    this.#applyFilter();
  }

  /** Shows changed values and adds the entries that are new. */
  update({ changed, added }) {
    const replace = new Set();
    for (const entry of changed) {
      const cell = this.#cells.get(entry.path);
      if (cell) {
        cell.show(entry);
      } else {
        const row = this.#rowOf.get(entry.path);
        const key = placeEntry(entry.path, this.#root)?.key;
        if (row && isInitKey(key)) {
          row.init.set(key, Boolean(entry.value));
          replace.add(row);
        }
      }
    }
    for (const entry of added) {
      const row = this.#add(entry, true);
      if (row) replace.add(row);
    }
    for (const row of replace) this.#cardOf(row).place(row);
    if (added.length) this.#applyFilter();
  }

  /** Shows only the entries whose path holds every word of `query` (any case). */
  setFilter(query) {
    this.#terms = query.toLowerCase().split(/\s+/).filter(Boolean);
    return this.#applyFilter();
  }

  /** Turns every control on or off (off while the page has no live connection). */
  setLive(live) {
    this.#live = live;
    for (const cell of this.#cells.values()) cell.setEnabled(live);
  }

  /** Turns the persistence toggles off with `reason` as their title, or on again (null). */
  setPersistenceOff(reason) {
    this.#persistenceOff = reason;
    for (const cell of this.#cells.values()) cell.setPersistenceOff(reason);
  }

  /** Number of cards shown under the current filter. */
  #applyFilter() {
    let shown = 0;
    for (const card of this.#cards.values()) if (card.filter(this.#terms)) shown++;
    return shown;
  }

  #cardOf(row) {
    return this.#cards.get(row.family);
  }

  /** Adds one entry; returns its row, or null when the entry has no place on a card. */
  #add(entry, placeNow) {
    const place = placeEntry(entry.path, this.#root);
    // The driver station has a banner of its own.
    if (!place || (this.#root === ROOT && place.family === DRIVER_STATION)) return null;
    let card = this.#cards.get(place.family);
    if (!card) {
      card = new Card(place.family);
      this.#cards.set(place.family, card);
      insertSorted(this.#container, card.element, place.family, compareFamilies);
    }
    let row = card.rows.get(place.channel);
    if (!row) {
      row = new Row(place.family, place.channel);
      card.rows.set(place.channel, row);
      if (placeNow) card.place(row);
    }
    this.#rowOf.set(entry.path, row);
    if (isInitKey(place.key) && entry.type === "boolean") {
      row.init.set(place.key, Boolean(entry.value));
      return row;
    }
    const cell = new Cell(entry, place, row.label, this.#hooks);
    cell.setEnabled(this.#live);
    cell.setPersistenceOff(this.#persistenceOff);
    this.#cells.set(entry.path, cell);
    row.cells.set(place.key, cell);
    cell.element.dataset.name = place.key;
    insertSorted(row.cellsEl, cell.element, place.key, compareKeys);
    return row;
  }
}
