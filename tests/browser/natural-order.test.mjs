// The dashboard's order of names and paths (web/js/layout.js, the very module the page
// loads) against the lists the command-line tool's test checks too
// (tools/ostrel/tests/natural-order.txt): a terminal and the page list a tree alike.

import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, it } from "node:test";

import { compareNames } from "../../web/js/layout.js";

const CASES = new URL("../../tools/ostrel/tests/natural-order.txt", import.meta.url);

/** The lists of the file: runs of lines between blank lines, comments left out. */
function readLists() {
  const lists = [[]];
  for (const line of fs.readFileSync(CASES, "utf8").split("\n")) {
    if (line === "") {
      if (lists.at(-1).length) lists.push([]);
    } else if (!line.startsWith("#")) {
      lists.at(-1).push(line);
    }
  }
  return lists.filter((list) => list.length);
}

/** A repeatable shuffle (a small linear congruential generator), so a failure repeats. */
function shuffled(list, seed) {
  const out = [...list];
  let state = seed;
  for (let i = out.length - 1; i > 0; i--) {
    state = (state * 1103515245 + 12345) % 2147483648;
    const j = state % (i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

describe("the dashboard's natural order", () => {
  const lists = readLists();

  it("puts every pair of each list in its order", () => {
    assert.ok(lists.length > 0, `no list read from ${CASES.pathname}`);
    for (const list of lists) {
      list.forEach((a, i) => {
        assert.equal(compareNames(a, a), 0, a);
        for (const b of list.slice(i + 1)) {
          assert.ok(compareNames(a, b) < 0, `${a} before ${b}`);
          assert.ok(compareNames(b, a) > 0, `${b} after ${a}`);
        }
      });
    }
  });

  it("sorts a shuffled list back into its order", () => {
    for (const list of lists) {
      for (const seed of [1, 2, 3, 4, 5]) {
        assert.deepEqual(shuffled(list, seed).sort(compareNames), list);
      }
      assert.deepEqual([...list].reverse().sort(compareNames), list);
    }
  });
});
