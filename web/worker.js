// The page's worker: runs the converter's WebAssembly module (createSpc2prnModule, put before this
// text by the bundler with fflate and the folder of worker_folder.js) on the files it is sent, one
// run of the converter at a time. It holds one input's bytes at a time and the outputs of one run
// that it cannot write straight into a folder, until it has saved them, added them to the .zip it
// builds as they come, or handed them to the page.
'use strict';

let modulePromise = null;
let job = null; // the batch being converted
let queue = Promise.resolve(); // batches wait for the one before them

// Outputs are copied out of the module into chunks of this size, which go back to the spare ones
// once the output is saved: after the first run no output needs memory fresh from the system.
const CHUNK = 1 << 20;
const spareChunks = [];
// What the .zip's compressor is given at a time: it copies each piece into a window of its own,
// which larger pieces would make it grow for every output.
const ZIP_PIECE = 1 << 16;
// .prn text compresses to about a quarter at the lowest level as at higher ones, three times as
// fast: the compressor runs beside the converter on the worker's one thread.
const ZIP_LEVEL = 1;

function moduleReady() {
  if (!modulePromise) modulePromise = createSpc2prnModule({ spcHost: host });
  return modulePromise.then((module) => {
    module.spcHost = host; // the module reaches the host through itself
    return module;
  });
}

// Bytes of a file: given as bytes, or a File read here, synchronously, as the converter asks. A
// File's size is the one the page saw when it was chosen: a copy of it here may read anew.
// A file removed or changed since it was chosen may read short rather than fail: fewer bytes
// than it had then count as a failure too.
function whole(bytes, length) {
  if (bytes.length !== length) throw new Error('the file changed since it was chosen');
  return bytes;
}

function wholeBytes(file) {
  if (file.bytes) return file.bytes;
  return whole(new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.file)), file.size);
}

function sliceBytes(file, start, end) {
  if (file.bytes) return file.bytes.subarray(start, end);
  return whole(new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.file.slice(start, end))),
               Math.max(0, Math.min(end, file.size) - start));
}

// Each read of a File costs the browser a few milliseconds, and more for every byte: a file of up
// to WHOLE_READ bytes comes in whole at the converter's first read (it reads on past the header
// of every file it does not refuse), a larger one's header alone first and the whole file only
// when more is asked. The first SMALL_READ bytes of the files a run read stay until the run is
// settled, for the reading of their headers after it.
const SMALL_READ = 4096;
const WHOLE_READ = 4 << 20;

// An output's bytes as they came: whole chunks, the last one filled to `length`.
function segmentsOf(output) {
  return output.chunks.map((chunk, k) => chunk.subarray(0, Math.min(CHUNK, output.length - k * CHUNK)));
}

function giveBack(output) {
  for (const chunk of output.chunks) spareChunks.push(chunk);
  output.chunks = [];
}

// An output that goes nowhere: its chunks to the spare ones, its file emptied for another.
function letGo(output) {
  giveBack(output);
  if (output.file) job.folder.reuse(output.file);
  output.file = null;
}

const host = {
  sizeOf(index) {
    const file = job.files[index];
    try {
      return file.bytes ? file.bytes.length : file.size;
    } catch (e) {
      return -1;
    }
  },
  read(index, offset, pointer, size) {
    const file = job.files[index];
    let bytes;
    try {
      const head = job.heads.get(index);
      if (job.heldIndex === index) {
        bytes = job.held.subarray(offset, offset + size);
      } else if (head && (offset + size <= head.length || head.length === file.size)) {
        bytes = head.subarray(offset, offset + size);
      } else if (offset === 0 && size <= SMALL_READ && !file.bytes && file.size > WHOLE_READ) {
        job.heads.set(index, sliceBytes(file, 0, SMALL_READ));
        bytes = job.heads.get(index).subarray(0, size);
      } else {
        job.held = wholeBytes(file);
        job.heldIndex = index;
        bytes = job.held.subarray(offset, offset + size);
      }
    } catch (e) {
      // A file the browser cannot read (removed or changed since it was chosen): the converter
      // meets a read failure and reports it, and the table says why.
      job.unreadable.add(index);
      return -1;
    }
    job.module.HEAPU8.set(bytes, pointer);
    return bytes.length;
  },
  release(index) {
    if (job.heldIndex === index) {
      if (!job.files[index].bytes) job.heads.set(index, job.held.slice(0, SMALL_READ));
      job.held = null;
      job.heldIndex = -1;
    }
  },
  write(key, pointer, size) {
    const started = performance.now();
    let output = job.outputs.get(key);
    if (!output) {
      output = { chunks: [], length: 0, file: job.direct ? job.folder.take() : null };
      job.outputs.set(key, output);
    }
    const heap = job.module.HEAPU8;
    if (output.file) {
      job.folder.write(output.file, heap.subarray(pointer, pointer + size));
      output.length += size;
      job.copyMilliseconds += performance.now() - started;
      return;
    }
    for (let from = pointer, left = size; left > 0;) {
      const at = output.length % CHUNK;
      if (at === 0) output.chunks.push(spareChunks.pop() || new Uint8Array(CHUNK));
      const n = Math.min(left, CHUNK - at);
      output.chunks[output.chunks.length - 1].set(heap.subarray(from, from + n), at);
      from += n;
      left -= n;
      output.length += n;
    }
    job.copyMilliseconds += performance.now() - started;
  },
  discard(key) {
    const output = job.outputs.get(key);
    if (output) letGo(output);
    job.outputs.delete(key);
    job.points.delete(key);
  },
  progress(done, total) {
    postMessage({ type: 'progress', id: job.id, done, total });
  },
  points(key, xs, ys, count) {
    const buffer = job.module.HEAPU8.buffer;
    job.points.set(key, { xs: new Float64Array(buffer, xs, count).slice(),
                          ys: new Float64Array(buffer, ys, count).slice() });
  },
};

