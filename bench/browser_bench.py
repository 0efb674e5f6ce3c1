#!/usr/bin/env python3
"""The page in headless Chromium against the native program, in pairs whose order alternates so
that each pair's ratio holds on a busy machine; medians of the pairs.

Cases:
  folder    100 files of 100,000 points saved into a folder as a person does it on the page:
            the files chosen in its file input, "Save into a folder", the folder the page's
            origin-private file system (the page served from this machine, as a folder picker
            cannot be answered headless), whose files the page writes straight from the
            converter. Target: at most 2 times the native CPU, peak memory under 150 MB. Beside
            it in each round, the same through createWritable() alone, as a folder a person
            picks takes its files.
  thousand  1,000 such files saved into a folder, once: it finishes, and its peak memory stays
            under 150 MB (flat: no more than the 100 files' peak by much).
  api       the API path of before, for comparison: spc2prn.convert's outputs array, every output
            kept in the page's memory as bytes (through convertDetailed, for the worker's timings,
            making no points for a plot as convert makes none).

Counted: the native program's own CPU time (user and system, each run of 100 files, writing its
.prn files), against the CPU time of every browser process during the batch (the page, its worker,
the browser's own process that writes the files, the GPU process): not the browser's start, the
module's compilation or the choosing of the files, which come before. Memory: the JavaScript heaps
of the page and of its worker (objects and the memory of their arrays, from the browser's own
count through its debugging socket, sampled every 50 ms) plus the worker's WebAssembly memory
(which only grows, so its size at the end is its peak).

With --baseline, an earlier page is measured in the same rounds and cases.

usage: browser_bench.py --page build-web/spc2prn.html --build build [--rounds N] [--skip-thousand]
                        [--baseline EARLIER.html]
"""
import argparse
import contextlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from browser import browser_cpu_seconds, served, start_browser  # noqa: E402

POINTS = 100000
MEMORY_TARGET = 150e6

# A plot that keeps what it is given, as a plot must, where the page bundles none of its own.
KEEPING_PLOT = """
window.SpcPlot = class {
  constructor() { this.files = []; this.checked = new Set(); }
  clear() { this.files = []; }
  add(file) { this.files.push(file); }
  setChecked(id, on) { if (on) this.checked.add(id); else this.checked.delete(id); }
  isChecked(id) { return this.checked.has(id); }
  resize() {}
};
"""

FRESH_FOLDER = """
const done = arguments[arguments.length - 1];
(async () => {
  const root = await navigator.storage.getDirectory();
  await root.removeEntry('bench', {recursive: true}).catch(() => {});
  window.showDirectoryPicker = async () => root.getDirectoryHandle('bench', {create: true});
  done(true);
})().catch((error) => done(String(error)));
"""

FOLDER_SIZE = """
const done = arguments[arguments.length - 1];
(async () => {
  const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('bench');
  let files = 0, bytes = 0;
  for await (const [, handle] of folder.entries()) {
    files += 1;
    bytes += (await handle.getFile()).size;
  }
  done({files, bytes});
})().catch((error) => done({error: String(error)}));
"""

# Starts the batch and answers once the page says it is over, without asking in between.
SAVE_AND_WAIT = """
const [count, done] = arguments;
const status = document.getElementById('status');
const over = () => status.textContent.startsWith(count + ' files: ') ||
                   status.textContent.startsWith('Nothing');
new MutationObserver(() => { if (over()) done(status.textContent); })
  .observe(status, {childList: true, characterData: true, subtree: true});
document.getElementById('save-folder').click();
"""

LOAD_SCRIPT = """
const done = arguments[0];
const input = document.getElementById('files');
Promise.all(Array.from(input.files, (file) => file.arrayBuffer().then(
    (buffer) => ({name: file.name, bytes: new Uint8Array(buffer)})))).then((files) => {
  window.benchFiles = files;
  done(files.length);
});
"""

API_SCRIPT = """
const done = arguments[0];
spc2prn.convertDetailed(window.benchFiles, {x1: '0.', x2: '5000.', plot: false}).then((result) => {
  done({exitCode: result.exitCode, heap: result.heapBytes, files: result.outputs.length,
        bytes: result.outputs.reduce((sum, output) => sum + output.bytes.length, 0),
        inside: result.convertMilliseconds, copying: result.copyMilliseconds});
  result.outputs.length = 0;
}, (error) => done({error: String(error.message)}));
"""


