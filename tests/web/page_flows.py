"""The page's batch as a person uses it: typed window bounds, Convert or Save into a folder (the
origin-private file system stands for the folder a person picks), Cancel half-way, the rows, the
outputs and the .zip, each against the native spc2prn; and what the page hands its plot."""
import base64
import os
import re
import time
import zipfile

import native_runs

# Records what the page hands its plot, around whichever SpcPlot the page defines (a stand-in
# that draws nothing until the plot's own file is bundled).
PLOT_RECORDER = """
(() => {
  window.plotCalls = [];
  const record = (Base) => class extends Base {
    add(file) {
      window.plotCalls.push({op: 'add', id: file.id, name: file.name, xUnits: file.xUnits,
        zUnits: file.zUnits, traces: file.traces.map((t) => ({trace: t.trace, z: t.z,
          points: t.xs.length, float64: t.xs instanceof Float64Array && t.ys instanceof Float64Array,
          sorted: t.xs.every((x, k) => k === 0 || (t.xs[k - 1] - x) * (t.xs[0] - t.xs[t.xs.length - 1]) >= 0),
          highest: t.ys.reduce((a, b) => Math.max(a, b), -Infinity)}))});
      return super.add(file);
    }
    setChecked(id, on) { window.plotCalls.push({op: 'check', id, on}); return super.setChecked(id, on); }
    clear() { window.plotCalls.push({op: 'clear'}); return super.clear(); }
  };
  class StandIn {
    constructor() { this.checked = new Set(); }
    clear() {} add() {} resize() {}
    setChecked(id, on) { if (on) this.checked.add(id); else this.checked.delete(id); }
    isChecked(id) { return this.checked.has(id); }
  }
  let current = record(StandIn);
  Object.defineProperty(window, 'SpcPlot', {configurable: true, get: () => current,
                                            set: (given) => { current = record(given); }});
})();
"""

# The page's folder picker answers with a fresh folder of the origin-private file system.
PICK_OPFS = """
window.showDirectoryPicker = async () => {
  const root = await navigator.storage.getDirectory();
  await root.removeEntry('saved', {recursive: true}).catch(() => {});
  return root.getDirectoryHandle('saved', {create: true});
};
"""

READ_OPFS = """
const done = arguments[arguments.length - 1];
const encode = (bytes) => {
  let text = '';
  for (let k = 0; k < bytes.length; k += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
  return btoa(text);
};
(async () => {
  const out = {};
  const walk = async (folder, prefix) => {
    for await (const [name, handle] of folder.entries()) {
      if (handle.kind === 'file')
        out[prefix + name] = encode(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
      else await walk(handle, prefix + name + '/');
    }
  };
  await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('saved'), '');
  done(out);
})().catch((error) => done({error: String(error)}));
"""


def install_plot_recorder(driver):
    driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': PLOT_RECORDER})


def wait_for(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError(what)


def status(driver):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.ID, 'status').text


def finished(driver):
    text = status(driver)
    return text if re.match(r'^\d+ files: ', text) or text.startswith('Nothing') else None


def choose(driver, page_url, paths, x1='', x2='', all_traces=False):
    """Opens the page and chooses `paths` (files, or one folder for the folder input)."""
    from selenium.webdriver.common.by import By
    driver.get(page_url)
    driver.execute_script(PICK_OPFS)
    folder = len(paths) == 1 and os.path.isdir(paths[0])
    driver.find_element(By.ID, 'folder' if folder else 'files').send_keys('\n'.join(paths))
    for field, value in (('x1', x1), ('x2', x2)):
        box = driver.find_element(By.ID, field)
        box.clear()
        if value:
            box.send_keys(value)
    if all_traces:
        driver.find_element(By.CSS_SELECTOR, 'input[name=reader][value=traces]').click()


