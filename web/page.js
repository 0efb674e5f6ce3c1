// The page: the JavaScript API (spc2prn.convert), and the form, table, plot and downloads
// around it. The converter runs in a worker made from the text of #worker-source.
(function () {
  'use strict';

  const WIDEST = { x1: '-340282E37', x2: '3402823E36' };
  const WAVENUMBERS = 1; // the header's x unit code for 1/cm
  const PLOTTED_FILES = 20;
  const PLOTTED_POINTS = 4000;

  let worker = null;
  let nextId = 1;
  const waiting = new Map();

  function startWorker() {
    if (worker) return worker;
    const source = document.getElementById('worker-source').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const message = event.data;
      const entry = waiting.get(message.id);
      if (!entry) return;
      if (message.type === 'progress') {
        if (entry.onProgress) entry.onProgress(message.done, message.total);
        return;
      }
      waiting.delete(message.id);
      if (message.type === 'error') entry.reject(new Error(message.message));
      else if (message.problem) entry.reject(new Error(message.problem));
      else entry.resolve(message);
    };
    worker.onerror = (event) => {
      for (const entry of waiting.values()) entry.reject(new Error(event.message || 'the worker failed'));
      waiting.clear();
    };
    return worker;
  }

  // One batch through the worker: files as {name, bytes} or {name, file}.
  function runBatch(files, options, onProgress) {
    options = options || {};
    const request = {
      id: nextId++,
      files,
      x1: options.x1 === undefined || options.x1 === '' ? WIDEST.x1 : String(options.x1),
      x2: options.x2 === undefined || options.x2 === '' ? WIDEST.x2 : String(options.x2),
      allTraces: Boolean(options.allTraces),
    };
    // Bytes go over one file to a message, as a copy whose memory moves to the worker: a message
    // would otherwise copy them twice, into itself and again into the worker, each time into
    // memory fresh from the system, which costs more than the copying itself. The caller's
    // arrays stay as they were.
    request.files = files.map((file) => (file.bytes ? { name: file.name } : file));
    return new Promise((resolve, reject) => {
      waiting.set(request.id, { resolve, reject, onProgress });
      const target = startWorker();
      files.forEach((file, index) => {
        if (!file.bytes) return;
        const bytes = file.bytes.slice();
        target.postMessage({ type: 'bytes', id: request.id, index, bytes }, [bytes.buffer]);
      });
      target.postMessage(request);
    });
  }

  /// spc2prn.convert(files, {x1, x2, allTraces}) resolves to {console, exitCode, outputs}; files
  /// and outputs are arrays of {name, bytes} with the bytes as a Uint8Array.
  window.spc2prn = {
    widest: Object.assign({}, WIDEST),
    convert(files, options) {
      let given;
      try {
        given = Array.from(files, (file) => {
          if (!(file.bytes instanceof Uint8Array)) throw new TypeError('each file needs its bytes as a Uint8Array');
          return { name: String(file.name), bytes: file.bytes };
        });
      } catch (error) {
        return Promise.reject(error);
      }
      return runBatch(given, options).then((result) => ({
        console: result.console, exitCode: result.exitCode, outputs: result.outputs,
      }));
    },
    // The whole result with each file's row, for the page and for tests.
    convertDetailed: runBatch,
  };

  // ---- the page ----
  const $ = (id) => document.getElementById(id);
  let chosen = []; // {name, file}
  let lastResult = null;
  let plot = null;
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
    $('convert').disabled = chosen.length === 0;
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

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    objectUrls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name.split('/').pop();
    link.textContent = name;
    return link;
  }

  function showTable(result) {
    const body = $('table').tBodies[0];
    body.textContent = '';
    const bytesByName = new Map(result.outputs.map((output) => [output.name, output.bytes]));
    result.files.forEach((file) => {
      const row = document.createElement('tr');
      row.className = file.status;
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = file.name;
      row.appendChild(th);
      cell(row, file.status, 'status');
      cell(row, file.points, 'number');
      cell(row, file.firstX, 'number');
      cell(row, file.lastX, 'number');
      cell(row, file.message);
      const links = cell(row, '');
      // A file the trace reader read: its rows are the traces, each with its own output.
      const traces = file.traces || [];
      if (traces.length === 0) {
        file.outputs.forEach((name) => {
          links.appendChild(download(name, bytesByName.get(name), 'text/plain'));
          links.appendChild(document.createTextNode(' '));
        });
      }
      body.appendChild(row);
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
        const traceLinks = cell(traceRow, '');
        if (trace.output && bytesByName.has(trace.output))
          traceLinks.appendChild(download(trace.output, bytesByName.get(trace.output), 'text/plain'));
        body.appendChild(traceRow);
      });
    });
  }

  // A .prn file's two columns; the picture needs no more than PLOTTED_POINTS of them.
  function readPrn(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const lines = text.split('\r\n').filter((line) => line.trim() !== '');
    const step = Math.max(1, Math.ceil(lines.length / PLOTTED_POINTS));
    const xs = [];
    const ys = [];
    for (let k = 0; k < lines.length; k += step) {
      const x = parseFloat(lines[k].slice(0, 10));
      const y = parseFloat(lines[k].slice(12));
      if (Number.isFinite(x) && Number.isFinite(y)) { xs.push(x); ys.push(y); }
    }
    if (xs.length > 1 && xs[0] > xs[xs.length - 1]) { xs.reverse(); ys.reverse(); }
    return [xs, ys];
  }

  const COLOURS = ['#1f5fbf', '#c23b22', '#2e8b3a', '#8a44b8', '#d08a00', '#1a8a8a', '#a0306a', '#555555'];

  function showPlot(result) {
    if (plot) { plot.destroy(); plot = null; }
    const bytesByName = new Map(result.outputs.map((output) => [output.name, output.bytes]));
    const plotted = (file) => file.outputs.length > 0;
    const shown = result.files.filter(plotted).slice(0, PLOTTED_FILES);
    const tables = [];
    const series = [{ label: 'x' }];
    let wavenumbers = false;
    shown.forEach((file) => {
      file.outputs.forEach((name) => {
        const table = readPrn(bytesByName.get(name));
        if (table[0].length === 0) return;
        tables.push(table);
        series.push({ label: name, stroke: COLOURS[(series.length - 1) % COLOURS.length], width: 1.25, spanGaps: true });
        if (file.xUnits === WAVENUMBERS) wavenumbers = true;
      });
    });
    const total = result.files.filter(plotted).length;
    $('plot-hint').textContent = (tables.length === 0 ? 'Nothing to plot. ' : '') +
      (total > PLOTTED_FILES ? `The first ${PLOTTED_FILES} of ${total} converted files are shown. ` : '') +
      (wavenumbers ? 'Wavenumbers run from right to left. ' : '') +
      'Drag across the plot to zoom in; double-click, or use the buttons, to see it all.';
    if (tables.length === 0) return;
    const data = uPlot.join(tables);
    plot = new uPlot({
      width: plotWidth(),
      height: 420,
      series,
      scales: { x: { time: false, dir: wavenumbers ? -1 : 1 } },
      axes: [{ label: wavenumbers ? 'wavenumber (1/cm)' : 'x' }, { label: 'y', size: 70 }],
      cursor: { drag: { x: true, y: false } },
    }, data, $('plot'));
  }

  // The plot takes the width of the page's column, down to what a phone or a zoomed page leaves.
  function plotWidth() {
    return Math.max(280, Math.min($('results').clientWidth || 900, 1100));
  }

  function zoom(factor) {
    if (!plot) return;
    const scale = plot.scales.x;
    if (factor === 0) {
      const xs = plot.data[0];
      plot.setScale('x', { min: xs[0], max: xs[xs.length - 1] });
      return;
    }
    const middle = (scale.min + scale.max) / 2;
    const half = (scale.max - scale.min) / 2 * factor;
    plot.setScale('x', { min: middle - half, max: middle + half });
  }

  function zipAll() {
    if (!lastResult) return;
    const entries = {};
    lastResult.outputs.forEach((output) => { entries[output.name] = [output.bytes, { level: 6 }]; });
    const bytes = fflate.zipSync(entries);
    const link = download('spc2prn-output.zip', bytes, 'application/zip');
    document.body.appendChild(link);
    link.hidden = true;
    link.click();
    link.remove();
  }

  function convertChosen() {
    const allTraces = document.querySelector('input[name=reader]:checked').value === 'traces';
    $('convert').disabled = true;
    $('progress').hidden = false;
    $('progress').value = 0;
    $('status').textContent = `Converting ${chosen.length} file${chosen.length === 1 ? '' : 's'}...`;
    while (objectUrls.length) URL.revokeObjectURL(objectUrls.pop());
    const started = performance.now();
    runBatch(chosen.map((entry) => ({ name: entry.name, file: entry.file, size: entry.size })),
      { x1: $('x1').value.trim(), x2: $('x2').value.trim(), allTraces },
      (done, total) => {
        $('progress').max = total;
        $('progress').value = done;
        $('status').textContent = `Converting: ${done} of ${total} files done...`;
      })
      .then((result) => {
        lastResult = result;
        const count = (status) => result.files.filter((file) => file.status === status).length;
        $('status').textContent = `${result.files.length} files: ${count('converted')} converted, ` +
          `${count('refused')} refused, ${count('failed')} failed ` +
          `(${((performance.now() - started) / 1000).toFixed(1)} s).`;
        $('results').hidden = false;
        $('console').textContent = result.console;
        $('zip').disabled = result.outputs.length === 0;
        showTable(result);
        showPlot(result);
      })
      .catch((error) => {
        $('status').textContent = 'Nothing converted: ' + error.message;
      })
      .finally(() => {
        $('progress').hidden = true;
        $('convert').disabled = chosen.length === 0;
      });
  }

  function setUp() {
    $('x1').value = WIDEST.x1;
    $('x2').value = WIDEST.x2;
    $('widest').onclick = () => { $('x1').value = WIDEST.x1; $('x2').value = WIDEST.x2; };
    $('files').onchange = () => fromInput($('files'));
    $('folder').onchange = () => fromInput($('folder'));
    const drop = $('drop');
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', onDrop);
    // A file dropped beside the zone must not make the browser leave the page for it.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
    $('convert').onclick = convertChosen;
    $('zip').onclick = zipAll;
    $('zoom-in').onclick = () => zoom(0.5);
    $('zoom-out').onclick = () => zoom(2);
    $('zoom-all').onclick = () => zoom(0);
    window.addEventListener('resize', () => { if (plot) plot.setSize({ width: plotWidth(), height: 420 }); });
  }

  setUp();
})();