// ---- where outputs go ----

// The .zip, built as outputs come: each compressed as it is added, the compressed bytes moved into
// a Blob after every run, so the worker holds little of it.
function zipSink() {
  const zip = { parts: [], blob: new Blob([]), error: null };
  zip.stream = new fflate.Zip((error, data) => {
    if (error) zip.error = error;
    else zip.parts.push(data);
  });
  zip.add = (name, segments) => {
    const entry = new fflate.ZipDeflate(name, { level: ZIP_LEVEL });
    zip.stream.add(entry);
    const pieces = [];
    for (const segment of segments)
      for (let at = 0; at < segment.length; at += ZIP_PIECE) pieces.push(segment.subarray(at, at + ZIP_PIECE));
    if (pieces.length === 0) pieces.push(new Uint8Array(0));
    pieces.forEach((piece, k) => entry.push(piece, k === pieces.length - 1));
  };
  zip.settle = () => {
    if (zip.parts.length) zip.blob = new Blob([zip.blob, ...zip.parts], { type: 'application/zip' });
    zip.parts = [];
  };
  zip.finish = () => {
    zip.stream.end();
    zip.settle();
    if (zip.error) throw zip.error;
    return zip.blob;
  };
  return zip;
}

function concatenated(segments, length) {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const segment of segments) {
    bytes.set(segment, at);
    at += segment.length;
  }
  return bytes;
}

// The outputs of one settled file, to wherever the batch sends them. A file whose output cannot
// be saved fails, and what was saved of it goes again.
async function deliver(file, request, transfer) {
  const delivered = [];
  for (const output of file.outputs) {
    const stored = job.outputs.get(output.key) || { chunks: [], length: 0, file: null };
    const points = job.points.get(output.key) || { xs: new Float64Array(0), ys: new Float64Array(0) };
    job.outputs.delete(output.key);
    job.points.delete(output.key);
    const segments = segmentsOf(stored);
    const item = { name: output.name, trace: output.trace, size: stored.length, xs: points.xs, ys: points.ys };
    transfer.push(points.xs.buffer, points.ys.buffer);
    try {
      if (job.folder) {
        const started = performance.now();
        const written = stored.file;
        stored.file = null;
        if (written) await job.folder.place(written, output.name);
        else await job.folder.save(output.name, segments);
        job.saveMilliseconds += performance.now() - started;
      }
      if (job.zip) job.zip.add(output.name, segments);
      if (request.delivery === 'blob') item.blob = new Blob(segments, { type: 'text/plain' });
      if (request.delivery === 'bytes') {
        item.bytes = concatenated(segments, stored.length);
        transfer.push(item.bytes.buffer);
      }
    } catch (error) {
      letGo(stored);
      for (const saved of delivered) await job.folder.remove(saved.name);
      for (const left of file.outputs) {
        const rest = job.outputs.get(left.key);
        if (rest) letGo(rest);
        job.outputs.delete(left.key);
      }
      file.status = 'failed';
      file.message = `could not save ${output.name}: ${error && error.message || error}`;
      return [];
    }
    giveBack(stored);
    delivered.push(item);
  }
  return delivered;
}

// ---- a batch ----

function windowText(value, field) {
  if (value === undefined || value === null || value === '') return field === 'x1' ? '-340282E37' : '3402823E36';
  if (typeof value !== 'number') return String(value);
  const text = job.module.UTF8ToString(job.module._spc2prnBoundField(value));
  if (!text) throw Object.assign(new Error(`${field}: no control-file field holds ${value}`), { field });
  return text;
}

function begin(module, request, runOutputBytes) {
  const encoder = new TextEncoder();
  const names = request.files.map((file) => encoder.encode(file.name));
  const length = names.reduce((sum, name) => sum + name.length, 0);
  const namesPointer = module._malloc(Math.max(1, length));
  const lengthsPointer = module._malloc(Math.max(4, 4 * names.length));
  let at = namesPointer;
  for (const name of names) {
    module.HEAPU8.set(name, at);
    at += name.length;
  }
  new Int32Array(module.HEAPU8.buffer, lengthsPointer, names.length).set(names.map((name) => name.length));
  const text = (value) => {
    const size = module.lengthBytesUTF8(value) + 1;
    const pointer = module._malloc(size);
    module.stringToUTF8(value, pointer, size);
    return pointer;
  };
  const low = text(windowText(request.x1, 'x1'));
  const high = text(windowText(request.x2, 'x2'));
  try {
    return module.UTF8ToString(module._spc2prnBegin(namesPointer, lengthsPointer, names.length, low, high,
      request.allTraces ? 1 : 0, runOutputBytes, request.plotPoints ?? 4000,
      request.plotPointsPerTrace ?? 1000));
  } finally {
    module._free(namesPointer);
    module._free(lengthsPointer);
    module._free(low);
    module._free(high);
  }
}

