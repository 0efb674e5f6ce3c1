#!/usr/bin/env python3
"""The page in headless Chromium, against the native spc2prn.

Through the API: the demo batch and a few hundred random files from spcwrite (refusals, run-time
errors and batches past the 100-file limit among them) give the same console and output bytes as
the native program run on the same runs; the window as numbers, outputs one at a time, names with
a newline, collisions with every trace. Through the page, as a person uses it: files chosen in
the file input, Convert, the table's rows, the .zip downloaded and unpacked, what the plot is
handed; with every trace, a row per trace; the window typed, saving into a folder, Cancel half-way
and the memory warning (page_flows.py). And no request leaves the page. Screenshots in DIR.

usage: web_test.py --page build-web/spc2prn.html --build build --output DIR [--only PART]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native_runs  # noqa: E402
import page_flows  # noqa: E402
from page_flows import wait_for  # noqa: E402
from api_calls import (api_convert, api_streams_and_names, compare_batch,  # noqa: E402
                       compare_traces)
from checks import check, failures  # noqa: E402
from browser import network_requests, served, start_browser  # noqa: E402

def trace_files(spcwrite, folder):
    """Files of every layout: the converter's own, and the ones it refuses for several traces,
    stored x values or their own x values per trace."""
    values = ['--ys', '5,-3,7,1000', '--first', '400', '--last', '4000']
    layouts = {
        'plain': values,
        'three traces': values + ['--traces', '3'],
        'xarray': ['--ys', '1,2,3', '--xs', '10,30,20'],
        'ownx': ['--ys', '4,5', '--xs', '900,600', '--traces', '2', '--own-x'],
        'directory': ['--ys', '4,5,6', '--xs', '1,2,3', '--traces', '12', '--own-x',
                      '--directory', '--xunits', '1'],
        'old': values + ['--format', 'old', '--version', '0x4C'],
    }
    files = []
    for name, args in layouts.items():
        path = os.path.join(folder, name + '.spc')
        subprocess.run([spcwrite, path] + args, check=True, stdout=subprocess.DEVNULL)
        with open(path, 'rb') as f:
            files.append((name + '.spc', f.read()))
    return files


def use_every_trace(driver, page_url, folder, layouts, output):
    """The page with every trace chosen: a row and a download per trace, a line per trace."""
    from selenium.webdriver.common.by import By
    driver.get(page_url)
    paths = []
    for name, data in layouts:
        path = os.path.join(folder, 'layouts', name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
    driver.find_element(By.CSS_SELECTOR, 'input[name=reader][value=traces]').click()
    driver.find_element(By.ID, 'convert').click()
    wait_for(lambda: ' converted, ' in driver.find_element(By.ID, 'status').text, 120,
             'the conversion of every trace did not end')
    rows = driver.find_elements(By.CSS_SELECTOR, '#table tbody tr.trace')
    links = [link.text for row in rows for link in row.find_elements(By.TAG_NAME, 'a')]
    check(len(links) == 18 and 'three traces.002.prn' in links and 'directory.012.prn' in links,
          f'the page, every trace: a row and a download per trace ({len(links)} of 18)')
    adds = driver.execute_script("return window.plotCalls.filter((c) => c.op === 'add')")
    per_file = {call['name']: len(call['traces']) for call in adds}
    check(per_file.get('three traces.spc') == 3 and per_file.get('directory.spc') == 12 and
          all(t['points'] <= 1000 for call in adds if len(call['traces']) > 1
              for t in call['traces']),
          f'the page, every trace: the plot is handed a file with all its traces: {per_file}')
    driver.save_screenshot(os.path.join(output, 'every-trace.png'))


def random_files(spcwrite, folder, count, seed, prefix):
    rng = random.Random(seed)
    files = []
    for k in range(count):
        name = f'{prefix}{k:03d}.spc'
        path = os.path.join(folder, name)
        points = rng.choice([1, 2, 7, 50, 300, 1500])
        args = [spcwrite, path, '--format', rng.choice(['new', 'new', 'old'])]
        args += ['--points', str(points)]
        first = rng.choice([0, 400, 4000, -12.5, rng.uniform(-1e4, 1e4)])
        last = rng.choice([first, 4000, 400, rng.uniform(-1e4, 1e4)])
        args += ['--first', repr(first), '--last', repr(last)]
        args += ['--exponent', str(rng.choice([32, 16, 24, rng.randint(-20, 140)]))]
        if rng.random() < 0.3:
            args.append('--y16')
        if rng.random() < 0.5:
            args += ['--sine', f'{rng.randint(1, 2**30)},{rng.randint(1, 5)}']
        else:
            args += ['--ramp', f'{rng.randint(-2**31, 2**31 - 1)},{rng.randint(-99999, 99999)}']
        fault = rng.random()
        if fault < 0.06:
            args += ['--flags', rng.choice(['0x04', '0x10', '0x05'])]  # refused kinds
        elif fault < 0.09:
            args += ['--version', '0x4C']  # most significant byte first: refused
        elif fault < 0.14:
            args += ['--truncate', str(rng.randint(0, 700))]  # an end of file: a run-time error
        elif fault < 0.17:
            args += ['--version', hex(rng.randint(0, 255))]
        if rng.random() < 0.1:
            args += ['--trailing', str(rng.randint(1, 200))]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        with open(path, 'rb') as f:
            files.append((name, f.read()))
    return files


def demo_files(spcwrite, folder):
    """The demo's batch, made as tools/demo.sh makes it."""
    spectra = os.path.join(folder, 'spectra')
    os.makedirs(spectra, exist_ok=True)
    made = [
        ('spectra/ir sample.spc', ['--format', 'new', '--exponent', '24', '--points', '3601',
                                   '--first', '4000', '--last', '400', '--xunits', '1',
                                   '--sine', '30000,3', '--trailing', '64']),
        ('spectra/old_run.spc', ['--format', 'old', '--exponent', '20', '--points', '1024',
                                 '--first', '350', '--last', '2400', '--ramp', '-500000,1000']),
        ('spectra/raman.spc', ['--format', 'new', '--y16', '--exponent', '24', '--points', '500',
                               '--first', '1800', '--last', '3300', '--sine', '20000,2']),
    ]
    files = []
    for name, args in made:
        path = os.path.join(folder, name)
        subprocess.run([spcwrite, path] + args, check=True, stdout=subprocess.DEVNULL)
        with open(path, 'rb') as f:
            files.append((name, f.read()))
    return files


