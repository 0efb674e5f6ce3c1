// The page's plot of the files a person checks: one x unit at a time (a choice of unit when the
// checked files have several), single traces as lines, files of several traces as maps with a
// chosen trace among the lines, a short legend, zoom, and "Save picture". Defines window.SpcPlot.
(function () {
  'use strict';

  const U = window.SpcPlotUnits;
  const LINE_HEIGHT = 380;
  const MAP_ROOM = 90; // room at the right of the line plot for the maps' colour scales
  const COLOURS = ['#1f5fbf', '#c23b22', '#2e8b3a', '#8a44b8', '#d08a00', '#1a8a8a', '#a0306a',
    '#555555', '#6b8e23', '#b8578a'];
  const STEADY = 'Drag across the plot to zoom in; double-click, or use the buttons, to see it all.';

  /// A trace's points with x rising, as the line plot and the map need them: a falling axis
  /// turned round, any other order sorted; points that are not numbers and repeated x left out.
  function risingTrace(trace) {
    const z = typeof trace.z === 'number' && Number.isFinite(trace.z) ? trace.z : null;
    const n = Math.min(trace.xs.length, trace.ys.length);
    // Nearly every trace runs one way already: those are copied straight, or turned round.
    let rising = true;
    let falling = true;
    for (let k = 0; k < n && (rising || falling); k++) {
      if (!Number.isFinite(trace.xs[k]) || !Number.isFinite(trace.ys[k])) rising = falling = false;
      else if (k > 0 && !(trace.xs[k] > trace.xs[k - 1])) rising = false;
      if (k > 0 && !(trace.xs[k] < trace.xs[k - 1])) falling = false;
    }
    // The plot never writes into a trace's arrays, so rising ones are kept as they came.
    if (rising && trace.xs instanceof Float64Array && trace.ys instanceof Float64Array)
      return { trace: trace.trace, z, xs: trace.xs.subarray(0, n), ys: trace.ys.subarray(0, n) };
    if (rising || falling) {
      const xs = new Float64Array(n);
      const ys = new Float64Array(n);
      for (let k = 0; k < n; k++) {
        const from = rising ? k : n - 1 - k;
        xs[k] = trace.xs[from];
        ys[k] = trace.ys[from];
      }
      return { trace: trace.trace, z, xs, ys };
    }
    const order = [];
    for (let k = 0; k < n; k++)
      if (Number.isFinite(trace.xs[k]) && Number.isFinite(trace.ys[k])) order.push(k);
    order.sort((a, b) => trace.xs[a] - trace.xs[b] || a - b);
    const xs = [];
    const ys = [];
    for (const k of order) {
      if (xs.length > 0 && trace.xs[k] === xs[xs.length - 1]) continue;
      xs.push(trace.xs[k]);
      ys.push(trace.ys[k]);
    }
    return { trace: trace.trace, z, xs: Float64Array.from(xs), ys: Float64Array.from(ys) };
  }

  function plural(count, word) {
    return `${count} ${word}${count === 1 ? '' : 's'}`;
  }

  class SpcPlot {
    /// elements: {box, units, hint, save}: the plot's container, the <select> of x units, the
    /// hint paragraph and the "Save picture" button.
    constructor(elements) {
      this.box = elements.box;
      this.units = elements.units;
      this.hint = elements.hint;
      this.saveButton = elements.save;
      this.onCheckedChange = null;
      this.files = new Map(); // id -> the file as the plot keeps it
      this.checked = new Set(); // ids, in the order they were checked
      this.unit = null; // the x unit group on show
      this.width = 0;
      this.lines = null; // the uPlot of lines
      this.maps = [];
      this.scheduled = false;
      this.build();
      this.render();
    }

    build() {
      this.box.textContent = '';
      this.box.classList.add('spc-plot');
      const bar = document.createElement('p');
      bar.className = 'spc-plot-zoom';
      const button = (text, action) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'secondary';
        b.textContent = text;
        b.addEventListener('click', action);
        bar.appendChild(b);
        return b;
      };
      this.zoomButtons = [button('Zoom in', () => this.zoom(0.5)), button('Zoom out', () => this.zoom(2)),
        button('Whole range', () => this.zoom(0))];
      this.linesBox = document.createElement('div');
      this.linesBox.className = 'spc-plot-lines';
      this.linesBox.setAttribute('role', 'img');
      this.readout = document.createElement('p');
      this.readout.className = 'spc-plot-readout hint';
      this.readout.setAttribute('aria-live', 'off');
      this.legend = document.createElement('ul');
      this.legend.className = 'spc-plot-legend';
      this.legend.setAttribute('aria-label', 'Files on the plot');
      this.mapsBox = document.createElement('div');
      this.mapsBox.className = 'spc-plot-maps';
      this.box.append(bar, this.linesBox, this.readout, this.legend, this.mapsBox);
      this.units.addEventListener('change', () => {
        this.unit = Number(this.units.value);
        this.render();
      });
      this.saveButton.addEventListener('click', () => this.savePicture());
    }

    /// Forgets every file.
    clear() {
      this.files.clear();
      this.checked.clear();
      this.unit = null;
      this.render();
    }

    /// A converted file: {id, name, xUnits, zUnits, traces: [{trace, z, xs, ys}]}. Drawn once
    /// checked.
    add(file) {
      const traces = (file.traces || []).map(risingTrace);
      const old = this.files.get(file.id);
      this.files.set(file.id, {
        id: file.id,
        name: String(file.name),
        xUnits: typeof file.xUnits === 'number' ? file.xUnits : -1,
        zUnits: typeof file.zUnits === 'number' ? file.zUnits : -1,
        group: U.groupOf(file.xUnits),
        traces,
        selected: 0,
        colour: old ? old.colour : null,
      });
      // A checked file is drawn; the first file turns "nothing to plot" into "check a file".
      if (this.checked.has(file.id) || !this.lines) this.schedule();
    }

    setChecked(id, on) {
      if (Boolean(on) === this.checked.has(id)) return;
      if (on) this.checked.add(id);
      else this.checked.delete(id);
      const entry = this.files.get(id);
      if (entry) entry.colour = on ? this.freeColour(id) : null;
      this.schedule();
    }

    isChecked(id) {
      return this.checked.has(id);
    }

    /// The plot takes this width (CSS pixels), maps included.
    resize(width) {
      this.width = Math.max(280, Math.round(width));
      if (this.lines) this.lines.setSize({ width: this.width, height: LINE_HEIGHT });
    }

    freeColour(id) {
      const taken = new Set();
      for (const other of this.checked) {
        const entry = this.files.get(other);
        if (other !== id && entry && entry.colour) taken.add(entry.colour);
      }
      return COLOURS.find((colour) => !taken.has(colour)) || COLOURS[this.checked.size % COLOURS.length];
    }

    // Checks and files come in runs (the page checks several at once, files arrive one by one):
    // the plot is drawn once after each run.
    schedule() {
      if (this.scheduled) return;
      this.scheduled = true;
      queueMicrotask(() => this.render());
    }

    /// The checked files that have arrived, in the table's order.
    shownFiles() {
      const shown = [];
      for (const id of this.checked) {
        const entry = this.files.get(id);
        if (entry) {
          if (!entry.colour) entry.colour = this.freeColour(id);
          shown.push(entry);
        }
      }
      return shown.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    }

    // The unit on show stays while any checked file has it, so that checking a file of another
    // unit never swaps the axis under a person's eyes. At the start it is the unit of the first
    // file in the table; once its last file is unchecked, that of the file checked last.
    chooseUnit(shown) {
      const groups = new Map();
      for (const entry of shown) groups.set(entry.group, (groups.get(entry.group) || 0) + 1);
      if (this.unit === null) {
        this.unit = shown.length ? shown[0].group : null;
      } else if (!groups.has(this.unit)) {
        this.unit = null;
        for (const id of this.checked) {
          const entry = this.files.get(id);
          if (entry) this.unit = entry.group;
        }
      }
      return groups;
    }

    showUnitChoice(groups) {
      this.units.textContent = '';
      for (const [group, count] of [...groups].sort((a, b) => a[0] - b[0])) {
        const option = document.createElement('option');
        option.value = String(group);
        option.textContent = `${U.xLabel(group)}: ${plural(count, 'file')}`;
        this.units.appendChild(option);
      }
      if (this.unit !== null) this.units.value = String(this.unit);
      const several = groups.size > 1;
      this.units.hidden = !several;
      for (const label of this.units.labels || []) label.hidden = !several;
    }

    render() {
      this.scheduled = false;
      const shown = this.shownFiles();
      const groups = this.chooseUnit(shown);
      this.showUnitChoice(groups);
      const onShow = shown.filter((entry) => entry.group === this.unit);
      this.destroyPlots();
      this.saveButton.disabled = onShow.length === 0;
      this.zoomButtons.forEach((b) => { b.disabled = onShow.length === 0; });
      this.box.dataset.xAxis = onShow.length ? U.xLabel(this.unit) : '';
      if (onShow.length === 0) {
        this.hint.textContent = this.files.size === 0 ? 'Nothing to plot yet.'
          : 'No file is checked: check a file in the table to plot it.';
        return;
      }
      this.onShow = onShow;
      this.drawLines(onShow);
      this.showLegend(onShow);
      this.showMaps(onShow);
      this.showHint(shown.length - onShow.length);
    }

    destroyPlots() {
      if (this.lines) this.lines.destroy();
      this.lines = null;
      this.maps.forEach((map) => map.destroy());
      this.maps = [];
      this.legend.textContent = '';
      this.readout.textContent = '';
      this.onShow = [];
    }

    /// The trace a file shows as a line: its only one, or the one chosen on its map.
    lineOf(entry) {
      return entry.traces[entry.selected] || { xs: new Float64Array(0), ys: new Float64Array(0) };
    }

    lineData(onShow) {
      return uPlot.join(onShow.map((entry) => {
        const line = this.lineOf(entry);
        return [line.xs, line.ys];
      }));
    }

    drawLines(onShow) {
      const reversed = U.reversed(this.unit);
      const withMaps = onShow.some((entry) => entry.traces.length > 1);
      const series = [{ label: U.xLabel(this.unit) }].concat(onShow.map((entry) => ({
        label: entry.name, stroke: entry.colour, width: 1.25, spanGaps: true, points: { show: false },
      })));
      const width = this.width || Math.max(280, this.box.clientWidth || 900);
      this.lines = new uPlot({
        width,
        height: LINE_HEIGHT,
        series,
        padding: [12, withMaps ? MAP_ROOM : 16, 0, 0],
        legend: { show: false },
        scales: { x: { time: false, dir: reversed ? -1 : 1 } },
        axes: [{ label: U.xLabel(this.unit) }, { label: 'y', size: 70 }],
        cursor: { drag: { x: true, y: false } },
        hooks: {
          setScale: [(u, key) => { if (key === 'x') this.drawMaps(u); }],
          setSize: [(u) => this.drawMaps(u)],
          setCursor: [(u) => this.showReadout(u)],
        },
      }, this.lineData(onShow), this.linesBox);
      this.linesBox.setAttribute('aria-label', `Line plot of ${plural(onShow.length, 'file')} against ` +
        `${U.xLabel(this.unit)}${reversed ? ', from right to left' : ''}`);
    }

    showReadout(u) {
      const left = u.cursor.left;
      if (left === undefined || left < 0) {
        this.readout.textContent = '';
        return;
      }
      this.readout.textContent = `x ${U.valueText(u.posToVal(left, 'x'))}, ` +
        `y ${U.valueText(u.posToVal(u.cursor.top, 'y'))}`;
    }

    /// One entry a checked file: its colour, its name, and for a map the trace drawn as a line.
    legendText(entry) {
      if (entry.traces.length > 1) {
        const map = this.maps.find((m) => m.entry === entry);
        const chosen = map ? map.traceText(entry.selected) : `trace ${entry.selected + 1}`;
        return `${entry.name} (${plural(entry.traces.length, 'trace')}, map below; the line is ${chosen})`;
      }
      return entry.traces.every((trace) => trace.xs.length === 0)
        ? `${entry.name} (no point to draw)` : entry.name;
    }

    showLegend(onShow) {
      this.legend.textContent = '';
      for (const entry of onShow) {
        const item = document.createElement('li');
        item.dataset.id = String(entry.id);
        const swatch = document.createElement('span');
        swatch.className = 'spc-plot-swatch';
        swatch.style.background = entry.colour;
        const name = document.createElement('span');
        name.className = 'spc-plot-name';
        const remove = document.createElement('button');
        remove.type = 'button';
        remove.className = 'spc-plot-remove';
        remove.textContent = '×';
        remove.title = `Take ${entry.name} off the plot`;
        remove.setAttribute('aria-label', remove.title);
        remove.addEventListener('click', () => {
          this.setChecked(entry.id, false);
          if (this.onCheckedChange) this.onCheckedChange(entry.id, false);
        });
        item.append(swatch, name, remove);
        this.legend.appendChild(item);
      }
      this.updateLegend();
    }

    updateLegend() {
      for (const item of this.legend.children) {
        const entry = this.files.get(this.idOf(item));
        if (entry) item.querySelector('.spc-plot-name').textContent = this.legendText(entry);
      }
    }

    idOf(element) {
      const text = element.dataset.id;
      return this.files.has(Number(text)) ? Number(text) : text;
    }

    showMaps(onShow) {
      for (const entry of onShow) {
        if (entry.traces.length < 2) continue;
        const map = new window.SpcPlotMap(entry, (index) => this.selectTrace(entry, index),
          (text) => { this.readout.textContent = text; });
        this.maps.push(map);
        this.mapsBox.appendChild(map.element);
      }
      this.updateLegend();
      this.drawMaps(this.lines);
    }

    selectTrace(entry, index) {
      if (index < 0 || index >= entry.traces.length || index === entry.selected) return;
      entry.selected = index;
      const map = this.maps.find((m) => m.entry === entry);
      if (map) map.showSelected();
      // The new line keeps the zoom (setting the x range again fits y to the new line and
      // redraws); the maps move their marks.
      const u = this.lines;
      if (u) {
        const { min, max } = u.scales.x;
        u.setData(this.lineData(this.onShow), false);
        u.setScale('x', { min, max });
      }
      this.drawMaps(u);
      this.updateLegend();
    }

    drawMaps(u) {
      if (!u || this.maps.length === 0) return;
      const ratio = uPlot.pxRatio || window.devicePixelRatio || 1;
      const geometry = {
        width: u.width,
        left: u.bbox.left / ratio,
        plotWidth: u.bbox.width / ratio,
        xMin: u.scales.x.min,
        xMax: u.scales.x.max,
        reversed: U.reversed(this.unit),
        xLabel: U.xLabel(this.unit),
        ratio,
      };
      this.maps.forEach((map) => map.draw(geometry));
    }

    showHint(elsewhere) {
      const parts = [`${plural(this.onShow.length, 'file')} against ${U.xLabel(this.unit)}.`];
      if (this.unit === 1) parts.push('Wavenumbers run from right to left.');
      if (this.unit === 10) parts.push('Chemical shifts run from right to left.');
      if (elsewhere > 0)
        parts.push(`${plural(elsewhere, 'more checked file')} ${elsewhere === 1 ? 'has' : 'have'} ` +
          'another x unit: choose it under "x axis" to see them.');
      parts.push(STEADY);
      this.hint.textContent = parts.join(' ');
    }

    zoom(factor) {
      const u = this.lines;
      if (!u) return;
      const xs = u.data[0];
      if (factor === 0 || xs.length === 0) {
        if (xs.length) u.setScale('x', { min: xs[0], max: xs[xs.length - 1] });
        return;
      }
      const middle = (u.scales.x.min + u.scales.x.max) / 2;
      const half = ((u.scales.x.max - u.scales.x.min) / 2) * factor;
      u.setScale('x', { min: middle - half, max: middle + half });
    }

    /// The plot as one canvas: legend, lines and maps, as "Save picture" writes it.
    picture() {
      if (!this.lines) return null;
      return window.SpcPlotPicture.compose({
        title: `Spectra against ${U.xLabel(this.unit)}`,
        legend: this.onShow.map((entry) => ({ colour: entry.colour, text: this.legendText(entry) })),
        lines: this.lines.ctx.canvas,
        maps: this.maps.map((map) => ({ caption: `${map.caption}; the line is ${map.traceText(map.entry.selected)}`, canvas: map.canvas })),
        ratio: uPlot.pxRatio || window.devicePixelRatio || 1,
      });
    }

    savePicture() {
      const canvas = this.picture();
      if (canvas) window.SpcPlotPicture.save(canvas, 'spc2prn-plot.png');
    }
  }

  window.SpcPlot = SpcPlot;
})();