def run(driver, page_url, paths, x1='', x2='', folder=False, all_traces=False):
    """Chooses the files, types the window and converts; returns the final status line."""
    from selenium.webdriver.common.by import By
    choose(driver, page_url, paths, x1, x2, all_traces)
    driver.find_element(By.ID, 'save-folder' if folder else 'convert').click()
    return wait_for(lambda: finished(driver), 300, 'the batch did not end')


def file_rows(driver):
    """The table's row of each file (not those of its traces), by file name."""
    rows = driver.execute_script("""
      return Array.from(document.querySelectorAll('#table tbody tr:not(.trace)'), (row) => ({
        name: row.querySelector('th').textContent, cls: row.className,
        cells: Array.from(row.querySelectorAll('td'), (td) => td.textContent),
        checked: row.querySelector('input.plot-check').checked}));""")
    return {row['name']: row for row in rows}


def opfs_files(driver):
    got = driver.execute_async_script(READ_OPFS)
    if 'error' in got:
        raise RuntimeError(got['error'])
    return {name: base64.b64decode(data) for name, data in got.items()}


def page_zip(driver, downloads):
    from selenium.webdriver.common.by import By
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    driver.find_element(By.ID, 'zip').click()
    path = os.path.join(downloads, 'spc2prn-output.zip')
    wait_for(lambda: os.path.exists(path) and not any(
        n.endswith('.crdownload') for n in os.listdir(downloads)), 120, 'no .zip was downloaded')
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def native_rows(console):
    """What the native console says of each file: points, first and last x, by control name."""
    found = {}
    for match in re.finditer(r'Input file: (.*?) *\r\n *(\d+) points read from *(\S+) to *(\S+)',
                             console):
        found[match.group(1).replace('\\', '/')] = list(match.group(2, 3, 4))
    return found


def window_as_typed(check, driver, page_url, spc2prn, demo, paths, downloads, output):
    """1000 and 2000 typed mean 1000 and 2000; 1e3 the same; empty is the widest; a window that
    holds nothing says so; a bound too large for a field is refused under it, nothing run."""
    from selenium.webdriver.common.by import By
    named = sorted((os.path.basename(name), data) for name, data in demo)
    native = native_runs.convert(spc2prn, named, ('1000.', '2000.'))
    expected_rows = native_rows(native.console)
    for x1, what in (('1000', 'typed 1000 and 2000'), ('1e3', 'typed 1e3 and 2000')):
        run(driver, page_url, paths, x1, '2000')
        rows = file_rows(driver)
        same = all(rows[name]['cells'][1:4] == expected_rows[name] and
                   rows[name]['cls'] == 'converted' for name, _ in named)
        check(same, f'the window {what}: the rows equal spc2prn with the fields 1000. and 2000. '
                    f'({[rows[n]["cells"][:4] for n, _ in named]} against {expected_rows})')
        check(page_zip(driver, downloads) == native.outputs,
              f'the window {what}: the .prn bytes equal those of spc2prn')
    driver.save_screenshot(os.path.join(output, 'window-1000-2000.png'))

    run(driver, page_url, paths, '', '')
    widest = native_runs.convert(spc2prn, named, None)
    check(page_zip(driver, downloads) == widest.outputs,
          'the window left empty: every point, as with the widest control fields')
    placeholders = [driver.find_element(By.ID, f).get_attribute('placeholder') for f in ('x1', 'x2')]
    check(all(placeholders) and not any('E3' in p for p in placeholders),
          f'the empty fields say what they mean: {placeholders}')

    run(driver, page_url, paths, '5000', '6000')
    rows = file_rows(driver)
    messages = [rows[name]['cells'][4] for name, _ in named]
    check(all(re.fullmatch(r'no point between 5000 and 6000; the file runs from \S+ to \S+', m)
              for m in messages) and 'the file runs from 400 to 4000' in messages[0],
          f'a window that holds nothing says so in each row: {messages}')
    driver.save_screenshot(os.path.join(output, 'window-empty.png'))

    choose(driver, page_url, paths, '1e39', '2000')
    driver.find_element(By.ID, 'convert').click()
    wait_for(lambda: driver.find_element(By.ID, 'x1-error').is_displayed(), 30,
             'no word under the field')
    error = driver.find_element(By.ID, 'x1-error').text
    check('cannot take this bound' in error and status(driver).startswith('Nothing converted') and
          driver.find_element(By.ID, 'results').get_attribute('hidden') is not None and
          not driver.find_element(By.ID, 'x2-error').is_displayed(),
          f'a bound no field holds is refused under its field before anything runs: {error!r}')
    driver.save_screenshot(os.path.join(output, 'window-too-large.png'))