def use_the_page(driver, page_url, spc2prn, folder, files, downloads, output):
    from selenium.webdriver.common.by import By
    driver.get(page_url)
    paths = []
    for name, data in files:
        path = os.path.join(folder, 'chosen', os.path.basename(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    # A file removed after it was chosen: the browser cannot read it any more.
    vanished = os.path.join(folder, 'chosen', 'q_vanished.spc')
    with open(vanished, 'wb') as f:
        f.write(files[0][1])
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths + [vanished]))
    os.remove(vanished)
    convert = driver.find_element(By.ID, 'convert')
    check(convert.is_enabled(), 'the page: Convert is offered once files are chosen')
    convert.click()
    status = wait_for(lambda: (lambda t: t if ' converted, ' in t or 'Nothing' in t else None)(
        driver.find_element(By.ID, 'status').text), 120, 'the conversion did not end')
    print('      status:', status)
    # What the native program makes of the same files, as the page names them.
    chosen = sorted((os.path.basename(name), data) for name, data in files)
    native = native_runs.convert(spc2prn, chosen, None)
    rows = driver.find_elements(By.CSS_SELECTOR, '#table tbody tr')
    check(len(rows) == len(files) + 1, f'the page: one row per file ({len(rows)})')
    statuses = {row.find_element(By.TAG_NAME, 'th').text: row.get_attribute('class')
                for row in rows}
    lost = [row.find_elements(By.TAG_NAME, 'td')[4].text for row in rows
            if row.find_element(By.TAG_NAME, 'th').text == 'q_vanished.spc']
    check(statuses.pop('q_vanished.spc', '') == 'failed' and lost and
          lost[0].startswith('run-time error F6500: READ(q_vanished.spc)') and
          'could not read' in lost[0],
          f'the page: a file it cannot read fails with the converter\'s read error: {lost}')
    expected = {name: 'converted' if native_runs.output_name(name) in native.outputs
                else 'not converted' for name, _ in chosen}
    shown = {name: 'converted' if status == 'converted' else 'not converted'
             for name, status in statuses.items()}
    check(shown == expected, 'the page: each row says whether its file was converted')
    messages = [row.find_elements(By.TAG_NAME, 'td')[4].text for row in rows
                if row.get_attribute('class') != 'converted']
    check(all(messages), f'the page: every file not converted has its message: {messages}')

    driver.find_element(By.ID, 'zip').click()
    zip_path = os.path.join(downloads, 'spc2prn-output.zip')
    wait_for(lambda: os.path.exists(zip_path) and not any(
        n.endswith('.crdownload') for n in os.listdir(downloads)), 60, 'no .zip was downloaded')
    with zipfile.ZipFile(zip_path) as archive:
        unpacked = {name: archive.read(name) for name in archive.namelist()}
    check(unpacked == native.outputs,
          f'the page: the .zip holds the native outputs ({len(unpacked)} files)')

    summary = driver.find_element(By.CSS_SELECTOR, '#console-box summary')
    summary.click()
    console = driver.find_element(By.ID, 'console').text
    check('Input file:' in console, 'the page: the console text is shown on demand')

    converted = sum(1 for status in statuses.values() if status == 'converted')
    adds = page_flows.plot_handed_over(check, driver, converted)
    check(any(call['xUnits'] == 1 for call in adds), 'the page: the plot is told the x unit')
    driver.execute_script('document.getElementById("console-box").open = false; scrollTo(0, 0)')
    driver.save_screenshot(os.path.join(output, 'page.png'))
    print('      screenshots in', output)


