// The robot program's own values (the table "robot" beside "sim": its loop's figures,
// what it shows, the numbers it lets you tune) as cards like the devices', in a section of
// their own that shows once the robot has published anything.

import { DeviceCards } from "./cards.js";
import { ROBOT_ROOT } from "./layout.js";
import { TreeModel } from "./tree-model.js";

const PREFIX = `${ROBOT_ROOT}/`;

/** True when `path` lies in the robot's own table. */
export function isRobotPath(path) {
  return path.startsWith(PREFIX);
}

export class RobotTables {
  #section;
  #model = new TreeModel();
  #cards;
  #shown = Infinity;  // cards the filter shows; all until one is set

  /**
   * @param doc    the page, holding #robot-section and #robot-cards
   * @param hooks  the cells' hooks, as for DeviceCards
   */
  constructor(doc, hooks) {
    this.#section = doc.getElementById("robot-section");
    this.#cards = new DeviceCards(doc.getElementById("robot-cards"), hooks, ROBOT_ROOT);
    this.#model.addEventListener("reset", () => {
      this.#cards.rebuild(this.#model.all());
      this.#shown = Infinity;
      this.#showIfAny();
    });
    this.#model.addEventListener("change", ({ detail }) => {
      this.#cards.update(detail);
      if (detail.added.length) this.#showIfAny();
    });
  }

  /** The table's entries from a fresh snapshot. */
  reset(entries) { this.#model.reset(entries); }

  /** The entries of an update that lie in the table. */
  apply(entries) { this.#model.apply(entries); }

  /** The entry at `path`, or undefined. */
  get(path) { return this.#model.get(path); }

  /** The cell that shows `path`, if any. */
  cell(path) { return this.#cards.cell(path); }

  setLive(live) { this.#cards.setLive(live); }

  setPersistenceOff(reason) { this.#cards.setPersistenceOff(reason); }

  /** Applies the path filter; returns the number of cards shown. */
  setFilter(query) {
    this.#shown = this.#cards.setFilter(query);
    this.#showIfAny();
    return this.#shown;
  }

  #showIfAny() {
    this.#section.hidden = this.#model.size === 0 || this.#shown === 0;
  }
}