def save_into_folder(check, driver, page_url, spc2prn, files, chosen, output):
    """Save into a folder (a folder of files chosen, subfolders among them): every file equal to
    the native outputs, in the same subfolders, the page keeping none."""
    status_line = run(driver, page_url, [chosen], folder=True)
    saved = opfs_files(driver)
    native = native_runs.convert(spc2prn, files, None).outputs
    check(saved == native, f'saved into a folder: the {len(native)} native outputs, byte for byte '
                           f'({len(saved)} saved; {status_line})')
    links = driver.execute_script("return document.querySelectorAll('#table a').length")
    check(links == 0, 'saved into a folder: the page keeps no output to download')
    driver.save_screenshot(os.path.join(output, 'saved-into-folder.png'))


def cancel_half_way(check, driver, page_url, spc2prn, files, paths, downloads, output, folder):
    """Cancel half-way: the finished files' rows and outputs complete, the rest not started. Into
    a folder through createWritable(), as a folder a person picks takes its files: the outputs
    wait in the worker until their run ends, and runs are cut short enough to cancel."""
    from selenium.webdriver.common.by import By
    choose(driver, page_url, paths)
    if folder:
        driver.execute_script("spc2prn.folderWrites = 'writable'")
    driver.find_element(By.ID, 'save-folder' if folder else 'convert').click()
    wait_for(lambda: driver.execute_script(
        "return document.querySelectorAll('#table tbody tr.converted').length") >= 2, 120,
        'no file was converted')
    where = 'folder' if folder else 'page'
    driver.save_screenshot(os.path.join(output, f'progress-{where}.png'))
    driver.find_element(By.ID, 'cancel').click()
    line = wait_for(lambda: finished(driver), 300, 'the batch did not stop')
    rows = file_rows(driver)
    done = [name for name, row in rows.items() if row['cls'] == 'converted']
    rest = [name for name, row in rows.items() if row['cls'] != 'converted']
    check(done and rest and all(rows[name]['cells'][0] == 'not started' and
                                rows[name]['cls'] == 'not-started' for name in rest) and
          'cancelled' in line,
          f'cancelled half-way ({"folder" if folder else "page"}): {len(done)} converted, the '
          f'{len(rest)} others "not started" ({line})')
    native = native_runs.convert(spc2prn, files, None)
    expected_rows = native_rows(native.console)
    check(all(rows[name]['cells'][1:4] == expected_rows[name] for name in done),
          'cancelled half-way: the rows of the finished files are whole')
    got = opfs_files(driver) if folder else page_zip(driver, downloads)
    expected = {native_runs.output_name(name): native.outputs[native_runs.output_name(name)]
                for name in done}
    check(got == expected, f'cancelled half-way: the outputs of the {len(done)} finished files, '
                           f'whole, and nothing of the others ({len(got)} outputs)')
    driver.save_screenshot(os.path.join(output, f'cancelled-{where}.png'))


# Presses Cancel as soon as the first run's rows are shown, before the page lets the next run go.
CANCEL_AFTER_FIRST_RUN = """
new MutationObserver((records, observer) => {
  if (!document.querySelector('#table tbody tr.converted')) return;
  observer.disconnect();
  document.getElementById('cancel').click();
}).observe(document.getElementById('table'), {childList: true, subtree: true, attributes: true});
"""