def from_a_server(driver, url, spc2prn, demo):
    """The same page served over HTTP by a plain static server makes the same bytes."""
    driver.get(url)
    compare_batch(driver, spc2prn, 'the demo batch from a static server', demo)


def on_disk(folder, files):
    paths = []
    for name, data in files:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    return paths


def large_files(spcwrite, folder, count, points=100000, prefix='l'):
    """`count` files of `points` points: by default a batch long enough to cancel half-way."""
    first = os.path.join(folder, f'{prefix}-first.spc')
    subprocess.run([spcwrite, first, '--points', str(points), '--first', '400', '--last', '4000',
                    '--sine', '2000000000,7'], check=True, stdout=subprocess.DEVNULL)
    with open(first, 'rb') as f:
        data = f.read()
    return [(f'{prefix}{k:03d}.spc', data) for k in range(count)]


def flows(driver, page_url, spc2prn, spcwrite, folder, demo, many, downloads, output):
    """The page's batch as a person uses it: the window typed, a folder, Cancel."""
    demo_paths = on_disk(os.path.join(folder, 'flows'), [(os.path.basename(n), d) for n, d in demo])
    page_flows.window_as_typed(check, driver, page_url, spc2prn, demo, demo_paths, downloads,
                               output)
    # A folder chosen whole: its files keep their paths below it, subfolders too.
    mixed = sorted([('mixed/' + os.path.basename(n), d) for n, d in demo] +
                   [('mixed/sub/' + n, d) for n, d in many[:40]])
    on_disk(os.path.join(folder, 'chosen-folder'), mixed)
    page_flows.save_into_folder(check, driver, page_url, spc2prn, mixed,
                                os.path.join(folder, 'chosen-folder', 'mixed'), output)
    page_flows.memory_warning(check, driver, page_url, demo_paths, output)
    large = large_files(spcwrite, folder, 60)
    large_paths = on_disk(os.path.join(folder, 'large'), large)
    for into_folder in (False, True):
        page_flows.cancel_half_way(check, driver, page_url, spc2prn, large, large_paths, downloads,
                                   output, into_folder)
    # 120 files whose outputs (29 MB for 100) are more than a run may hold when they wait in
    # the worker: two runs of 60 when they go straight into their files.
    middling = large_files(spcwrite, folder, 120, 10000, 'm')
    middling_paths = on_disk(os.path.join(folder, 'middling'), middling)
    page_flows.straight_into_folder(check, driver, page_url, spc2prn, middling, middling_paths,
                                    output)