class Memory:
    """The page's and its worker's JavaScript heaps, sampled through the browser's debugging
    socket while a batch runs."""

    def __init__(self, driver):
        address = driver.capabilities['goog:chromeOptions']['debuggerAddress']
        version = json.load(urllib.request.urlopen(f'http://{address}/json/version'))
        self.socket = websocket.create_connection(version['webSocketDebuggerUrl'],
                                                  suppress_origin=True)
        self.calls = 0
        self.sessions = {}

    def call(self, method, params=None, session=None):
        self.calls += 1
        message = {'id': self.calls, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get('id') == self.calls:
                return reply.get('result', {})

    def attach(self):
        """Sessions with the page and its worker (each a new worker after a reload)."""
        self.sessions = {}
        for target in self.call('Target.getTargets')['targetInfos']:
            if target['type'] in ('page', 'worker') and target['url'].startswith(('http', 'blob')):
                attached = self.call('Target.attachToTarget',
                                     {'targetId': target['targetId'], 'flatten': True})
                self.sessions[target['type']] = attached['sessionId']

    def now(self):
        total = 0
        for session in self.sessions.values():
            usage = self.call('Runtime.getHeapUsage', {}, session)
            total += usage.get('usedSize', 0) + usage.get('backingStorageSize', 0)
        return total

    def peak_during(self, work, sampled=True):
        """Runs `work` while sampling (unless not `sampled`: the sampling costs the browser CPU
        time of its own); returns its result and the highest sum seen."""
        peak, stop = [self.now()], threading.Event()
        if not sampled:
            return work(), None

        def sample():
            while not stop.is_set():
                try:
                    peak.append(self.now())
                except Exception:  # a worker that is gone
                    pass
                time.sleep(0.05)
        thread = threading.Thread(target=sample, daemon=True)
        thread.start()
        try:
            result = work()
        finally:
            stop.set()
            thread.join()
        return result, max(peak)


def write_inputs(spcwrite, folder, count):
    first = os.path.join(folder, 'in', 's0000.spc')
    os.makedirs(os.path.dirname(first), exist_ok=True)
    subprocess.run([spcwrite, first, '--format', 'new', '--exponent', '12', '--points', str(POINTS),
                    '--first', '400', '--last', '4000', '--sine', '2000000000,7'], check=True,
                   stdout=subprocess.DEVNULL)
    data = open(first, 'rb').read()
    paths = [first]
    for k in range(1, count):
        path = os.path.join(folder, 'in', f's{k:04d}.spc')
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    return paths


def native_run(spc2prn, folder, paths):
    """spc2prn over `paths` in runs of 100 (its limit): CPU milliseconds, output bytes."""
    out = os.path.join(folder, 'out')
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    cpu = 0.0
    for start in range(0, len(paths), 100):
        run = paths[start:start + 100]
        with open(os.path.join(folder, 'convert.dat'), 'w', newline='') as f:
            f.write(f'{len(run)}\r\n' + ''.join('in\\' + os.path.basename(p) + '\r\n' for p in run) +
                    'out\r\n0.\r\n5000.\r\n')
        process = subprocess.Popen([spc2prn], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        if status != 0:
            raise RuntimeError('spc2prn failed')
        cpu += (usage.ru_utime + usage.ru_stime) * 1000
    size = sum(os.path.getsize(os.path.join(out, name)) for name in os.listdir(out))
    return cpu, size


def page_folder_run(driver, memory, url, paths, sampled=True, writes=None):
    """The page: files chosen, Save into a folder; CPU milliseconds, peak memory (None when not
    `sampled`), what it saved. `writes`: 'writable' saves through createWritable(), as into a
    folder a person picks."""
    from selenium.webdriver.common.by import By
    driver.get(url)
    if driver.execute_async_script(FRESH_FOLDER) is not True:
        raise RuntimeError('no private file system')
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
    driver.find_element(By.ID, 'x1').send_keys('0')
    driver.find_element(By.ID, 'x2').send_keys('5000')
    driver.execute_async_script('spc2prn.boundFields([0]).then(arguments[0])')  # the worker is up
    if writes:
        driver.execute_script('spc2prn.folderWrites = arguments[0]', writes)
    memory.attach()

    def work():
        started = browser_cpu_seconds(driver)
        line = driver.execute_async_script(SAVE_AND_WAIT, len(paths))
        return (browser_cpu_seconds(driver) - started) * 1000, line
    (cpu, line), peak = memory.peak_during(work, sampled)
    saved = driver.execute_async_script(FOLDER_SIZE)
    worker = driver.execute_script('return spc2prn.lastBatch')
    line += (f' [worker: {worker["convertMilliseconds"]:.0f} ms converting, of it '
             f'{worker["copyMilliseconds"]:.0f} ms handing outputs on (copied out, or written '
             f'into their files); '
             f'{worker["saveMilliseconds"]:.0f} ms waiting for the folder; WebAssembly memory '
             f'{worker["heapBytes"] / 1e6:.1f} MB, spare chunks {worker["spareBytes"] / 1e6:.0f} MB]')
    return cpu, None if peak is None else peak + worker['heapBytes'], saved, line


def load():
    return f'load {os.getloadavg()[0]:.1f}'


def folder_rounds(driver, memory, pages, spc2prn, folder, hundred, rounds, failures):
    """100 files saved into a folder by each page (and through createWritable()), each round's
    runs beside one of the native program's, in an order that turns with the round."""
    sides = ['native'] + list(pages)
    ratios = {side: [] for side in pages}
    cpus = {side: [] for side in sides}
    for round_number in range(rounds):
        turn = round_number % len(sides)
        done, lines = {}, {}
        for side in sides[turn:] + sides[:turn]:
            if side == 'native':
                done[side], native_bytes = native_run(spc2prn, folder, hundred)
                continue
            url, writes = pages[side]
            done[side], _, saved, lines[side] = page_folder_run(driver, memory, url, hundred,
                                                                sampled=False, writes=writes)
            if saved.get('files') != 100:
                raise RuntimeError(f'{side} saved other outputs: {saved}, {lines[side]}')
            done[side + ' bytes'] = saved.get('bytes')
        for side in pages:
            if done[side + ' bytes'] != native_bytes:
                raise RuntimeError(f'{side} saved other outputs: {lines[side]}')
            ratios[side].append(done[side] / done['native'])
        for side in sides:
            cpus[side].append(done[side])
        print(f'folder, round {round_number + 1} ({load()}): native {done["native"]:.0f} ms CPU; ' +
              '; '.join(f'{side} {done[side]:.0f} ms, ratio {ratios[side][-1]:.2f} ({lines[side]})'
                        for side in pages))
    for side in pages:
        print(f'folder: 100 files x {POINTS} points, {side}: native median '
              f'{statistics.median(cpus["native"]):.0f} ms CPU, page median '
              f'{statistics.median(cpus[side]):.0f} ms CPU; median ratio '
              f'{statistics.median(ratios[side]):.2f} (target at most 2)')
    if statistics.median(ratios['page']) > 2:
        failures.append(f'folder: ratio {statistics.median(ratios["page"]):.2f}')
    # The memory in a round of its own: its sampling costs the browser time.
    for side, (url, writes) in pages.items():
        _, peak, _, line = page_folder_run(driver, memory, url, hundred, writes=writes)
        print(f'folder, {side}: peak memory {peak / 1e6:.1f} MB (target under 150; {line})')
        if side == 'page' and peak > MEMORY_TARGET:
            failures.append(f'folder: peak memory {peak / 1e6:.1f} MB')


def thousand(driver, memory, pages, spc2prn, folder, paths, failures):
    """1,000 files saved into a folder by each page, once, beside the native program."""
    native_cpu, native_bytes = native_run(spc2prn, folder, paths)
    for side, (url, writes) in pages.items():
        page_cpu, peak, saved, line = page_folder_run(driver, memory, url, paths, writes=writes)
        print(f'thousand, {side} ({load()}): 1000 files saved into a folder: native '
              f'{native_cpu:.0f} ms CPU, page {page_cpu:.0f} ms CPU, ratio '
              f'{page_cpu / native_cpu:.2f}; page memory peak {peak / 1e6:.1f} MB (target under '
              f'150); {line}')
        if saved.get('bytes') != native_bytes or saved.get('files') != 1000:
            failures.append(f'thousand, {side}: the page saved other outputs: {saved}')
        if side == 'page' and peak > MEMORY_TARGET:
            failures.append(f'thousand: peak memory {peak / 1e6:.1f} MB')


def api_rounds(driver, memory, pages, spc2prn, folder, hundred, rounds):
    """100 files through spc2prn.convertDetailed, every output kept, beside the native program,
    in an order that turns with the round."""
    sides = ['native'] + list(pages)
    ratios = {side: [] for side in pages}
    for round_number in range(rounds):
        turn = round_number % len(sides)
        done = {}
        for side in sides[turn:] + sides[:turn]:
            if side == 'native':
                done[side], native_bytes = native_run(spc2prn, folder, hundred)
                continue
            driver.get(pages[side])
            driver.find_element('id', 'files').send_keys('\n'.join(hundred))
            driver.execute_async_script(LOAD_SCRIPT)
            memory.attach()

            def work():
                before = browser_cpu_seconds(driver)
                result = driver.execute_async_script(API_SCRIPT)
                return (browser_cpu_seconds(driver) - before) * 1000, result
            (page_cpu, result), peak = memory.peak_during(work)
            done[side] = (page_cpu, result, peak)
        for side in pages:
            page_cpu, result, peak = done[side]
            if result.get('bytes') != native_bytes:
                raise RuntimeError(f'the API wrote other outputs: {result}')
            ratios[side].append(page_cpu / done['native'])
            print(f'api, {side}, round {round_number + 1} ({load()}): native {done["native"]:.0f} '
                  f'ms CPU, page {page_cpu:.0f} ms CPU ({result["inside"]:.0f} ms in the module, '
                  f'{result["copying"]:.0f} ms of it copying outputs out), ratio '
                  f'{ratios[side][-1]:.2f}; memory peak {(peak + result["heap"]) / 1e6:.1f} MB '
                  f'with every output kept')
    for side in pages:
        print(f'api, {side}: median ratio {statistics.median(ratios[side]):.2f} (for comparison)')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--baseline', help='an earlier page, measured in the same rounds')
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--skip-thousand', action='store_true')
    arguments = parser.parse_args()
    spc2prn = os.path.abspath(os.path.join(arguments.build, 'spc2prn'))
    spcwrite = os.path.abspath(os.path.join(arguments.build, 'spcwrite'))
    failures = []

    with contextlib.ExitStack() as stack:
        folder = stack.enter_context(tempfile.TemporaryDirectory())
        url = stack.enter_context(served(arguments.page))
        # The page, the page kept to createWritable() (a picked folder's only way), the baseline.
        pages = {'page': (url, None), 'page, createWritable': (url, 'writable')}
        if arguments.baseline:
            pages['baseline'] = (stack.enter_context(served(arguments.baseline)), None)
        paths = write_inputs(spcwrite, folder, 100 if arguments.skip_thousand else 1000)
        hundred = paths[:100]
        driver = start_browser(os.path.join(folder, 'profile'), os.path.join(folder, 'dl'),
                               log_requests=False)
        stack.callback(driver.quit)
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': KEEPING_PLOT})
        driver.set_script_timeout(1800)
        memory = Memory(driver)
        print(f'{load()} at the start ({os.cpu_count()} cores)')
        for page_url, _ in pages.values():
            page_folder_run(driver, memory, page_url, hundred[:5])  # each module compiled once
        folder_rounds(driver, memory, pages, spc2prn, folder, hundred, arguments.rounds, failures)
        if not arguments.skip_thousand:
            thousand(driver, memory, {side: pages[side] for side in pages
                                      if side != 'page, createWritable'},
                     spc2prn, folder, paths, failures)
        api_rounds(driver, memory, {side: url for side, (url, writes) in pages.items()
                                    if not writes}, spc2prn, folder, hundred, arguments.rounds)
        print(f'{load()} at the end')
    if failures:
        print('targets missed: ' + '; '.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
