// The page: the form, the window as people write it, the table, the plot, progress, Cancel and
// saving into a folder, around the engine of page_engine.js.
(function () {
  'use strict';

  const { WIDEST, PLOTTED_POINTS, PLOTTED_TRACE_POINTS, runBatch, boundFields, likelyOutputBytes,
          notStarted } = window.Spc2prnEngine;
  // All files' plotted points together stay under this, so that a batch of thousands keeps little.
  const PLOTTED_POINTS_IN_ALL = 2000000;
  const PLOTTED_AT_START = 3;
  // Progress is shown at most this often (milliseconds): every change of the page costs the
  // browser a frame drawn anew, which for each file done would cost more than converting it.
  const PROGRESS_EVERY = 250;

  const $ = (id) => document.getElementById(id);
  let chosen = []; // {name, file, size}
  let plot = null;
  let running = null; // the batch in progress: {stop}
  let zipUrl = null;
  const objectUrls = [];

  function setChosen(list) {
    chosen = list.filter((entry) => /\.spc$/i.test(entry.name));
    chosen.forEach((entry) => { entry.size = entry.file.size; });
    chosen.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const skipped = list.length - chosen.length;
    $('chosen').textContent = chosen.length === 0
      ? (skipped ? `No .spc file among the ${skipped} chosen.` : 'No file chosen.')
      : `${chosen.length} file${chosen.length === 1 ? '' : 's'} chosen` +
        (skipped ? ` (${skipped} without .spc left out).` : '.');
    $('memory-warning').hidden = true;
    enableStart();
  }

  function enableStart() {
    const idle = !running;
    $('convert').disabled = !idle || chosen.length === 0;
    $('save-folder').disabled = !idle || chosen.length === 0;
  }

  function fromInput(input) {
    setChosen(Array.from(input.files, (file) => ({ name: file.webkitRelativePath || file.name, file })));
  }

  // A dropped folder is walked through its entries; its files keep their paths below it.
  function entryFiles(entry, path, out) {
    if (entry.isFile) {
      return new Promise((resolve) => entry.file((file) => { out.push({ name: path + file.name, file }); resolve(); }, () => resolve()));
    }
    if (!entry.isDirectory) return Promise.resolve();
    const reader = entry.createReader();
    const all = [];
    return new Promise((resolve) => {
      const more = () => reader.readEntries((entries) => {
        if (entries.length === 0) {
          Promise.all(all.map((child) => entryFiles(child, path + entry.name + '/', out))).then(resolve);
          return;
        }
        all.push(...entries);
        more();
      }, () => resolve());
      more();
    });
  }

  function onDrop(event) {
    event.preventDefault();
    $('drop').classList.remove('over');
    const items = Array.from(event.dataTransfer.items || []);
    const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (entries.length === 0) {
      setChosen(Array.from(event.dataTransfer.files, (file) => ({ name: file.name, file })));
      return;
    }
    const out = [];
    Promise.all(entries.map((entry) => entryFiles(entry, '', out))).then(() => setChosen(out));
  }

  // ---- the window ----

  // A number as people write it: digits with an optional point and exponent, nothing else.
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

  function fieldError(field, text) {
    const error = $(`${field}-error`);
    error.textContent = text || '';
    error.hidden = !text;
    $(field).setAttribute('aria-invalid', text ? 'true' : 'false');
  }

  // The window's control-file fields, or null after saying under each field what is wrong.
  async function windowFields() {
    const typed = ['x1', 'x2'].map((field) => $(field).value.trim());
    const values = typed.map((text) => (text === '' ? null : NUMBER.test(text) ? Number(text) : NaN));
    ['x1', 'x2'].forEach((field, k) => fieldError(field, Number.isNaN(values[k])
      ? 'Not a number: write it as 1000, 1e3 or -5.5.' : ''));
    if (values.some((value) => Number.isNaN(value))) return null;
    const texts = await boundFields(values.map((value) => (value === null ? 0 : value)));
    let fine = true;
    ['x1', 'x2'].forEach((field, k) => {
      if (values[k] === null || texts[k]) return;
      fieldError(field, 'spc2prn cannot take this bound: its control file holds numbers up to ' +
        '3.4e38, in ten characters at most.');
      fine = false;
    });
    if (!fine) return null;
    return { x1: values[0] === null ? WIDEST.x1 : texts[0], x2: values[1] === null ? WIDEST.x2 : texts[1] };
  }

  // ---- the table ----

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function downloadLink(name, blob) {
    const url = URL.createObjectURL(blob);
    objectUrls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name.split('/').pop();
    link.textContent = name;
    return link;
  }

  function outputCell(td, output) {
    if (!output) return;
    if (output.blob) td.appendChild(downloadLink(output.name, output.blob));
    else td.appendChild(document.createTextNode(output.name));
    td.appendChild(document.createTextNode(' '));
  }

  function fileRow(file, index) {
    const row = document.createElement('tr');
    row.className = file.status.replace(' ', '-');
    row.dataset.index = index;
    const th = document.createElement('th');
    th.scope = 'row';
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.className = 'plot-check';
    check.dataset.id = index;
    check.disabled = !plot || file.outputs.length === 0;
    check.setAttribute('aria-label', `Plot ${file.name}`);
    check.onchange = () => { if (plot) plot.setChecked(index, check.checked); };
    th.appendChild(check);
    th.appendChild(document.createTextNode(file.name));
    row.appendChild(th);
    cell(row, file.status, 'status');
    cell(row, file.points, 'number');
    cell(row, file.firstX, 'number');
    cell(row, file.lastX, 'number');
    cell(row, file.message);
    const links = cell(row, '');
    // A file the trace reader read: its rows are the traces, each with its own output.
    const traces = file.traces || [];
    if (traces.length === 0) file.outputs.forEach((output) => outputCell(links, output));
    const rows = [row];
    traces.forEach((trace) => {
      const traceRow = document.createElement('tr');
      traceRow.className = `trace ${trace.message ? 'failed' : 'converted'}`;
      const traceHeader = document.createElement('th');
      traceHeader.scope = 'row';
      traceHeader.textContent = trace.trace > 0 ? `${file.name}, trace ${trace.trace}` : file.name;
      traceRow.appendChild(traceHeader);
      cell(traceRow, trace.message ? 'failed' : 'converted', 'status');
      cell(traceRow, trace.points, 'number');
      cell(traceRow, trace.firstX, 'number');
      cell(traceRow, trace.lastX, 'number');
      cell(traceRow, trace.message);
      outputCell(cell(traceRow, ''), file.outputs.find((output) => output.name === trace.output));
      rows.push(traceRow);
    });
    return rows;
  }

  // Each file has a place in the table from the start; its rows fill it as its result comes.
  function resetTable(files) {
    const body = $('table').tBodies[0];
    body.textContent = '';
    return files.map((file, index) => {
      const rows = fileRow(notStarted(file.name), index);
      rows[0].className = 'waiting';
      rows[0].children[1].textContent = 'waiting';
      rows.forEach((row) => body.appendChild(row));
      return rows;
    });
  }

  function showFile(places, file) {
    const rows = fileRow(file, file.index);
    const old = places[file.index];
    old[0].replaceWith(...rows);
    old.slice(1).forEach((row) => row.remove());
    places[file.index] = rows;
  }

  // ---- the plot ----

  function plotFile(file, state) {
    if (!plot || file.outputs.length === 0) return;
    const zOf = (trace) => {
      const row = (file.traces || []).find((entry) => entry.trace === trace);
      return row && typeof row.z === 'number' ? row.z : null;
    };
    plot.add({
      id: file.index, name: file.name, xUnits: file.xUnits, zUnits: file.zUnits,
      traces: file.outputs.map((output) => ({ trace: output.trace, z: zOf(output.trace),
                                              xs: output.xs, ys: output.ys })),
    });
    if (state.checked < PLOTTED_AT_START) {
      state.checked += 1;
      plot.setChecked(file.index, true);
      const box = document.querySelector(`input.plot-check[data-id="${file.index}"]`);
      if (box) box.checked = true;
    }
  }

  // The plot takes the width of the page's column, down to what a phone or a zoomed page leaves.
  function plotWidth() {
    return Math.max(280, Math.min($('results').clientWidth || 900, 1100));
  }

  // ---- a batch on the page ----

  function plural(count, word) {
    return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
  }

  function showProgress(done, total, points, started) {
    $('progress').max = total;
    $('progress').value = done;
    const seconds = (performance.now() - started) / 1000;
    const left = done > 0 && done < total ? seconds / done * (total - done) : null;
    $('status').textContent = `Converting: ${done} of ${plural(total, 'file')} done, ` +
      `${plural(points, 'point')} written` +
      (left === null ? '.' : `, about ${left < 10 ? left.toFixed(1) : Math.round(left)} s left.`);
  }

  function clearOutputs() {
    while (objectUrls.length) URL.revokeObjectURL(objectUrls.pop());
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
  }

  // Converts the chosen files: into the page (a link per output and a .zip built as they come),
  // or into `directory`, each output saved as it is made and nothing of it kept here.
  async function convertChosen(directory) {
    if (running) return; // a second press while the window is checked
    $('memory-warning').hidden = true;
    running = { stop: false };
    enableStart();
    let fields = null;
    let problem = 'the window needs another bound.';
    try {
      fields = await windowFields();
    } catch (error) {
      problem = error.message;
    }
    if (!fields) {
      $('status').textContent = 'Nothing converted: ' + problem;
      running = null;
      enableStart();
      return;
    }
    const allTraces = document.querySelector('input[name=reader]:checked').value === 'traces';
    const files = chosen.map((entry) => ({ name: entry.name, file: entry.file, size: entry.size }));
    clearOutputs();
    $('results').hidden = false;
    $('zip').disabled = true;
    $('zip').hidden = Boolean(directory); // the folder holds the outputs
    $('cancel').hidden = false;
    $('cancel').disabled = false;
    $('progress').hidden = false;
    $('console').textContent = '';
    if (plot) {
      plot.clear();
      plot.resize(plotWidth());
    }
    const places = resetTable(files);
    const started = performance.now();
    const state = { checked: 0, points: 0, done: 0 };
    showProgress(0, files.length, 0, started);
    let shownAt = performance.now();
    let showing = null;
    const showSoon = () => {
      if (showing) return;
      showing = setTimeout(() => {
        showing = null;
        shownAt = performance.now();
        showProgress(state.done, files.length, state.points, started);
      }, Math.max(0, shownAt + PROGRESS_EVERY - performance.now()));
    };
    const perFile = Math.max(50, Math.min(PLOTTED_POINTS, Math.floor(PLOTTED_POINTS_IN_ALL / files.length)));
    let result;
    try {
      result = await runBatch(files, {
        x1: fields.x1, x2: fields.x2, allTraces, directory,
        delivery: directory ? 'none' : 'blob', zip: !directory,
        folderWrites: window.spc2prn.folderWrites, // unset but in tests
        plotPoints: perFile, plotPointsPerTrace: Math.min(perFile, PLOTTED_TRACE_POINTS),
      }, {
        onProgress(done) {
          state.done = Math.max(state.done, done);
          showSoon();
        },
        onStep(message) {
          message.files.forEach((file) => {
            showFile(places, file);
            plotFile(file, state);
            const points = Number(file.points);
            if (file.status === 'converted' && Number.isFinite(points)) state.points += points;
          });
          $('console').textContent += message.console;
          showSoon();
        },
        stopping: () => running.stop,
      });
    } catch (error) {
      $('status').textContent = 'Nothing converted: ' + error.message;
      if (error.field) fieldError(error.field, error.message);
      return;
    } finally {
      clearTimeout(showing);
      running = null;
      $('progress').hidden = true;
      $('cancel').hidden = true;
      enableStart();
    }
    // The worker's own count of the batch, for the benchmark.
    window.spc2prn.lastBatch = {
      convertMilliseconds: result.convertMilliseconds, copyMilliseconds: result.copyMilliseconds,
      saveMilliseconds: result.saveMilliseconds, heapBytes: result.heapBytes,
      spareBytes: result.spareBytes,
    };
    const count = (status) => result.files.filter((file) => file.status === status).length;
    const notStartedCount = count('not started');
    places.forEach((rows, index) => {
      if (rows[0].className === 'waiting') showFile(places, Object.assign(notStarted(files[index].name), { index }));
    });
    $('status').textContent = `${result.files.length} files: ${count('converted')} converted, ` +
      `${count('refused')} refused, ${count('failed')} failed` +
      (result.cancelled ? `, ${notStartedCount} not started (cancelled)` : '') +
      `; ${plural(state.points, 'point')} written` +
      (directory ? ` into the folder ${directory.name || ''}`.trimEnd() : '') +
      ` (${((performance.now() - started) / 1000).toFixed(1)} s).`;
    if (result.zip && result.zip.size > 0) {
      zipUrl = URL.createObjectURL(result.zip);
      $('zip').disabled = false;
    }
  }

  function zipAll() {
    if (!zipUrl) return;
    const link = document.createElement('a');
    link.href = zipUrl;
    link.download = 'spc2prn-output.zip';
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  // Before a batch whose outputs the page would keep: whether they fit in what it may use.
  function outputsFit() {
    const allTraces = document.querySelector('input[name=reader]:checked').value === 'traces';
    const bytes = chosen.reduce((sum, entry) => sum + likelyOutputBytes(entry.size, allTraces), 0);
    const limit = window.spc2prn.memoryLimit;
    if (bytes <= limit) return true;
    const size = (value) => (value >= 2 ** 30 ? `${(value / 2 ** 30).toFixed(1)} GB`
      : value >= 2 ** 20 ? `${Math.round(value / 2 ** 20)} MB` : `${Math.ceil(value / 1024)} kB`);
    $('memory-text').textContent = `These ${plural(chosen.length, 'file')} may make up to ` +
      `${size(bytes)} of .prn text, more than this page should keep (${size(limit)}). ` +
      (canSaveIntoFolder() ? 'Save them into a folder instead: each file is written there as it is made.'
        : 'This browser cannot save into a folder; convert fewer files at a time.');
    $('memory-folder').hidden = !canSaveIntoFolder();
    $('memory-warning').hidden = false;
    return false;
  }

  function canSaveIntoFolder() {
    return typeof window.showDirectoryPicker === 'function';
  }

  async function saveIntoFolder() {
    let directory;
    try {
      directory = await window.showDirectoryPicker({ id: 'spc2prn-output', mode: 'readwrite' });
    } catch (error) {
      $('status').textContent = error && error.name === 'AbortError' ? 'No folder chosen.'
        : 'No folder: ' + (error && error.message || error);
      return;
    }
    await convertChosen(directory);
  }

  function setUp() {
    // What the page may keep of a batch's outputs: a quarter of the memory the browser reports.
    window.spc2prn.memoryLimit = (navigator.deviceMemory || 4) * 2 ** 30 / 4;
    $('widest').onclick = () => { $('x1').value = ''; $('x2').value = ''; fieldError('x1'); fieldError('x2'); };
    $('files').onchange = () => fromInput($('files'));
    $('folder').onchange = () => fromInput($('folder'));
    const drop = $('drop');
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', onDrop);
    // A file dropped beside the zone must not make the browser leave the page for it.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
    $('convert').onclick = () => { if (outputsFit()) convertChosen(null); };
    $('save-folder').onclick = saveIntoFolder;
    $('save-folder').hidden = !canSaveIntoFolder();
    $('memory-folder').onclick = saveIntoFolder;
    $('memory-anyway').onclick = () => convertChosen(null);
    $('cancel').onclick = () => {
      if (!running) return;
      running.stop = true;
      $('cancel').disabled = true;
      $('status').textContent = 'Cancelling: the files being converted are finished first...';
    };
    $('zip').onclick = zipAll;
    if (typeof window.SpcPlot === 'function' && $('plot')) {
      plot = new window.SpcPlot({ box: $('plot'), units: $('plot-units'), hint: $('plot-hint'), save: $('plot-save') });
      plot.onCheckedChange = (id, on) => {
        const box = document.querySelector(`input.plot-check[data-id="${id}"]`);
        if (box) box.checked = on;
      };
      window.addEventListener('resize', () => plot.resize(plotWidth()));
    }
  }

  setUp();
})();
