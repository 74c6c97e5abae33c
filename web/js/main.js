// Wires the dashboard together: the connection feeds the tree model, the model feeds the
// cards, the driver station banner and the plot; controls write back through the
// connection. When the server replays a recording, its replay/ table feeds the playback
// bar, the plot follows the replay's clock instead of the page's, the page shows every
// table the recording holds (beside sim too), and the hint about writing to the simulation
// goes: nothing recorded reaches one. When it runs a simulated clock, its clock/ table
// feeds the clock's bar.

import { DeviceCards } from "./cards.js";
import { CLOCK_ROOT, ClockBar, isClockPath } from "./clock-bar.js";
import { Connection, ConnectionState } from "./connection.js";
import { ConnectionIndicator } from "./connection-indicator.js";
import { DriverStationView, isDriverStationPath } from "./driver-station.js";
import { ROBOT_ROOT, ROOT } from "./layout.js";
import { PinnedList } from "./pinned-list.js";
import { isReplayPath, PlaybackBar, REPLAY_ROOT } from "./playback-bar.js";
import { LivePlot } from "./plot.js";
import { isRobotPath, RobotTables } from "./robot-tables.js";
import { TreeModel } from "./tree-model.js";
import { encodeValue } from "./values.js";

const SAMPLE_INTERVAL_MS = 100;

const connection = new Connection(Connection.urlForPage(window.location));
const model = new TreeModel();
const indicator = new ConnectionIndicator(document);
const driverStation = new DriverStationView(document);
const plot = new LivePlot(document.getElementById("plot-area"));
const emptyNote = document.getElementById("empty-note");
const filterInput = document.getElementById("filter");
const writeHint = document.getElementById("write-hint");
const pageTitle = document.title;
let haveSnapshot = false;

function write(path, type, value) {
  return connection.request({ op: "set", path, type, value: encodeValue(type, value) });
}

function persist(path, persistent) {
  return connection.request({ op: "persist", path, persistent });
}

const playback = new PlaybackBar(document, { write });
const clockBar = new ClockBar(document, { write });

/** Shows whether the page watches a live simulation or a replayed recording, and which. */
function showSource() {
  writeHint.hidden = playback.active;
  document.title = playback.fileName ? `${playback.fileName} · ${pageTitle}` : pageTitle;
}

/**
 * Whether `path` is shown elsewhere than in the device cards: the playback bar's; live, also
 * the clock bar's and the robot's cards'. A replay shows every table it holds (the
 * recorded clock and robot tables among them) in the cards, and no live clock bar.
 */
function ownPath(path) {
  if (playback.active) return isReplayPath(path);
  return isReplayPath(path) || isRobotPath(path) || isClockPath(path);
}

/** Entries of a snapshot, without those shown elsewhere. */
function treeEntries(snapshot) {
  const entries = Array.isArray(snapshot.entries) ? snapshot.entries : [];
  return entries.filter((e) => !ownPath(e?.path ?? ""));
}

// A seek or a loop back: what the plot drew belongs to another stretch of the recording.
playback.addEventListener("jump", () => plot.clear());

const pinnedList = new PinnedList(document, {
  onUnpin: (path) => togglePin(path),
});

const cards = new DeviceCards(document.getElementById("cards"), {
  write,
  persist,
  togglePin: (cell) => togglePin(cell.path),
  pinColor: (path) => plot.colorOf(path),
});

const robotTables = new RobotTables(document, {
  write,
  persist,
  togglePin: (cell) => togglePin(cell.path),
  pinColor: (path) => plot.colorOf(path),
});

/** The cell that shows `path`, on the device cards or the robot's own. */
function cellOf(path) {
  return cards.cell(path) ?? robotTables.cell(path);
}

function togglePin(path) {
  if (plot.isPinned(path)) {
    plot.unpin(path);
  } else {
    const cell = cellOf(path);
    plot.pin(path, cell ? cell.label : path, cell ? cell.unit : "");
  }
  cellOf(path)?.setPinned(plot.isPinned(path), plot.colorOf(path));
  pinnedList.render(plot.paths.map((p) => ({
    path: p, label: cellOf(p)?.label ?? p, color: plot.colorOf(p),
  })));
}

/** Filters the device cards and the robot's; returns the number of cards shown. */
function setFilter(query) {
  return cards.setFilter(query) + robotTables.setFilter(query);
}

