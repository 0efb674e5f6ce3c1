// The engine under the page: the converter runs in a worker made from the text of
// #worker-source, a run of the converter at a time, and each run's files come back to whoever
// started the batch before the next run starts. The JavaScript API (spc2prn.convert) is here too.
(function () {
  'use strict';

  // The control file's widest window, for a field left empty.
  const WIDEST = { x1: '-340282E37', x2: '3402823E36' };
  const PLOTTED_POINTS = 4000; // a file of one trace
  const PLOTTED_TRACE_POINTS = 1000; // each trace of a file of several
  // The outputs the worker may hold before it saves them: a run whose outputs wait in the worker
  // is cut shorter beyond it (outputs written straight into a folder wait nowhere).
  const RUN_OUTPUT_BYTES = 16 * 1024 * 1024;
  // The most a .prn line takes, and the converter's most points: for the outputs a file may make.
  const RECORD_BYTES = 29;
  const MAX_POINTS = 100000;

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
      } else if (message.type === 'step') {
        entry.onStep(message);
      } else {
        waiting.delete(message.id);
        if (message.type === 'error')
          entry.reject(Object.assign(new Error(message.message), { field: message.field }));
        else if (message.type === 'fields') entry.resolve(message.texts);
        else entry.resolve(message);
      }
    };
    worker.onerror = (event) => {
      for (const entry of waiting.values()) entry.reject(new Error(event.message || 'the worker failed'));
      waiting.clear();
    };
    return worker;
  }

  function ask(message, entry) {
    const id = nextId++;
    const target = startWorker();
    waiting.set(id, entry);
    target.postMessage(Object.assign({ id }, message));
    return id;
  }

  /// The control-file fields of `values` (numbers), each null where no field holds it.
  function boundFields(values) {
    return new Promise((resolve, reject) => {
      ask({ type: 'fields', values }, { resolve, reject });
    }).then((texts) => texts.map((text) => text || null));
  }

  // A file a run may turn into this many bytes of .prn text: a line for every two bytes at most
  // (the smallest values), no more lines than the converter holds when only it reads the file.
  function likelyOutputBytes(size, allTraces) {
    const lines = Math.floor(Math.max(0, size) / 2) + 1;
    return (allTraces ? lines : Math.min(lines, MAX_POINTS)) * RECORD_BYTES;
  }

  function notStarted(name) {
    return { name, status: 'not started', points: '', firstX: '', lastX: '', message: '',
             xUnits: -1, zUnits: -1, outputs: [], traces: [] };
  }

  // One batch through the worker: files as {name, bytes} or {name, file, size}. Each run's files
  // go to hooks.onStep as they are settled (it may return a promise: the next run waits for it);
  // hooks.stopping() asks to stop once the run in progress is done. options.delivery says what
  // the outputs come back as: 'bytes', 'blob', or 'none' (saved into options.directory, or only
  // zipped); options.keep, whether the result lists them; options.folderWrites: 'writable' saves
  // through createWritable() even where the folder offers better (for tests of that way).
  function runBatch(files, options, hooks) {
    options = options || {};
    hooks = hooks || {};
    const request = {
      type: 'convert',
      x1: options.x1,
      x2: options.x2,
      allTraces: Boolean(options.allTraces),
      delivery: options.delivery || 'bytes',
      directory: options.directory || null,
      folderWrites: options.folderWrites,
      zip: Boolean(options.zip),
      runOutputBytes: options.runOutputBytes || RUN_OUTPUT_BYTES,
      // Points for a plot cost a pass over every output's text: none where nothing plots them.
      plotPoints: options.plot === false ? 0 : options.plotPoints || PLOTTED_POINTS,
      plotPointsPerTrace: options.plotPointsPerTrace || PLOTTED_TRACE_POINTS,
      // Bytes go over one file to a message, as a copy whose memory moves to the worker: a message
      // would otherwise copy them twice, into itself and again into the worker. The caller's
      // arrays stay as they were.
      files: files.map((file) => (file.bytes ? { name: file.name } : file)),
    };
    const result = { files: files.map((file) => notStarted(file.name)), outputs: [], console: '',
                     exitCode: 0, cancelled: false };
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let steps = Promise.resolve();
      waiting.set(id, {
        onProgress: hooks.onProgress,
        onStep(message) {
          steps = steps.then(async () => {
            result.console += message.console;
            result.exitCode = message.exitCode;
            message.files.forEach((file) => {
              result.files[file.index] = file;
              if (options.keep) file.outputs.forEach((output) => result.outputs.push(output));
            });
            if (hooks.onStep) await hooks.onStep(message);
            // What the page keeps of a file is its row: the plot has the points, and outputs
            // handed on are not kept.
            message.files.forEach((file) => file.outputs.forEach((output) => {
              delete output.xs;
              delete output.ys;
              if (!options.keep) delete output.bytes;
            }));
          }).catch((error) => { result.stepError = error; }).then(() => {
            if (message.done) return;
            const stop = Boolean(result.stepError) || Boolean(hooks.stopping && hooks.stopping());
            worker.postMessage({ type: 'continue', id, cancel: stop });
          });
        },
        resolve(message) {
          steps.then(() => {
            if (result.stepError) {
              reject(result.stepError);
              return;
            }
            Object.assign(result, {
              cancelled: message.cancelled, exitCode: message.exitCode, zip: message.zip,
              heapBytes: message.heapBytes, spareBytes: message.spareBytes,
              convertMilliseconds: message.convertMilliseconds,
              copyMilliseconds: message.copyMilliseconds, saveMilliseconds: message.saveMilliseconds,
            });
            resolve(result);
          });
        },
        reject(error) { steps.then(() => reject(error)); },
      });
      const target = startWorker();
      files.forEach((file, index) => {
        if (!file.bytes) return;
        const bytes = file.bytes.slice();
        target.postMessage({ type: 'bytes', id, index, bytes }, [bytes.buffer]);
      });
      target.postMessage(Object.assign(request, { id }));
    });
  }

  function givenFiles(files) {
    return Array.from(files, (file) => {
      if (!(file.bytes instanceof Uint8Array)) throw new TypeError('each file needs its bytes as a Uint8Array');
      return { name: String(file.name), bytes: file.bytes };
    });
  }

  function stopper(signal) {
    return () => Boolean(signal && signal.aborted);
  }

  /// spc2prn.convert(files, options) resolves to {console, exitCode, outputs, cancelled}; files
  /// and outputs are arrays of {name, bytes} with the bytes as a Uint8Array. Options:
  ///   x1, x2: the window. A string is a control file's x line as spc2prn reads it (without a
  ///     decimal point its last four digits are decimals: '10000000' is 1000); a number means
  ///     what it says (1000 is 1000). Left out or '', the widest.
  ///   allTraces: files the converter refuses are read by the trace reader, a file per trace.
  ///   onOutput({name, bytes, file}): each output as it is made (file: its file's index); the
  ///     next run of the converter waits for a promise it returns. The outputs are then not kept,
  ///     and the result's outputs are empty.
  ///   directory: a FileSystemDirectoryHandle each output is saved into as it is made (not kept).
  ///   signal: an AbortSignal; aborted, the batch stops once the files being converted are done.
  window.spc2prn = {
    widest: Object.assign({}, WIDEST),
    convert(files, options) {
      options = options || {};
      let given;
      try {
        given = givenFiles(files);
      } catch (error) {
        return Promise.reject(error);
      }
      const onOutput = options.onOutput;
      const streamed = Boolean(onOutput) || Boolean(options.directory);
      return runBatch(given, {
        x1: options.x1, x2: options.x2, allTraces: options.allTraces, directory: options.directory,
        delivery: options.directory ? 'none' : 'bytes', keep: !streamed, plot: false,
      }, {
        stopping: stopper(options.signal),
        async onStep(message) {
          if (!onOutput) return;
          for (const file of message.files)
            for (const output of file.outputs)
              await onOutput({ name: output.name, bytes: output.bytes, file: file.index });
        },
      }).then((result) => ({
        console: result.console, exitCode: result.exitCode, cancelled: result.cancelled,
        outputs: result.outputs.map((output) => ({ name: output.name, bytes: output.bytes })),
      }));
    },
    /// The whole result with each file's row (files, outputs, console, exitCode, cancelled, zip
    /// and the worker's timings), for the page and for tests; options as for convert, and
    /// delivery, keep and zip as the page uses them, plot: false to make no points for a plot
    /// (as convert does).
    convertDetailed(files, options, onProgress) {
      options = Object.assign({ keep: true }, options || {});
      return runBatch(options.directory ? files : givenFiles(files), options,
                      { onProgress, stopping: stopper(options.signal) });
    },
    boundFields,
  };

  // What the page takes from here.
  window.Spc2prnEngine = { WIDEST, PLOTTED_POINTS, PLOTTED_TRACE_POINTS, runBatch, boundFields,
                           likelyOutputBytes, notStarted };
})();