def straight_into_folder(check, driver, page_url, spc2prn, files, paths, output):
    """Saved into the origin-private file system, whose files take the outputs as they are made:
    runs of up to 100 files as spc2prn-tree plans them (the console equals the native program's
    over the same runs), every output equal and nothing else left in the folder; Cancel after the
    first run keeps its files whole, the others not started."""
    from selenium.webdriver.common.by import By
    native = native_runs.convert(spc2prn, files, None)
    line = run(driver, page_url, paths, folder=True)
    console = driver.execute_script("return document.getElementById('console').textContent")
    check(console == native.console,
          f'straight into a folder: the console equals the native one over runs of up to 100 '
          f'files ({console.count("Stop - ")} runs, native {native.console.count("Stop - ")}; {line})')
    check(opfs_files(driver) == native.outputs,
          f'straight into a folder: the {len(native.outputs)} native outputs, byte for byte, and '
          f'nothing else')

    choose(driver, page_url, paths)
    driver.execute_script(CANCEL_AFTER_FIRST_RUN)
    driver.find_element(By.ID, 'save-folder').click()
    line = wait_for(lambda: finished(driver), 300, 'the batch did not stop')
    rows = file_rows(driver)
    done = [name for name, row in rows.items() if row['cls'] == 'converted']
    rest = [name for name, row in rows.items() if row['cls'] != 'converted']
    check(done and rest and 'cancelled' in line and
          all(rows[name]['cells'][0] == 'not started' for name in rest),
          f'straight into a folder, cancelled after a run: {len(done)} converted, the '
          f'{len(rest)} others "not started" ({line})')
    expected = {native_runs.output_name(name): native.outputs[native_runs.output_name(name)]
                for name in done}
    check(opfs_files(driver) == expected,
          f'straight into a folder, cancelled after a run: the outputs of the {len(done)} '
          f'finished files, whole, and nothing else')
    driver.save_screenshot(os.path.join(output, 'cancelled-straight-into-folder.png'))


def plot_handed_over(check, driver, rows_expected):
    """Each converted file went to the plot once, its points thinned, the first three checked."""
    calls = driver.execute_script('return window.plotCalls')
    adds = [call for call in calls if call['op'] == 'add']
    checked = [call['id'] for call in calls if call['op'] == 'check' and call['on']]
    traces = [trace for call in adds for trace in call['traces']]
    check(len(adds) == rows_expected and checked == sorted(call['id'] for call in adds)[:3] and
          all(t['float64'] and t['sorted'] and 0 < t['points'] <= 4000 for t in traces),
          f'the plot is handed each converted file once, thinned, the first three checked '
          f'({len(adds)} of {rows_expected}; checked {checked})')
    boxes = driver.execute_script(
        "return Array.from(document.querySelectorAll('input.plot-check:checked'), (b) => +b.dataset.id)")
    check(boxes == checked, f'the checked rows are the plotted ones: {boxes}')
    return adds


def memory_warning(check, driver, page_url, paths, output):
    """A batch whose outputs the page should not keep: said before anything runs, the folder
    offered; converted anyway when asked."""
    from selenium.webdriver.common.by import By
    choose(driver, page_url, paths)
    driver.execute_script('spc2prn.memoryLimit = 1000')
    driver.find_element(By.ID, 'convert').click()
    warning = driver.find_element(By.ID, 'memory-warning')
    shown = warning.is_displayed() and driver.find_element(By.ID, 'memory-folder').is_displayed()
    check(shown and 'Save them into a folder' in warning.text and
          driver.find_element(By.ID, 'results').get_attribute('hidden') is not None,
          f'a batch too large to keep is announced before it starts, the folder offered: '
          f'{warning.text!r}')
    driver.save_screenshot(os.path.join(output, 'memory-warning.png'))
    driver.find_element(By.ID, 'memory-anyway').click()
    line = wait_for(lambda: finished(driver), 120, 'the batch did not end')
    check(line.startswith(f'{len(paths)} files: '), f'converted in the page when asked: {line}')
