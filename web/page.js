// The page: the JavaScript API (spc2prn.convert), and the form, table, plot and downloads
// around it. The converter runs in a worker made from the text of #worker-source.
(function () {
  'use strict';

  const WIDEST = { x1: '-340282E37', x2: '3402823E36' };
  const PLOTTED_POINTS = 4000; // a file of one trace
  const PLOTTED_TRACE_POINTS = 1000; // each trace of a file of several
  const PLOTTED_AT_START = 3;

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

  // A .prn file's two columns; the picture needs no more than `most` of them.
  function readPrn(bytes, most) {
    const text = new TextDecoder('latin1').decode(bytes);
    const lines = text.split('\r\n').filter((line) => line.trim() !== '');
    const step = Math.max(1, Math.ceil(lines.length / most));
    const xs = [];
    const ys = [];
    for (let k = 0; k < lines.length; k += step) {
      const x = parseFloat(lines[k].slice(0, 10));
      const y = parseFloat(lines[k].slice(12));
      if (Number.isFinite(x) && Number.isFinite(y)) { xs.push(x); ys.push(y); }
    }
    return { xs: Float64Array.from(xs), ys: Float64Array.from(ys) };
  }

  // Every file with an output goes to the plot, its points thinned; the first few are checked.
  function showPlot(result) {
    plot.clear();
    const bytesByName = new Map(result.outputs.map((output) => [output.name, output.bytes]));
    let checked = 0;
    result.files.forEach((file, id) => {
      const traces = (file.traces || []).length > 0
        ? file.traces.map((trace) => ({ trace: trace.trace, z: trace.z, output: trace.output }))
        : file.outputs.map((name, k) => ({ trace: k + 1, z: null, output: name }));
      const read = traces.filter((trace) => bytesByName.has(trace.output));
      if (read.length === 0) return;
      const most = read.length > 1 ? PLOTTED_TRACE_POINTS : PLOTTED_POINTS;
      plot.add({
        id, name: file.name, xUnits: file.xUnits, zUnits: file.zUnits === undefined ? -1 : file.zUnits,
        traces: read.map((trace) => Object.assign(readPrn(bytesByName.get(trace.output), most),
          { trace: trace.trace, z: typeof trace.z === 'number' ? trace.z : null })),
      });
      if (checked++ < PLOTTED_AT_START) plot.setChecked(id, true);
    });
  }

  // The plot takes the width of the page's column, down to what a phone or a zoomed page leaves.
  function plotWidth() {
    return Math.max(280, Math.min($('results').clientWidth || 900, 1100));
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
        plot.resize(plotWidth());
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
    plot = new SpcPlot({ box: $('plot'), units: $('plot-units'), hint: $('plot-hint'), save: $('plot-save') });
    window.addEventListener('resize', () => plot.resize(plotWidth()));
  }

  setUp();
})();
