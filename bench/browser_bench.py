#!/usr/bin/env python3
"""The browser against the native program: 100 files of 100,000 points each, converted through
spc2prn.convert in headless Chromium and by the native spc2prn, in pairs whose order alternates,
so that each pair's ratio holds on a busy machine. Both sides are measured in CPU time: the
native program's own, and that of every browser process during the call: the page's and the
worker's threads and the browser's own, not its start, the module's compilation or the reading of
the files into the page, which come before. Beside it: the call's wall time, the time in the
module and, of that, in copying outputs out of it, each thread's CPU time and page faults (fresh
memory from the system, which the browser needs for every output it hands back and the native
program's writes do not), and the worker's WebAssembly memory after the batch.

usage: browser_bench.py --page build-web/spc2prn.html --build build [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from browser import browser_cpu_seconds, start_browser  # noqa: E402

FILES = 100
POINTS = 100000

LOAD_SCRIPT = """
const done = arguments[0];
const input = document.getElementById('files');
Promise.all(Array.from(input.files, (file) => file.arrayBuffer().then(
    (buffer) => ({name: file.name, bytes: new Uint8Array(buffer)})))).then((files) => {
  window.benchFiles = files;
  done(files.length);
});
"""

CONVERT_SCRIPT = """
const done = arguments[0];
const started = performance.now();
spc2prn.convertDetailed(window.benchFiles, {x1: '0.', x2: '5000.'}).then((result) => {
  const milliseconds = performance.now() - started;
  done({milliseconds, inside: result.convertMilliseconds, outputs: result.deliverMilliseconds, exitCode: result.exitCode, heap: result.heapBytes,
        files: result.outputs.length,
        bytes: result.outputs.reduce((sum, output) => sum + output.bytes.length, 0)});
}, (error) => done({error: String(error.message)}));
"""


def browser_threads(driver):
    """Per thread of the browser's processes: its name, CPU ticks (user + system) and minor page
    faults (fresh memory the kernel hands over), by (process, thread)."""
    children = {}
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                with open(f'/proc/{name}/stat') as f:
                    text = f.read()
            except OSError:
                continue
            children.setdefault(int(text[text.rindex(')') + 2:].split()[1]), []).append(int(name))
    threads, stack = {}, [driver.service.process.pid]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            tids = os.listdir(f'/proc/{pid}/task')
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f'/proc/{pid}/task/{tid}/stat') as f:
                    text = f.read()
            except OSError:
                continue
            fields = text[text.rindex(')') + 2:].split()
            threads[(pid, int(tid))] = (text[text.index('(') + 1:text.rindex(')')],
                                        int(fields[11]) + int(fields[12]), int(fields[7]))
    return threads


def thread_breakdown(before, after):
    """The CPU milliseconds and page faults of a call, summed by thread name, largest first."""
    tick = 1000 / os.sysconf('SC_CLK_TCK')
    sums = {}
    for key, (name, ticks, faults) in after.items():
        _, old_ticks, old_faults = before.get(key, (name, 0, 0))
        total = sums.setdefault(name, [0, 0])
        total[0] += (ticks - old_ticks) * tick
        total[1] += faults - old_faults
    return sorted(((name, ms, faults) for name, (ms, faults) in sums.items() if ms or faults),
                  key=lambda entry: -entry[1])


def native_run(spc2prn, folder):
    for name in os.listdir(os.path.join(folder, 'out')):
        os.remove(os.path.join(folder, 'out', name))
    process = subprocess.Popen([spc2prn], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise RuntimeError('spc2prn failed')
    size = sum(os.path.getsize(os.path.join(folder, 'out', name))
               for name in os.listdir(os.path.join(folder, 'out')))
    return (usage.ru_utime + usage.ru_stime) * 1000, size, usage.ru_minflt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--rounds', type=int, default=5)
    arguments = parser.parse_args()
    spc2prn = os.path.abspath(os.path.join(arguments.build, 'spc2prn'))
    spcwrite = os.path.abspath(os.path.join(arguments.build, 'spcwrite'))

    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, 'in'))
        os.makedirs(os.path.join(folder, 'out'))
        first = os.path.join(folder, 'in', 's0.spc')
        subprocess.run([spcwrite, first, '--format', 'new', '--exponent', '12', '--points',
                        str(POINTS), '--first', '400', '--last', '4000', '--sine',
                        '2000000000,7'], check=True, stdout=subprocess.DEVNULL)
        data = open(first, 'rb').read()
        for k in range(1, FILES):
            with open(os.path.join(folder, 'in', f's{k}.spc'), 'wb') as f:
                f.write(data)
        with open(os.path.join(folder, 'convert.dat'), 'w', newline='') as f:
            f.write(f'{FILES}\r\n' + ''.join(f'in\\s{k}.spc\r\n' for k in range(FILES)) +
                    'out\r\n0.\r\n5000.\r\n')

        # Without the record of requests, whose bookkeeping would be counted as the page's work.
        driver = start_browser(os.path.join(folder, 'profile'), os.path.join(folder, 'dl'),
                               log_requests=False)
        try:
            driver.set_script_timeout(900)
            driver.get('file://' + os.path.abspath(arguments.page))
            paths = [os.path.join(folder, 'in', f's{k}.spc') for k in range(FILES)]
            driver.find_element('id', 'files').send_keys('\n'.join(paths))
            driver.execute_async_script(LOAD_SCRIPT)
            driver.execute_async_script(CONVERT_SCRIPT)  # the worker and its module start
            ratios, natives, browsers = [], [], []
            for round_number in range(arguments.rounds):
                order = ['native', 'browser'] if round_number % 2 == 0 else ['browser', 'native']
                times = {}
                for side in order:
                    if side == 'native':
                        times['native'], native_bytes, native_faults = native_run(spc2prn, folder)
                    else:
                        before, threads = browser_cpu_seconds(driver), browser_threads(driver)
                        result = driver.execute_async_script(CONVERT_SCRIPT)
                        times['browser'] = (browser_cpu_seconds(driver) - before) * 1000
                        breakdown = thread_breakdown(threads, browser_threads(driver))
                        if 'error' in result:
                            raise RuntimeError(result['error'])
                        times['wall'] = result['milliseconds']
                        times['inside'] = result['inside']
                        times['copying'] = result['outputs']
                if result['bytes'] != native_bytes or result['files'] != FILES:
                    raise RuntimeError('the browser wrote other outputs than the native program')
                natives.append(times['native'])
                browsers.append(times['browser'])
                ratios.append(times['browser'] / times['native'])
                print(f'round {round_number + 1}: native {times["native"]:.0f} ms CPU '
                      f'({native_faults} page faults), '
                      f'browser {times["browser"]:.0f} ms CPU ({times["wall"]:.0f} ms wall, '
                      f'{times["inside"]:.0f} ms of it in the module, {times["copying"]:.0f} ms of that '
                      f'copying outputs out of it), ratio {ratios[-1]:.2f}')
                print('  browser threads: ' + ', '.join(f'{name} {ms:.0f} ms ({faults} page faults)'
                                                        for name, ms, faults in breakdown[:5]))
        finally:
            driver.quit()
        print(f'{FILES} files x {POINTS} points: native median {statistics.median(natives):.0f} ms '
              f'CPU, browser median {statistics.median(browsers):.0f} ms CPU; '
              f'median ratio {statistics.median(ratios):.2f} (target at most 3)')
        print(f'worker memory after the batch: {result["heap"] / 1e6:.1f} MB of WebAssembly '
              f'memory; one input is {len(data) / 1e6:.1f} MB, one output '
              f'{native_bytes / FILES / 1e6:.1f} MB')


if __name__ == '__main__':
    sys.exit(main())
