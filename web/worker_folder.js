// The folder a batch saves into, for the page's worker: each output written under a name of its own
// and put in place once whole, straight from the converter's memory where the folder allows it.
'use strict';

// A folder's files take their bytes in one of two ways. A folder a person picks offers only
// createWritable(): each write goes through the browser's own process into a file beside the
// target, which takes the target's place at the close, so outputs wait in the worker's memory
// until their run ends and are then written whole. The origin-private file system's files also
// offer synchronous access handles in a worker: the converter's pieces are written as they come,
// from its own memory, into files opened before the run (opening is asynchronous, the module's
// writes are not), each moved to its name once its file is settled. `writes`: 'writable' keeps
// to createWritable() (for tests of that way); anything else takes the better one offered.
function folderSink(directory, writes) {
  const folders = new Map([['', Promise.resolve(directory)]]);
  const folderOf = (path) => {
    if (!folders.has(path)) {
      const cut = path.lastIndexOf('/');
      const parent = cut < 0 ? '' : path.slice(0, cut);
      folders.set(path, folderOf(parent).then(
        (folder) => folder.getDirectoryHandle(path.slice(cut + 1), { create: true })));
    }
    return folders.get(path);
  };
  const placeOf = async (name) => {
    const cut = name.lastIndexOf('/');
    return { folder: await folderOf(cut < 0 ? '' : name.slice(0, cut)), base: name.slice(cut + 1) };
  };

  // Files being written straight, under names no output has: a word drawn for the batch.
  const word = Array.from(crypto.getRandomValues(new Uint8Array(8)),
                          (byte) => byte.toString(16).padStart(2, '0')).join('');
  let opened = 0;
  const free = [];
  const open = new Set();

  async function openOne() {
    const name = `.spc2prn-${word}-${opened++}.part`;
    const handle = await directory.getFileHandle(name, { create: true });
    let access;
    try {
      access = await handle.createSyncAccessHandle();
    } catch (error) {
      await directory.removeEntry(name).catch(() => {});
      throw error;
    }
    const file = { name, handle, access, length: 0, error: null };
    open.add(file);
    return file;
  }

  async function drop(file) {
    open.delete(file);
    try {
      file.access.close();
    } catch (error) {
      // closed already
    }
    await directory.removeEntry(file.name).catch(() => {});
  }

  const sink = {
    direct: false,

    /// Whether outputs can be written straight: tried on a first file, kept for the batch.
    async choose() {
      if (writes === 'writable' || typeof FileSystemFileHandle === 'undefined' ||
          typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function') return false;
      try {
        free.push(await openOne());
        sink.direct = true;
      } catch (error) {
        sink.direct = false;
      }
      return sink.direct;
    },

    /// Files open for `count` outputs of the next run, as many as the folder gives: an output
    /// without one waits in memory and is saved whole.
    async prepare(count) {
      if (!sink.direct || free.length >= count) return;
      const more = await Promise.allSettled(Array.from({ length: count - free.length }, openOne));
      for (const opening of more) if (opening.status === 'fulfilled') free.push(opening.value);
    },

    /// A file for an output about to be written, or null when none is open (the output then
    /// waits in memory and is saved whole).
    take() {
      return free.pop() || null;
    },

    /// The next bytes of `file`; a failure is kept for when the file is placed.
    write(file, bytes) {
      if (file.error) return;
      try {
        const written = file.access.write(bytes, { at: file.length });
        file.length += written;
        if (written !== bytes.length) throw new Error('the folder is full');
      } catch (error) {
        file.error = error;
      }
    },

    /// An output that is no output after all: its file is emptied for the next.
    reuse(file) {
      try {
        if (file.error) throw file.error;
        file.access.truncate(0);
        file.length = 0;
        free.push(file);
      } catch (error) {
        drop(file);
      }
    },

    /// Gives `file` the output's name, replacing a file of that name.
    async place(file, name) {
      try {
        if (file.error) throw file.error;
        // Closed, its bytes are the system's, as the native program's outputs are at their close.
        file.access.close();
        const { folder, base } = await placeOf(name);
        await file.handle.move(folder, base);
        open.delete(file);
      } catch (error) {
        await drop(file);
        throw error;
      }
    },

    /// Writes an output whole under its name: the browser writes a file beside it and puts it
    /// in place at the close.
    async save(name, segments) {
      const { folder, base } = await placeOf(name);
      const handle = await folder.getFileHandle(base, { create: true });
      const writable = await handle.createWritable();
      try {
        for (const segment of segments) await writable.write(segment);
        await writable.close();
      } catch (error) {
        await writable.abort().catch(() => {});
        throw error;
      }
    },

    async remove(name) {
      const { folder, base } = await placeOf(name);
      await folder.removeEntry(base).catch(() => {});
    },

    /// Closes and removes every file still open: none of them became an output.
    async finish() {
      free.length = 0;
      await Promise.all(Array.from(open, drop));
    },
  };
  return sink;
}
