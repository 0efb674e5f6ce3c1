// "Save picture": the plot as one PNG: a title and the legend, the line plot with its axes, and
// each map with its caption, axes and colour scale, drawn in turn onto one white canvas.
(function () {
  'use strict';

  const MARGIN = 12;
  const INK = '#1a1a1a';
  const FONT = '13px system-ui, sans-serif';
  const TITLE_FONT = 'bold 15px system-ui, sans-serif';
  const CAPTION_FONT = 'bold 13px system-ui, sans-serif';
  const ROW = 20;

  /// Lays the legend's entries out in rows across `width`; each entry {colour, text}.
  function legendRows(ctx, entries, width) {
    ctx.font = FONT;
    const rows = [[]];
    let used = 0;
    for (const entry of entries) {
      const size = 26 + ctx.measureText(entry.text).width + 18;
      if (used > 0 && used + size > width) {
        rows.push([]);
        used = 0;
      }
      rows[rows.length - 1].push({ entry, at: used });
      used += size;
    }
    return rows;
  }

  /// One canvas of the whole plot. parts: {title, legend: [{colour, text}], lines: the line
  /// plot's canvas, maps: [{caption, canvas}], ratio: device pixels per CSS pixel}.
  function compose(parts) {
    const ratio = parts.ratio || 1;
    const widths = [parts.lines, ...parts.maps.map((map) => map.canvas)].map((c) => c.width / ratio);
    const width = Math.max(320, ...widths) + 2 * MARGIN;
    const measure = document.createElement('canvas').getContext('2d');
    const rows = legendRows(measure, parts.legend, width - 2 * MARGIN);
    let height = MARGIN + 22 + rows.length * ROW + 6 + parts.lines.height / ratio;
    for (const map of parts.maps) height += 10 + ROW + map.canvas.height / ratio;
    height += MARGIN;

    const canvas = document.createElement('canvas');
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    ctx.fillStyle = INK;
    ctx.textBaseline = 'middle';
    ctx.font = TITLE_FONT;
    let y = MARGIN + 9;
    ctx.fillText(parts.title, MARGIN, y);
    y += 13;
    ctx.font = FONT;
    for (const row of rows) {
      const middle = y + ROW / 2;
      for (const { entry, at } of row) {
        ctx.strokeStyle = entry.colour;
        ctx.lineWidth = 2.5;
        ctx.beginPath();
        ctx.moveTo(MARGIN + at, middle);
        ctx.lineTo(MARGIN + at + 20, middle);
        ctx.stroke();
        ctx.fillStyle = INK;
        ctx.fillText(entry.text, MARGIN + at + 26, middle);
      }
      y += ROW;
    }
    y += 6;
    // The plot's canvases are drawn at their own device pixels, so nothing is scaled twice.
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(parts.lines, Math.round(MARGIN * ratio), Math.round(y * ratio));
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    y += parts.lines.height / ratio;
    for (const map of parts.maps) {
      y += 10;
      ctx.font = CAPTION_FONT;
      ctx.fillStyle = INK;
      ctx.fillText(map.caption, MARGIN, y + ROW / 2);
      y += ROW;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(map.canvas, Math.round(MARGIN * ratio), Math.round(y * ratio));
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      y += map.canvas.height / ratio;
    }
    return canvas;
  }

  /// Offers the canvas as a PNG download named `name`.
  function save(canvas, name) {
    canvas.toBlob((blob) => {
      if (!blob) return;
      const url = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.hidden = true;
      document.body.appendChild(link);
      link.click();
      link.remove();
      // The download has its own copy once it has started.
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    }, 'image/png');
  }

  window.SpcPlotPicture = { compose, save };
})();
