// A file of several traces as a map: x across on the line plot's own scale, trace or z down,
// colour for y with its scale beside it; a click on the map or the slider chooses the trace that
// the line plot draws, and the map marks it.
(function () {
  'use strict';

  const U = window.SpcPlotUnits;
  const TOP = 8; // above the map
  const BOTTOM = 42; // under it: the x ticks and the axis label
  const BAR_GAP = 14; // between the map and its colour scale
  const BAR_WIDTH = 14;
  const FONT = '12px system-ui, sans-serif';
  const LABEL_FONT = 'bold 12px system-ui, sans-serif';
  const INK = '#1a1a1a';

  // Viridis, a scale that reads the same in grey and to most colour-blind eyes: low y dark blue,
  // high y yellow.
  const STOPS = [[68, 1, 84], [72, 40, 120], [62, 74, 137], [49, 104, 142], [38, 130, 142],
    [31, 158, 137], [53, 183, 121], [109, 205, 89], [180, 222, 44], [253, 231, 37]];
  const COLOURS = (() => {
    const table = new Uint8ClampedArray(256 * 3);
    for (let k = 0; k < 256; k++) {
      const at = (k / 255) * (STOPS.length - 1);
      const low = Math.min(STOPS.length - 2, Math.floor(at));
      const f = at - low;
      for (let c = 0; c < 3; c++) table[k * 3 + c] = STOPS[low][c] + (STOPS[low + 1][c] - STOPS[low][c]) * f;
    }
    return table;
  })();

  /// The height of a map of `count` traces: a few pixels a trace, within what a screen shows.
  function mapHeight(count) {
    return Math.max(120, Math.min(300, count * 8));
  }

  /// Where each trace sits down the map: at its z when every trace has one and they run one way,
  /// else at its number.
  function rowPositions(traces) {
    const zs = traces.map((trace) => trace.z);
    const finite = zs.every((z) => typeof z === 'number' && Number.isFinite(z));
    let rising = true;
    let falling = true;
    for (let k = 1; finite && k < zs.length; k++) {
      if (!(zs[k] > zs[k - 1])) rising = false;
      if (!(zs[k] < zs[k - 1])) falling = false;
    }
    if (finite && (rising || falling)) return { byZ: true, positions: zs };
    return { byZ: false, positions: traces.map((trace, k) => k + 1) };
  }

  /// The index of the value nearest `value` in ascending `sorted`.
  function nearest(sorted, value) {
    let low = 0;
    let high = sorted.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (sorted[middle] < value) low = middle + 1;
      else high = middle;
    }
    if (low > 0 && value - sorted[low - 1] < sorted[low] - value) return low - 1;
    return low;
  }

  class SpcPlotMap {
    /// entry: the plot's file ({name, zUnits, traces sorted by x, selected}); onSelect(index) when
    /// a person chooses a trace; onPoint(text) with what lies under the pointer.
    constructor(entry, onSelect, onPoint) {
      this.entry = entry;
      this.onSelect = onSelect;
      this.onPoint = onPoint;
      const rows = rowPositions(entry.traces);
      this.byZ = rows.byZ;
      this.positions = rows.positions;
      this.ascending = this.positions[this.positions.length - 1] > this.positions[0];
      this.sortedPositions = this.ascending ? this.positions : this.positions.slice().reverse();
      this.height = mapHeight(entry.traces.length);
      this.cache = null;
      this.geometry = null;
      this.build();
    }

    build() {
      const entry = this.entry;
      const count = entry.traces.length;
      this.element = document.createElement('figure');
      this.element.className = 'spc-plot-map';
      this.element.dataset.id = String(entry.id);
      const caption = document.createElement('figcaption');
      this.caption = `${entry.name}: ${count} traces, ${this.byZ ? U.zLabel(entry.zUnits) : 'trace'} down, colour for y`;
      caption.textContent = this.caption + '. Click the map or move the slider to draw a trace as a line.';
      this.canvas = document.createElement('canvas');
      this.canvas.setAttribute('role', 'img');
      this.canvas.setAttribute('aria-label', `Map of ${entry.name}: ${count} traces`);
      const label = document.createElement('label');
      label.className = 'spc-plot-trace';
      label.textContent = 'Trace ';
      this.slider = document.createElement('input');
      this.slider.type = 'range';
      this.slider.min = '1';
      this.slider.max = String(count);
      this.slider.step = '1';
      this.slider.value = String(entry.selected + 1);
      this.output = document.createElement('output');
      label.append(this.slider, ' ', this.output);
      this.element.append(caption, this.canvas, label);
      this.slider.addEventListener('input', () => this.onSelect(Number(this.slider.value) - 1));
      this.canvas.addEventListener('click', (event) => {
        const index = this.traceAt(event);
        if (index >= 0) this.onSelect(index);
      });
      this.canvas.addEventListener('mousemove', (event) => this.onPoint(this.pointText(event)));
      this.canvas.addEventListener('mouseleave', () => this.onPoint(''));
      this.showSelected();
    }

    /// The words for the chosen trace: "trace 5 of 31, z = 8 minutes".
    traceText(index) {
      const trace = this.entry.traces[index];
      let text = `trace ${trace.trace} of ${this.entry.traces.length}`;
      if (typeof trace.z === 'number' && Number.isFinite(trace.z)) {
        const word = U.zWord(this.entry.zUnits);
        text += `, z = ${U.valueText(trace.z)}${word ? ' ' + word : ''}`;
      }
      return text;
    }

    showSelected() {
      this.slider.value = String(this.entry.selected + 1);
      this.output.textContent = this.traceText(this.entry.selected);
    }

    // The top and bottom of the row span, half a row beyond the first and last trace.
    span() {
      const p = this.positions;
      if (p.length < 2) return [p[0] - 0.5, p[0] + 0.5];
      return [p[0] - (p[1] - p[0]) / 2, p[p.length - 1] + (p[p.length - 1] - p[p.length - 2]) / 2];
    }

    /// The trace drawn at `y` pixels below the map's top.
    traceAtRow(y) {
      const [top, bottom] = this.span();
      const value = top + (y / this.height) * (bottom - top);
      const k = nearest(this.sortedPositions, value);
      return this.ascending ? k : this.positions.length - 1 - k;
    }

    rowOf(index) {
      const [top, bottom] = this.span();
      return ((this.positions[index] - top) / (bottom - top)) * this.height;
    }

    xAt(column) {
      const g = this.geometry;
      const f = column / g.plotWidth;
      return g.reversed ? g.xMax - f * (g.xMax - g.xMin) : g.xMin + f * (g.xMax - g.xMin);
    }

    columnOf(x) {
      const g = this.geometry;
      const f = (x - g.xMin) / (g.xMax - g.xMin);
      return (g.reversed ? 1 - f : f) * g.plotWidth;
    }

    // The pointer in the map's own pixels, or null outside the map.
    pointer(event) {
      if (!this.geometry) return null;
      const box = this.canvas.getBoundingClientRect();
      const x = event.clientX - box.left - this.geometry.left;
      const y = event.clientY - box.top - TOP;
      if (x < 0 || y < 0 || x > this.geometry.plotWidth || y > this.height) return null;
      return { x, y };
    }

    traceAt(event) {
      const at = this.pointer(event);
      return at ? this.traceAtRow(at.y) : -1;
    }

    pointText(event) {
      const at = this.pointer(event);
      if (!at) return '';
      const index = this.traceAtRow(at.y);
      const trace = this.entry.traces[index];
      const x = this.xAt(at.x);
      const k = nearest(trace.xs, x);
      return `${this.entry.name}, ${this.traceText(index)}: x ${U.valueText(trace.xs[k])}, y ${U.valueText(trace.ys[k])}`;
    }

    /// The y of one trace at each pixel column (NaN where the trace has no point near), nearest
    /// sample first: the map shows what was measured, never a value made up between samples.
    columnValues(trace, width) {
      const values = new Float64Array(width);
      const xs = trace.xs;
      const n = xs.length;
      const gap = n > 1 ? ((xs[n - 1] - xs[0]) / (n - 1)) * 0.75 : 0;
      for (let c = 0; c < width; c++) {
        const x = this.xAt(c + 0.5);
        if (n === 0 || x < xs[0] - gap || x > xs[n - 1] + gap) {
          values[c] = NaN;
          continue;
        }
        values[c] = trace.ys[nearest(xs, x)];
      }
      return values;
    }

    /// The map's picture and its colour range for the current x range and width, kept until
    /// they change: choosing a trace only moves the mark.
    image() {
      const g = this.geometry;
      const width = Math.max(1, Math.round(g.plotWidth));
      const key = `${g.xMin} ${g.xMax} ${width} ${g.reversed}`;
      if (this.cache && this.cache.key === key) return this.cache;
      const rows = new Int32Array(this.height);
      const used = new Map();
      for (let y = 0; y < this.height; y++) {
        rows[y] = this.traceAtRow(y + 0.5);
        if (!used.has(rows[y])) used.set(rows[y], this.columnValues(this.entry.traces[rows[y]], width));
      }
      let low = Infinity;
      let high = -Infinity;
      for (const values of used.values()) {
        for (const v of values) {
          if (v < low) low = v;
          if (v > high) high = v;
        }
      }
      if (!(high > low)) {
        low = Number.isFinite(low) ? low - 1 : 0;
        high = low + 2;
      }
      const pixels = new ImageData(width, this.height);
      const data = pixels.data;
      const scale = 255 / (high - low);
      for (let y = 0; y < this.height; y++) {
        const values = used.get(rows[y]);
        for (let c = 0; c < width; c++) {
          const at = (y * width + c) * 4;
          const v = values[c];
          if (Number.isNaN(v)) {
            data[at] = data[at + 1] = data[at + 2] = 235;
          } else {
            const k = Math.max(0, Math.min(255, Math.round((v - low) * scale))) * 3;
            data[at] = COLOURS[k];
            data[at + 1] = COLOURS[k + 1];
            data[at + 2] = COLOURS[k + 2];
          }
          data[at + 3] = 255;
        }
      }
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = this.height;
      canvas.getContext('2d').putImageData(pixels, 0, 0);
      this.cache = { key, canvas, low, high };
      return this.cache;
    }

    /// Draws the map. geometry: {width, left, plotWidth, xMin, xMax, reversed, xLabel, ratio}:
    /// the line plot's whole width, its plotting area's left and width in CSS pixels, its x
    /// range and direction, so that the map's x lines up with the plot's.
    draw(geometry) {
      this.geometry = geometry;
      if (!(geometry.xMax > geometry.xMin)) return;
      const ratio = geometry.ratio || 1;
      const height = TOP + this.height + BOTTOM;
      this.canvas.width = Math.round(geometry.width * ratio);
      this.canvas.height = Math.round(height * ratio);
      this.canvas.style.width = `${geometry.width}px`;
      this.canvas.style.height = `${height}px`;
      const ctx = this.canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, geometry.width, height);
      const image = this.image();
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(image.canvas, geometry.left, TOP, geometry.plotWidth, this.height);
      ctx.strokeStyle = '#888';
      ctx.lineWidth = 1;
      ctx.strokeRect(geometry.left - 0.5, TOP - 0.5, geometry.plotWidth + 1, this.height + 1);
      this.drawMark(ctx);
      this.drawRowAxis(ctx);
      this.drawXAxis(ctx);
      this.drawColourScale(ctx, image);
    }

    drawMark(ctx) {
      const g = this.geometry;
      const y = TOP + this.rowOf(this.entry.selected);
      ctx.save();
      ctx.lineWidth = 3;
      ctx.strokeStyle = 'rgba(255,255,255,0.9)';
      ctx.beginPath();
      ctx.moveTo(g.left, y);
      ctx.lineTo(g.left + g.plotWidth, y);
      ctx.stroke();
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = this.entry.colour;
      ctx.setLineDash([6, 4]);
      ctx.stroke();
      ctx.setLineDash([]);
      // A pointer at either end, in the colour of the trace's line.
      ctx.fillStyle = this.entry.colour;
      for (const [x, dir] of [[g.left, -1], [g.left + g.plotWidth, 1]]) {
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(x + dir * 7, y - 5);
        ctx.lineTo(x + dir * 7, y + 5);
        ctx.closePath();
        ctx.fill();
      }
      ctx.restore();
    }

    drawRowAxis(ctx) {
      const g = this.geometry;
      const [top, bottom] = this.span();
      const low = Math.min(top, bottom);
      const high = Math.max(top, bottom);
      const { values, step } = U.ticks(low, high, Math.max(2, Math.floor(this.height / 40)));
      ctx.font = FONT;
      ctx.fillStyle = INK;
      ctx.strokeStyle = INK;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      for (const value of values) {
        if (!this.byZ && value !== Math.round(value)) continue;
        const y = TOP + ((value - top) / (bottom - top)) * this.height;
        ctx.beginPath();
        ctx.moveTo(g.left - 10, y);
        ctx.lineTo(g.left - 4, y);
        ctx.stroke();
        ctx.fillText(U.tickText(value, Math.max(step, this.byZ ? 0 : 1)), g.left - 12, y);
      }
      ctx.save();
      ctx.font = LABEL_FONT;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      ctx.translate(4, TOP + this.height / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.fillText(this.byZ ? U.zLabel(this.entry.zUnits) : 'trace', 0, 0);
      ctx.restore();
    }

    drawXAxis(ctx) {
      const g = this.geometry;
      const { values, step } = U.ticks(g.xMin, g.xMax, Math.max(2, Math.floor(g.plotWidth / 90)));
      const y = TOP + this.height;
      ctx.font = FONT;
      ctx.fillStyle = INK;
      ctx.strokeStyle = INK;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      for (const value of values) {
        const x = g.left + this.columnOf(value);
        ctx.beginPath();
        ctx.moveTo(x, y + 1);
        ctx.lineTo(x, y + 6);
        ctx.stroke();
        ctx.fillText(U.tickText(value, step), x, y + 8);
      }
      ctx.font = LABEL_FONT;
      ctx.fillText(g.xLabel, g.left + g.plotWidth / 2, y + 25);
    }

    drawColourScale(ctx, image) {
      const g = this.geometry;
      const x = g.left + g.plotWidth + BAR_GAP;
      for (let y = 0; y < this.height; y++) {
        const k = Math.round(255 * (1 - y / Math.max(1, this.height - 1))) * 3;
        ctx.fillStyle = `rgb(${COLOURS[k]},${COLOURS[k + 1]},${COLOURS[k + 2]})`;
        ctx.fillRect(x, TOP + y, BAR_WIDTH, 1);
      }
      ctx.strokeStyle = '#888';
      ctx.strokeRect(x - 0.5, TOP - 0.5, BAR_WIDTH + 1, this.height + 1);
      // At least three labels, so that the scale always says where it starts and ends.
      let count = Math.max(3, Math.floor(this.height / 35));
      let { values, step } = U.ticks(image.low, image.high, count);
      while (values.length < 3 && count < 40) ({ values, step } = U.ticks(image.low, image.high, (count *= 2)));
      ctx.font = FONT;
      ctx.fillStyle = INK;
      ctx.strokeStyle = INK;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'middle';
      for (const value of values) {
        const y = TOP + (1 - (value - image.low) / (image.high - image.low)) * this.height;
        ctx.beginPath();
        ctx.moveTo(x + BAR_WIDTH, y);
        ctx.lineTo(x + BAR_WIDTH + 4, y);
        ctx.stroke();
        ctx.fillText(U.tickText(value, step), x + BAR_WIDTH + 6, y);
      }
      ctx.font = LABEL_FONT;
      ctx.textBaseline = 'top';
      ctx.fillText('y', x + 2, TOP + this.height + 8);
    }

    destroy() {
      this.element.remove();
    }
  }

  SpcPlotMap.mapHeight = mapHeight;
  SpcPlotMap.rowPositions = rowPositions;
  window.SpcPlotMap = SpcPlotMap;
})();