function reply() {
  return new Promise((resolve) => { job.reply = resolve; });
}

async function convert(module, request) {
  job = { id: request.id, files: request.files, module, outputs: new Map(), points: new Map(),
          held: null, heldIndex: -1, heads: new Map(), unreadable: new Set(), reply: null,
          folder: request.directory ? folderSink(request.directory, request.folderWrites) : null,
          direct: false, zip: request.zip ? zipSink() : null,
          stepMilliseconds: 0, copyMilliseconds: 0, saveMilliseconds: 0 };
  let begun = false;
  try {
    // Outputs that go straight into their files wait nowhere: the converter's runs are then cut
    // by nothing but its 100 files, as spc2prn-tree plans them. Where they wait in the worker
    // until their run ends (or, with every trace, may outnumber the files opened for them), a
    // run is cut at about runOutputBytes of likely output, so that the worker holds no more.
    let runOutputBytes = request.runOutputBytes || 0;
    if (job.folder && !job.zip && request.delivery === 'none' && await job.folder.choose()) {
      job.direct = true;
      if (!request.allTraces) runOutputBytes = 0;
    }
    const problem = begin(module, request, runOutputBytes);
    begun = true;
    if (problem) throw new Error(problem);
    let cancelled = false;
    let exitCode = 0;
    for (;;) {
      if (job.direct) {
        const opening = performance.now();
        await job.folder.prepare(module._spc2prnNextRunSize());
        job.saveMilliseconds += performance.now() - opening;
      }
      const started = performance.now();
      const step = JSON.parse(module.UTF8ToString(module._spc2prnStep()));
      job.stepMilliseconds += performance.now() - started;
      job.heads.clear();
      const consolePointer = module._spc2prnConsole();
      const consoleText = new TextDecoder().decode(
        module.HEAPU8.subarray(consolePointer, consolePointer + module._spc2prnConsoleSize()));
      const transfer = [];
      for (const file of step.files) {
        file.name = request.files[file.index].name;
        if (job.unreadable.has(file.index) && file.status !== 'converted')
          file.message += ' (the browser could not read this file)';
        file.outputs = await deliver(file, request, transfer);
      }
      if (job.zip) job.zip.settle();
      exitCode = step.exitCode;
      postMessage({ type: 'step', id: request.id, files: step.files, console: consoleText, exitCode,
                    done: step.done }, transfer);
      if (step.done) break;
      const answer = await reply();
      if (answer.cancel) {
        cancelled = true;
        break;
      }
    }
    // The files opened for outputs that never came are gone before the batch says it is done.
    if (job.folder) await job.folder.finish();
    const zip = job.zip ? job.zip.finish() : null;
    postMessage({ type: 'done', id: request.id, exitCode, cancelled, zip,
                  heapBytes: module.HEAPU8.length, spareBytes: spareChunks.length * CHUNK,
                  convertMilliseconds: job.stepMilliseconds, copyMilliseconds: job.copyMilliseconds,
                  saveMilliseconds: job.saveMilliseconds });
  } finally {
    for (const output of job.outputs.values()) letGo(output);
    if (begun) module._spc2prnEnd();
    if (job.folder) await job.folder.finish();
    job = null;
  }
}

// The bytes of a batch's files, each in a message of its own ahead of the batch.
const arrived = new Map();

function failed(id, error) {
  postMessage({ type: 'error', id, message: String(error && error.message || error),
                field: error && error.field });
}

onmessage = (event) => {
  const request = event.data;
  if (request.type === 'bytes') {
    if (!arrived.has(request.id)) arrived.set(request.id, new Map());
    arrived.get(request.id).set(request.index, request.bytes);
    return;
  }
  if (request.type === 'continue') {
    if (job && job.id === request.id && job.reply) job.reply(request);
    return;
  }
  if (request.type === 'fields') {
    // The control-file fields of numbers as people write them, each empty when none holds it.
    moduleReady().then((module) => {
      const texts = request.values.map((value) => module.UTF8ToString(module._spc2prnBoundField(value)));
      postMessage({ type: 'fields', id: request.id, texts });
    }, (error) => failed(request.id, error));
    return;
  }
  const bytes = arrived.get(request.id) || new Map();
  arrived.delete(request.id);
  request.files.forEach((file, index) => {
    if (bytes.has(index)) file.bytes = bytes.get(index);
  });
  queue = queue.then(() => moduleReady()).then((module) => convert(module, request)).catch((error) => {
    // A module that failed part-way is not trusted with the next batch: a fresh one is made.
    if (!error || error.field === undefined) modulePromise = null;
    failed(request.id, error);
  });
};