def api_checks(driver, spc2prn, spc2prn_traces, spcwrite, folder, demo, many, layouts):
    """Through spc2prn.convert: the same console and bytes as the native program's runs."""
    compare_batch(driver, spc2prn, 'the demo batch', demo, ('500.', '2000.'))
    compare_batch(driver, spc2prn, 'the demo batch, widest window', demo)
    api_streams_and_names(driver, spc2prn, spcwrite, folder, demo)
    compare_batch(driver, spc2prn, '320 random files (runs of at most 100)', many)
    few = random_files(spcwrite, folder, 60, 1818, 'w')
    compare_batch(driver, spc2prn, '60 random files, a narrow window', few, ('1000.', '30000000'))
    written = compare_traces(driver, spc2prn_traces, 'every trace of every layout', layouts)
    check({'three traces.003.prn', 'ownx.002.prn', 'directory.012.prn', 'xarray.prn'} <=
          set(written), 'every trace: a file per trace, named as spc2prn-traces names it')
    compare_traces(driver, spc2prn_traces, 'every trace, a narrow window', layouts,
                   ('500.', '2000.'))
    exactly = api_convert(driver, demo)
    traced = api_convert(driver, demo, all_traces=True)
    check(traced.get('outputs') == exactly.get('outputs') and exactly.get('outputs'),
          'every trace: the files the converter takes are its own, byte for byte')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--output', required=True)
    parser.add_argument('--only', choices=['api', 'page', 'flows'],
                        help='run only this part (while working on it)')
    arguments = parser.parse_args()
    page = os.path.abspath(arguments.page)
    spc2prn = os.path.abspath(os.path.join(arguments.build, 'spc2prn'))
    spcwrite = os.path.abspath(os.path.join(arguments.build, 'spcwrite'))
    spc2prn_traces = os.path.abspath(os.path.join(arguments.build, 'spc2prn-traces'))
    output = os.path.abspath(arguments.output)
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)

    with tempfile.TemporaryDirectory() as folder:
        downloads = os.path.join(folder, 'downloads')
        os.makedirs(downloads)
        driver = start_browser(os.path.join(folder, 'profile'), downloads)
        try:
            driver.set_script_timeout(900)
            page_flows.install_plot_recorder(driver)
            network_requests(driver)  # what the browser did before the page was opened
            page_url = 'file://' + page
            driver.get(page_url)
            check(driver.execute_script('return typeof spc2prn.convert') == 'function',
                  'the page offers spc2prn.convert')

            demo = demo_files(spcwrite, folder)
            many = random_files(spcwrite, folder, 320, 18, 'r')
            layouts = trace_files(spcwrite, folder)
            if arguments.only in (None, 'api'):
                api_checks(driver, spc2prn, spc2prn_traces, spcwrite, folder, demo, many, layouts)
            if arguments.only in (None, 'page'):
                use_the_page(driver, page_url, spc2prn, folder, demo + many[:12], downloads,
                             output)
                use_every_trace(driver, page_url, folder, layouts, output)
            with served(page) as url:
                if arguments.only in (None, 'api'):
                    from_a_server(driver, url, spc2prn, demo)
                if arguments.only in (None, 'flows'):
                    flows(driver, url, spc2prn, spcwrite, folder, demo, many, downloads, output)
            requests = network_requests(driver)
            outside = [request for request in requests
                       if not request.startswith(('file://', 'blob:')) and request != url]
            check(requests != [] and outside == [],
                  f'no request beyond the page itself ({len(requests)} seen; {outside[:5]})')
        finally:
            driver.quit()

    if failures:
        print(f'{len(failures)} checks failed')
        return 1
    print('every check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())

