// Wires the dashboard together: the connection feeds the tree model, the model feeds the
// cards, the driver station banner and the plot; controls write back through the
// connection. When the server replays a recording, its replay/ table feeds the playback
// bar, the plot follows the replay's clock instead of the page's, the page shows every
// table the recording holds (beside sim too), and the hint about writing to the simulation
// goes: nothing recorded reaches one. Live, the simulation's clock/ table feeds the clock's
// bar.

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

/** Entries of a snapshot, without the replay's own (the playback bar's). */
function treeEntries(snapshot) {
  const entries = Array.isArray(snapshot.entries) ? snapshot.entries : [];
  return entries.filter((e) => !isReplayPath(e?.path ?? ""));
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
  // Empty unless the server replays a recording.
  connection.request({ op: "subscribe", prefix: REPLAY_ROOT }).then(
    (snapshot) => {
      playback.reset(Array.isArray(snapshot.entries) ? snapshot.entries : []);
      showSource();
      // Live, the robot program's own table (empty unless one runs) gets cards of its own.
      robotTables.reset([]);
      if (!playback.active) {
        connection.request({ op: "subscribe", prefix: ROBOT_ROOT }).then(
          (robot) => {
            robotTables.reset(Array.isArray(robot.entries) ? robot.entries : []);
            robotTables.setLive(true);
          },
          (err) => console.warn(`subscribing to "${ROBOT_ROOT}" failed: ${err.message}`),
        );
        // The simulated clock (korvane-sim runs one); a replay's clock/ is recorded data.
        connection.request({ op: "subscribe", prefix: CLOCK_ROOT }).then(
          (clock) => clockBar.reset(Array.isArray(clock.entries) ? clock.entries : []),
          (err) => console.warn(`subscribing to "${CLOCK_ROOT}" failed: ${err.message}`),
        );
        return;
      }
      // A recording may hold tables beside sim: a replay shows the whole tree, the robot's
      // table among them.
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
    // Live, the robot's entries go to its own cards and the clock's to its bar; in a
    // replay, to the whole tree's.
    const ownCards = (e) => !playback.active && isRobotPath(e?.path ?? "");
    const ownBar = (e) => !playback.active && isClockPath(e?.path ?? "");
    const robot = message.entries.filter(ownCards);
    if (robot.length) robotTables.apply(robot);
    const clock = message.entries.filter(ownBar);
    if (clock.length) clockBar.apply(clock);
    model.apply(replay.length || robot.length || clock.length
      ? message.entries.filter((e) => !isReplayPath(e?.path ?? "") && !ownCards(e) && !ownBar(e))
      : message.entries);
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
