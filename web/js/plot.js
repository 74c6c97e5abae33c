// The live plot of pinned numeric entries over the last minute, drawn with uPlot.
// Values are sampled at a fixed pace, so every series shares one time axis and a flat
// signal still draws a line.

import uPlot from "../vendor/uPlot.esm.js";

const HEIGHT = 180;

const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#17becf", "#8c564b", "#e377c2"];

export class LivePlot {
  #area;
  #windowSeconds;
  #times = [];
  #series = new Map();  // path → {label, unit, color, values}
  #chart = null;
  #colorIndex = 0;

  constructor(area, { windowSeconds = 60 } = {}) {
    this.#area = area;
    this.#windowSeconds = windowSeconds;
    new ResizeObserver(() => this.#resize()).observe(area);
  }

  /** The pinned paths, in the order pinned. */
  get paths() { return [...this.#series.keys()]; }

  isPinned(path) { return this.#series.has(path); }

  colorOf(path) { return this.#series.get(path)?.color; }

  pin(path, label, unit) {
    if (this.#series.has(path)) return;
    const color = PALETTE[this.#colorIndex++ % PALETTE.length];
    this.#series.set(path, { label, unit, color, values: this.#times.map(() => null) });
    this.#rebuild();
  }

  unpin(path) {
    if (!this.#series.delete(path)) return;
    this.#rebuild();
  }

  /** Forgets every sample drawn, keeping what is pinned. */
  clear() {
    this.#times = [];
    for (const s of this.#series.values()) s.values = [];
    this.#chart?.setData(this.#data());
    this.#describe();
  }

  /**
   * Records the current value of every pinned entry at `nowSeconds`; `valueOf(path)` gives
   * it or null.
   */
  sample(valueOf, nowSeconds = Date.now() / 1000) {
    if (this.#series.size === 0) return;
    // A clock that stands still (a paused replay) replaces its last sample rather than
    // drawing a second one at the same time.
    const again = this.#times.length > 0 && this.#times[this.#times.length - 1] === nowSeconds;
    if (!again) this.#times.push(nowSeconds);
    for (const [path, s] of this.#series) {
      const v = valueOf(path);
      const shown = typeof v === "number" && Number.isFinite(v) ? v : null;
      if (again) s.values[s.values.length - 1] = shown;
      else s.values.push(shown);
    }
    const oldest = nowSeconds - this.#windowSeconds;
    let drop = 0;
    while (drop < this.#times.length && this.#times[drop] < oldest) drop++;
    if (drop) {
      this.#times.splice(0, drop);
      for (const s of this.#series.values()) s.values.splice(0, drop);
    }
    this.#chart?.setData(this.#data());
    this.#describe();
  }

  // The span drawn and each pinned path's latest value, on the plot's element, for what
  // reads the page (its tests among them) without reading the canvas.
  #describe() {
    const n = this.#times.length;
    const latest = {};
    for (const [path, s] of this.#series) latest[path] = n ? s.values[n - 1] : null;
    Object.assign(this.#area.dataset, {
      first: n ? String(this.#times[0]) : "",
      last: n ? String(this.#times[n - 1]) : "",
      latest: JSON.stringify(latest),
    });
  }

  #data() {
    return [this.#times, ...[...this.#series.values()].map((s) => s.values)];
  }

  #rebuild() {
    this.#chart?.destroy();
    this.#chart = null;
    if (this.#series.size === 0) {
      this.#times = [];
      return;
    }
    const series = [{}];
    for (const s of this.#series.values()) {
      series.push({
        label: s.unit ? `${s.label} (${s.unit})` : s.label,
        stroke: s.color,
        width: 2,
        spanGaps: false,
        value: (_u, v) => (v == null ? "—" : v.toFixed(3)),
      });
    }
    const { width } = this.#size();
    this.#chart = new uPlot({
      width,
      height: HEIGHT,
      series,
      scales: {
        x: { time: true, range: (_u, _min, max) => [max - this.#windowSeconds, max] },
      },
      axes: [{}, { size: 60 }],
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
    }, this.#data(), this.#area);
  }

  #size() {
    return { width: Math.max(240, Math.floor(this.#area.clientWidth)) };
  }

  #resize() {
    if (this.#chart) this.#chart.setSize({ width: this.#size().width, height: HEIGHT });
  }
}