function updateEmptyNote(shownCards) {
  let note = "";
  if (haveSnapshot && model.size === 0) {
    note = `No entries under "${ROOT}" yet: is the simulation running with the plug-in loaded?`;
  } else if (haveSnapshot && shownCards === 0 && filterInput.value.trim()) {
    note = `No entry path matches "${filterInput.value.trim()}".`;
  }
  emptyNote.textContent = note;
  emptyNote.hidden = !note;
}

connection.addEventListener("state", ({ detail }) => {
  indicator.show(detail, connection.hello);
  document.body.dataset.connection = detail.state;
  if (detail.state !== ConnectionState.OPEN) {
    haveSnapshot = false;
    cards.setLive(false);
    robotTables.setLive(false);
  }
});

connection.addEventListener("hello", () => {
  connection.request({ op: "subscribe", prefix: ROOT }).then(
    (snapshot) => {
      haveSnapshot = true;
      model.reset(Array.isArray(snapshot.entries) ? snapshot.entries : []);
    },
    (err) => console.warn(`subscribing to "${ROOT}" failed: ${err.message}`),
  );
  // Empty unless a robot program runs (or a recording of one is replayed).
  connection.request({ op: "subscribe", prefix: ROBOT_ROOT }).then(
    (snapshot) => {
      robotTables.reset(Array.isArray(snapshot.entries) ? snapshot.entries : []);
      robotTables.setLive(true);
    },
    (err) => console.warn(`subscribing to "${ROBOT_ROOT}" failed: ${err.message}`),
  );
  // Empty unless the server runs a simulated clock (korvane-sim does).
  connection.request({ op: "subscribe", prefix: CLOCK_ROOT }).then(
    (snapshot) => clockBar.reset(Array.isArray(snapshot.entries) ? snapshot.entries : []),
    (err) => console.warn(`subscribing to "${CLOCK_ROOT}" failed: ${err.message}`),
  );
  // Empty unless the server replays a recording.
  connection.request({ op: "subscribe", prefix: REPLAY_ROOT }).then(
    (snapshot) => {
      playback.reset(Array.isArray(snapshot.entries) ? snapshot.entries : []);
      clockBar.setReplaying(playback.active);
      // A replay shows the recorded robot table among the cards of the whole tree.
      if (playback.active) robotTables.reset([]);
      showSource();
      // A recording may hold tables beside sim: a replay shows the whole tree.
      if (!playback.active) return;
      connection.request({ op: "subscribe", prefix: "" }).then(
        (all) => model.reset(treeEntries(all)),
        (err) => console.warn(`subscribing to the whole tree failed: ${err.message}`),
      );
    },
    (err) => console.warn(`subscribing to "${REPLAY_ROOT}" failed: ${err.message}`),
  );
});

connection.addEventListener("message", ({ detail: message }) => {
  if (message.op === "update" && Array.isArray(message.entries)) {
    const replay = message.entries.filter((e) => isReplayPath(e?.path ?? ""));
    if (replay.length) playback.apply(replay);
    const clock = message.entries.filter((e) => isClockPath(e?.path ?? ""));
    if (clock.length) clockBar.apply(clock);
    const robot = message.entries.filter((e) => isRobotPath(e?.path ?? ""));
    if (robot.length && !playback.active) robotTables.apply(robot);
    model.apply(message.entries.filter((e) => !ownPath(e?.path ?? "")));
  } else if (message.op === "error") {
    console.warn(`server reported ${message.code}: ${message.message}`);
  }
});

model.addEventListener("reset", () => {
  cards.rebuild(model.all());
  cards.setLive(true);
  driverStation.render(model);
  updateEmptyNote(setFilter(filterInput.value));
});

model.addEventListener("change", ({ detail }) => {
  cards.update(detail);
  const touches = (entries) => entries.some((e) => isDriverStationPath(e.path));
  if (touches(detail.changed) || touches(detail.added)) driverStation.render(model);
  if (detail.added.length) updateEmptyNote(setFilter(filterInput.value));
});

filterInput.addEventListener("input", () => updateEmptyNote(setFilter(filterInput.value)));

// Without a connection the plot shows a gap rather than the last values held. A replay's
// plot is on the recording's clock: while paused, it redraws one point.
setInterval(() => {
  const valueOf = (path) =>
    (haveSnapshot ? (model.get(path) ?? robotTables.get(path))?.value : null);
  plot.sample(valueOf, playback.active ? playback.recordedSeconds : Date.now() / 1000);
}, SAMPLE_INTERVAL_MS);

connection.start();
