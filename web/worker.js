// The page's worker: runs the converter's WebAssembly module (createSpc2prnModule, put before this
// text by the bundler) on the files it is sent. It holds one input's bytes at a time, read when
// the converter opens the file, and the outputs the converter hands over.
'use strict';

let modulePromise = null;
let job = null; // the batch being converted

// Bytes of a file: given as bytes, or a File read here, synchronously, as the converter asks. A
// File's size is the one the page saw when it was chosen: a copy of it here may read anew.
// A file removed or changed since it was chosen may read short rather than fail: fewer bytes
// than it had then count as a failure too.
function whole(file, bytes, length) {
  if (bytes.length !== length) throw new Error('the file changed since it was chosen');
  return bytes;
}

function wholeBytes(file) {
  if (file.bytes) return file.bytes;
  return whole(file, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.file)),
               file.size);
}

function sliceBytes(file, start, end) {
  if (file.bytes) return file.bytes.subarray(start, end);
  return whole(file, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.file.slice(start, end))),
               Math.max(0, Math.min(end, file.size) - start));
}

// What a header needs is read alone; anything more brings the whole file in, once.
const SMALL_READ = 4096;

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
      if (job.heldIndex === index) {
        bytes = job.held.subarray(offset, offset + size);
      } else if (offset === 0 && size <= SMALL_READ && !file.bytes) {
        bytes = sliceBytes(file, 0, size);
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
      job.held = null;
      job.heldIndex = -1;
    }
  },
  deliver(key, pointer, size) {
    // Timed for the benchmark: each output is copied into memory of its own, fresh from the
    // system, which costs more than the conversion on some machines.
    const started = performance.now();
    job.outputs.set(key, job.module.HEAPU8.slice(pointer, pointer + size));
    job.deliverMilliseconds += performance.now() - started;
  },
  discard(key) {
    job.outputs.delete(key);
  },
  progress(done, total) {
    postMessage({ type: 'progress', id: job.id, done, total });
  },
};

function convert(module, request) {
  job = { id: request.id, files: request.files, module, outputs: new Map(), held: null,
          heldIndex: -1, unreadable: new Set(), deliverMilliseconds: 0 };
  const text = (value) => {
    const length = module.lengthBytesUTF8(value) + 1;
    const pointer = module._malloc(length);
    module.stringToUTF8(value, pointer, length);
    return pointer;
  };
  const names = text(request.files.map((file) => file.name).join('\n'));
  const low = text(request.x1);
  const high = text(request.x2);
  let result;
  const started = performance.now();
  try {
    result = JSON.parse(module.UTF8ToString(
      module._spc2prnConvert(names, low, high, request.allTraces ? 1 : 0)));
    job.convertMilliseconds = performance.now() - started;
  } finally {
    module._free(names);
    module._free(low);
    module._free(high);
  }
  const consolePointer = module._spc2prnConsole();
  const consoleBytes = module.HEAPU8.slice(consolePointer,
                                           consolePointer + module._spc2prnConsoleSize());
  const outputs = [];
  const transfer = [];
  result.files.forEach((file, index) => {
    file.name = request.files[index].name;
    if (job.unreadable.has(index) && file.status !== 'converted')
      file.message += ' (the browser could not read this file)';
    file.outputs = file.outputs.map((output) => {
      const bytes = job.outputs.get(output.key);
      outputs.push({ name: output.name, bytes });
      transfer.push(bytes.buffer);
      return output.name;
    });
  });
  const finished = job;
  job = null;
  postMessage({ type: 'done', id: request.id, problem: result.problem,
                console: new TextDecoder().decode(consoleBytes), exitCode: result.exitCode,
                files: result.files, outputs, heapBytes: module.HEAPU8.length,
                convertMilliseconds: finished.convertMilliseconds,
                deliverMilliseconds: finished.deliverMilliseconds }, transfer);
}

// The bytes of a batch's files, each in a message of its own ahead of the batch.
const arrived = new Map();

onmessage = (event) => {
  const request = event.data;
  if (request.type === 'bytes') {
    if (!arrived.has(request.id)) arrived.set(request.id, new Map());
    arrived.get(request.id).set(request.index, request.bytes);
    return;
  }
  const bytes = arrived.get(request.id) || new Map();
  arrived.delete(request.id);
  request.files.forEach((file, index) => {
    if (bytes.has(index)) file.bytes = bytes.get(index);
  });
  if (!modulePromise) modulePromise = createSpc2prnModule({ spcHost: host });
  modulePromise.then((module) => {
    // The module reaches the host through itself.
    module.spcHost = host;
    convert(module, request);
  }).catch((error) => {
    // A module that failed part-way is not trusted with the next batch: a fresh one is made.
    job = null;
    modulePromise = null;
    postMessage({ type: 'error', id: request.id, message: String(error && error.message || error) });
  });
};
