#!/usr/bin/env python3
"""The page's plot in headless Chromium, as a person uses it.

On a plot of its own in the built page (window.SpcPlot, fed the demo's spectra as the native
programs convert them): two files of one x unit, then a file of another (the unit choice
appears and the axis never mixes them); a file of 10 traces drawn as a map whose click and
slider choose the line; the legend with one entry per checked file, also for 20 files and a file
of 286 traces of 4000 points; "Save picture" giving a PNG. Then the page's own flow: the demo's
files chosen and converted with every trace. Screenshots of each go to the output folder.

usage: plot_test.py --page build-web/spc2prn.html --build build --output DIR
"""
import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import start_browser, network_requests  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, '..', '..', 'tools', 'demo.sh')
failures = []

# A plot of its own beside the page's, on elements made as the page makes its own.
MAKE_PLOT = """
const section = document.createElement('section');
section.id = 'test-plot';
section.innerHTML = '<p class="plot-bar"><label for="test-units">x axis</label> ' +
  '<select id="test-units"></select> <button type="button" class="secondary" ' +
  'id="test-save">Save picture</button></p><p class="hint" id="test-hint"></p>' +
  '<div id="test-box"></div>';
document.querySelector('main').prepend(section);
const $ = (id) => document.getElementById(id);
window.changes = [];
window.testPlot = new SpcPlot({box: $('test-box'), units: $('test-units'), hint: $('test-hint'),
                               save: $('test-save')});
testPlot.onCheckedChange = (id, on) => changes.push([id, on]);
testPlot.resize(1000);
"""

ADD = """
const [file] = arguments;
file.traces = file.traces.map((t) => ({trace: t.trace, z: t.z, xs: Float64Array.from(t.xs),
                                       ys: Float64Array.from(t.ys)}));
testPlot.add(file);
"""

# What a person sees of the test plot, once the plot has drawn.
VIEW = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => {
  const $ = (id) => document.getElementById(id);
  const units = $('test-units');
  const lines = testPlot.lines;
  done({
    unitsShown: !units.hidden && units.offsetParent !== null,
    units: Array.from(units.options, (o) => o.textContent),
    unit: units.value,
    axis: $('test-box').dataset.xAxis,
    hint: $('test-hint').textContent,
    legend: Array.from(document.querySelectorAll('#test-box .spc-plot-legend li'),
                       (li) => li.textContent),
    lineNames: lines ? lines.series.slice(1).map((s) => s.label) : [],
    // Where the axis puts 400 and 4000: wavenumbers fall from left to right.
    leftOf: lines ? [lines.valToPos(400, 'x'), lines.valToPos(4000, 'x')] : [],
    xRange: lines ? [lines.scales.x.min, lines.scales.x.max] : [],
    maps: Array.from(document.querySelectorAll('#test-box .spc-plot-map'), (m) => ({
      id: m.dataset.id, caption: m.querySelector('figcaption').textContent,
      slider: m.querySelector('input').max, value: m.querySelector('input').value,
      output: m.querySelector('output').textContent})),
    saveEnabled: !$('test-save').disabled,
  });
});
"""

# The colours of a map's canvas: a map draws many, an empty canvas one.
MAP_COLOURS = """
const canvas = document.querySelector(arguments[0] + ' .spc-plot-map canvas');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const seen = new Set();
for (let k = 0; k < data.length; k += 4 * 7) seen.add((data[k] << 16) | (data[k + 1] << 8) | data[k + 2]);
return seen.size;
"""

# Files made in the page: `count` traces of `points` points, bands that drift from trace to trace.
MADE_FILE = """
const [id, name, count, points, xUnits] = arguments;
const traces = [];
for (let t = 0; t < count; t++) {
  const xs = new Float64Array(points);
  const ys = new Float64Array(points);
  for (let k = 0; k < points; k++) {
    const x = 4000 - 3600 * k / (points - 1);
    xs[k] = x;
    const c = 1700 - 300 * t / Math.max(1, count - 1) + 7 * id;
    ys[k] = 0.1 + 0.9 / (1 + ((x - c) / 20) ** 2) + 0.5 / (1 + ((x - 2900) / 40) ** 2);
  }
  traces.push({trace: t + 1, z: count > 1 ? t * 0.5 : null, xs, ys});
}
const started = performance.now();
testPlot.add({id, name, xUnits, zUnits: 4, traces});
testPlot.setChecked(id, true);
const done = arguments[arguments.length - 1];
// The time to draw, counted to the next frame after the plot has drawn.
requestAnimationFrame(() => done(performance.now() - started));
"""


def check(condition, what):
    print(('ok    ' if condition else 'FAIL  ') + what)
    if not condition:
        failures.append(what)


def read_prn(path):
    xs, ys = [], []
    with open(path, 'rb') as f:
        for line in f.read().decode('latin-1').split('\r\n'):
            if line.strip():
                xs.append(float(line[:10]))
                ys.append(float(line[12:]))
    return xs, ys


def run_demo(build, folder):
    """The demo's spectra, converted by the native programs as make demo converts them."""
    run = os.path.join(folder, 'demo')
    env = dict(os.environ, DEMO_DIR=run, GNUPLOT='no-gnuplot-for-the-test')
    subprocess.run(['bash', DEMO, build], check=True, stdout=subprocess.DEVNULL, env=env)
    return run


def demo_file(run, file_id, name, x_units, outputs, z_units=-1):
    traces = []
    for k, output in enumerate(outputs):
        xs, ys = read_prn(os.path.join(run, output))
        traces.append({'trace': k + 1, 'z': None, 'xs': xs, 'ys': ys})
    return {'id': file_id, 'name': name, 'xUnits': x_units, 'zUnits': z_units, 'traces': traces}


def series_file(run, file_id, name, step=1):
    """The demo's series, its z values from spc2prn-traces' traces.csv; every `step`th trace,
    numbered anew."""
    with open(os.path.join(run, 'results', 'series', 'traces.csv')) as f:
        rows = [line.rstrip('\r\n').split(',') for line in f][1:]
    rows = rows[::step]
    file = demo_file(run, file_id, name, 1, [row[7] for row in rows], z_units=5)
    for trace, row in zip(file['traces'], rows):
        trace['z'] = float(row[2])
    return file


def view(driver):
    return driver.execute_async_script(VIEW)


def set_checked(driver, file_id, on):
    driver.execute_script('testPlot.setChecked(arguments[0], arguments[1])', file_id, on)


def units_never_mix(driver, run, output):
    from selenium.webdriver.support.ui import Select
    for file in [demo_file(run, 0, 'ir sample.spc', 1, ['results/irsample.prn']),
                 demo_file(run, 1, 'old_run.spc', 1, ['results/old_run.prn']),
                 demo_file(run, 2, 'raman.spc', 13, ['results/raman.prn'])]:
        driver.execute_script(ADD, file)
    seen = view(driver)
    check(not seen['saveEnabled'] and not seen['legend'] and 'check a file' in seen['hint'],
          f'units: nothing checked, nothing drawn ({seen["hint"]!r})')
    set_checked(driver, 0, True)
    set_checked(driver, 1, True)
    seen = view(driver)
    check(seen['axis'] == 'wavenumber (1/cm)' and not seen['unitsShown'],
          f'units: two infrared files share the wavenumber axis, no choice of unit ({seen["axis"]})')
    check(seen['lineNames'] == ['ir sample.spc', 'old_run.spc'],
          f'units: both are drawn ({seen["lineNames"]})')
    check(seen['leftOf'][1] < seen['leftOf'][0] and 'right to left' in seen['hint'],
          f'units: wavenumbers run from right to left ({seen["leftOf"]})')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-one-unit.png'))

    set_checked(driver, 2, True)
    seen = view(driver)
    check(seen['unitsShown'] and seen['units'] == ['wavenumber (1/cm): 2 files',
                                                   'Raman shift (1/cm): 1 file'],
          f'units: a file of another unit brings the choice of unit ({seen["units"]})')
    check(seen['axis'] == 'wavenumber (1/cm)' and seen['lineNames'] == ['ir sample.spc', 'old_run.spc']
          and len(seen['legend']) == 2,
          f'units: the axis stays and never takes the Raman file ({seen["lineNames"]})')
    check('1 more checked file has another x unit' in seen['hint'],
          f'units: the hint says where the other file is ({seen["hint"]!r})')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-unit-choice.png'))

    Select(driver.find_element('id', 'test-units')).select_by_visible_text('Raman shift (1/cm): 1 file')
    seen = view(driver)
    check(seen['axis'] == 'Raman shift (1/cm)' and seen['lineNames'] == ['raman.spc'] and
          seen['legend'] == ['raman.spc×'] and seen['leftOf'][0] < seen['leftOf'][1],
          f'units: choosing Raman shift shows the Raman file alone, left to right ({seen["legend"]})')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-raman.png'))
    Select(driver.find_element('id', 'test-units')).select_by_visible_text('wavenumber (1/cm): 2 files')


def a_map(driver, run, output):
    """A file of 10 traces (every third of the demo's series) as a map: a click or the slider
    chooses the trace drawn as a line."""
    from selenium.webdriver import ActionChains
    from selenium.webdriver.common.keys import Keys
    set_checked(driver, 1, False)
    series = series_file(run, 3, 'reaction.spc', step=3)
    check(len(series['traces']) == 11, f'map: the series thinned to 11 traces ({len(series["traces"])})')
    series['traces'] = series['traces'][:10]
    driver.execute_script(ADD, series)
    set_checked(driver, 3, True)
    seen = view(driver)
    maps = seen['maps']
    check(len(maps) == 1 and maps[0]['slider'] == '10' and 'z (minutes) down' in maps[0]['caption'],
          f'map: a file of 10 traces is drawn as a map with z down ({maps})')
    colours = driver.execute_script(MAP_COLOURS, '#test-box')
    check(colours > 50, f'map: the map is painted ({colours} colours)')
    check(len(seen['legend']) == 2 and seen['legend'][1].startswith('reaction.spc (10 traces'),
          f'map: the series is one entry of the legend ({seen["legend"]})')
    check(maps[0]['output'] == 'trace 1 of 10, z = 0 minutes', f'map: trace 1 first ({maps[0]["output"]})')
    # A click near the map's bottom edge chooses the last trace.
    canvas = driver.find_element('css selector', '#test-box .spc-plot-map canvas')
    drawn = 'return testPlot.lines.ctx.canvas.toDataURL()'
    before = driver.execute_script(drawn)
    size = canvas.size
    ActionChains(driver).move_to_element_with_offset(canvas, 0, size['height'] // 2 - 45).click().perform()
    seen = view(driver)
    check(seen['maps'][0]['value'] == '10' and seen['maps'][0]['output'] == 'trace 10 of 10, z = 54 minutes',
          f'map: a click on the last row chooses trace 10 ({seen["maps"][0]["output"]})')
    line = driver.execute_script('return Array.from(testPlot.lines.data[2].filter((y) => y != null))')
    last = series['traces'][9]['ys']
    check(sorted(line) == sorted(last) and driver.execute_script(drawn) != before,
          'map: the line is the chosen trace, drawn anew')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-map.png'))
    slider = driver.find_element('css selector', '#test-box .spc-plot-map input')
    slider.send_keys(Keys.HOME)
    slider.send_keys(Keys.ARROW_RIGHT)
    seen = view(driver)
    check(seen['maps'][0]['output'] == 'trace 2 of 10, z = 6 minutes' and 'trace 2 of 10' in seen['legend'][1],
          f'map: the slider chooses the trace, the legend says which ({seen["maps"][0]["output"]})')


def save_picture(driver, downloads, output):
    driver.find_element('id', 'test-save').click()
    path = os.path.join(downloads, 'spc2prn-plot.png')
    end = time.time() + 30
    while time.time() < end and not os.path.exists(path):
        time.sleep(0.2)
    data = open(path, 'rb').read() if os.path.exists(path) else b''
    check(data[:8] == b'\x89PNG\r\n\x1a\n', f'save picture: a PNG is downloaded ({len(data)} bytes)')
    if len(data) > 24:
        width, height = struct.unpack('>II', data[16:24])
        # The line plot is 1000 by 380, the map under it 216 more, the legend above.
        check(width >= 1000 and height >= 380 + 216 + 40,
              f'save picture: the line plot, the map and the legend ({width} by {height})')
        shutil.copy(path, os.path.join(output, 'saved-picture.png'))


ODD_FILES = """
window.faults = [];
window.addEventListener('error', (event) => faults.push(String(event.message)));
const f64 = (values) => Float64Array.from(values);
testPlot.clear();
const files = [
  {id: 60, name: 'no traces.spc', xUnits: 1, traces: []},
  {id: 61, name: 'no points.spc', xUnits: 1, traces: [{trace: 1, z: null, xs: f64([]), ys: f64([])}]},
  {id: 62, name: 'one point.spc', xUnits: 1, traces: [{trace: 1, z: null, xs: f64([1500]), ys: f64([2])}]},
  // x in no order, repeated, and values that are no numbers
  {id: 63, name: 'stored x.spc', xUnits: 1, traces: [{trace: 1, z: null,
    xs: f64([1000, 3000, 2000, 2000, NaN, 2500]), ys: f64([1, 3, 2, 9, 4, Infinity])}]},
  // traces without z, each over x of its own
  {id: 64, name: 'own x.spc', xUnits: 1, traces: [
    {trace: 1, z: null, xs: f64([900, 600]), ys: f64([4, 5])},
    {trace: 2, z: null, xs: f64([1200, 800, 400]), ys: f64([1, 2, 3])}]},
];
for (const file of files) { testPlot.add(file); testPlot.setChecked(file.id, true); }
"""


def odd_files(driver):
    """Files of no traces, no points, one point, x in no order and traces over x of their own:
    each is an entry of the legend, and nothing fails."""
    driver.execute_script(ODD_FILES)
    seen = view(driver)
    faults = driver.execute_script('return faults')
    check(faults == [] and [entry.rstrip('×') for entry in seen['legend']] == [
        'no traces.spc (no point to draw)', 'no points.spc (no point to draw)', 'one point.spc',
        'stored x.spc', 'own x.spc (2 traces, map below; the line is trace 1 of 2)'],
        f'odd files: each has its entry, nothing fails ({seen["legend"]}, {faults})')
    line = driver.execute_script(
        'const u = testPlot.lines; return [u.data[0], u.data[4]].map((a) => Array.from(a))')
    check(line[1][line[0].index(1000)] == 1 and line[1][line[0].index(2000)] == 2 and
          line[1][line[0].index(3000)] == 3 and 2500 not in line[0],
          'odd files: x in no order drawn sorted, the first of a repeated x kept, no NaN drawn')
    check(len(seen['maps']) == 1 and 'trace down' in seen['maps'][0]['caption'] and
          driver.execute_script(MAP_COLOURS, '#test-box') > 3,
          f'odd files: traces without z are drawn by their number ({seen["maps"]})')


def legends_stay_short(driver, output):
    """20 checked files, then a file of 286 traces of 4000 points: one entry a file, and a
    click on a legend's remove button takes the file off and tells the page."""
    driver.execute_script('testPlot.clear()')
    times = [driver.execute_async_script(MADE_FILE, k, f'run {k:02d}.spc', 1, 4000, 1)
             for k in range(20)]
    seen = view(driver)
    check(len(seen['legend']) == 20 and len(seen['lineNames']) == 20,
          f'legend: 20 checked files, 20 entries ({len(seen["legend"])})')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-20-files.png'))
    print(f'      drawing the 20th file of 4000 points took {times[-1]:.0f} ms')
    driver.execute_script('testPlot.clear()')
    spent = driver.execute_async_script(MADE_FILE, 50, 'chromatogram.spc', 286, 4000, 1)
    driver.execute_async_script(MADE_FILE, 51, 'one more.spc', 1, 4000, 1)
    seen = view(driver)
    check(len(seen['legend']) == 2 and seen['legend'][0].startswith('chromatogram.spc (286 traces')
          and seen['maps'] and seen['maps'][0]['slider'] == '286',
          f'legend: a file of 286 traces is one entry and a map ({seen["legend"]})')
    check(driver.execute_script(MAP_COLOURS, '#test-box') > 50, 'legend: the 286 traces are painted')
    print(f'      drawing 286 traces of 4000 points took {spent:.0f} ms')
    driver.find_element('id', 'test-plot').screenshot(os.path.join(output, 'plot-286-traces.png'))
    driver.find_element('css selector', '#test-box .spc-plot-legend li[data-id="50"] button').click()
    seen = view(driver)
    check(seen['legend'] == ['one more.spc×'] and not seen['maps'] and
          driver.execute_script('return changes') == [[50, False]] and
          not driver.execute_script('return testPlot.isChecked(50)'),
          f'legend: its remove button unchecks the file and tells the page ({seen["legend"]})')


def convert_on_the_page(driver, page_url, run, names):
    """The demo's files chosen on the page and converted with every trace."""
    from selenium.webdriver.common.by import By
    driver.get(page_url)
    driver.find_element(By.ID, 'files').send_keys(
        '\n'.join(os.path.join(run, 'spectra', name) for name in names))
    driver.find_element(By.CSS_SELECTOR, 'input[name=reader][value=traces]').click()
    driver.find_element(By.ID, 'convert').click()
    end = time.time() + 120
    while time.time() < end and ' converted, ' not in driver.find_element(By.ID, 'status').text:
        time.sleep(0.2)


def page_legend(driver):
    from selenium.webdriver.common.by import By
    return [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#plot .spc-plot-legend li')]


def the_page(driver, page_url, run):
    """The page's own flow: the demo's four files; the first three are plotted at the start."""
    from selenium.webdriver.common.by import By
    convert_on_the_page(driver, page_url, run,
                        ['ir sample.spc', 'old_run.spc', 'raman.spc', 'reaction.spc'])
    legend = page_legend(driver)
    units = driver.find_element(By.ID, 'plot-units')
    check(units.is_displayed() and len(legend) == 2 and legend[0].startswith('ir sample.spc'),
          f'the page: the first files are plotted, the Raman file under a unit of its own ({legend})')
    boxes = driver.find_elements(By.CSS_SELECTOR, '.plot-check')
    if not boxes:
        print('skip  the page: the table has no plot checkboxes to check the series with')
        return
    series = [box for box in boxes if box.get_attribute('data-id') == '3']
    check(len(series) == 1, "the page: the series' row has its checkbox")
    if series:
        if not series[0].is_selected():
            series[0].click()
        time.sleep(0.5)
        maps = driver.find_elements(By.CSS_SELECTOR, '#plot .spc-plot-map')
        check(len(maps) == 1 and len(page_legend(driver)) == 3,
              'the page: checking the series draws its map and gives it an entry')


def the_page_map(driver, page_url, run, output):
    """The page with the Raman spectrum and the series: the Raman file first, the series' map
    under the wavenumber unit; a click on the map draws a trace from half way through."""
    from selenium.webdriver import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    convert_on_the_page(driver, page_url, run, ['raman.spc', 'reaction.spc'])
    check(page_legend(driver) == ['raman.spc\n×'],
          f'the page: the Raman file, first in the table, sets the unit ({page_legend(driver)})')
    Select(driver.find_element(By.ID, 'plot-units')).select_by_visible_text('wavenumber (1/cm): 1 file')
    maps = driver.find_elements(By.CSS_SELECTOR, '#plot .spc-plot-map')
    check(len(maps) == 1 and maps[0].find_element(By.TAG_NAME, 'input').get_attribute('max') == '31',
          'the page: the series of 31 traces is drawn as a map under the wavenumber unit')
    if maps:
        canvas = maps[0].find_element(By.TAG_NAME, 'canvas')
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
        ActionChains(driver).move_to_element_with_offset(canvas, 0, -25).click().perform()
        chosen = maps[0].find_element(By.TAG_NAME, 'output').text
        check(chosen.startswith('trace 1') and chosen != 'trace 1 of 31',
              f'the page: a click on the map chooses a trace ({chosen})')
    # The page from the plot's heading to the end of the plot, as the README shows it.
    clip = driver.execute_script("""
      const top = document.getElementById('plot-title').getBoundingClientRect();
      const end = document.getElementById('plot').getBoundingClientRect();
      return {x: 0, y: top.top + scrollY - 12, width: document.documentElement.clientWidth,
              height: end.bottom - top.top + 24, scale: 1};""")
    shot = driver.execute_cdp_cmd('Page.captureScreenshot', {'clip': clip, 'captureBeyondViewport': True})
    with open(os.path.join(output, 'page-map.png'), 'wb') as f:
        f.write(base64.b64decode(shot['data']))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--output', required=True)
    arguments = parser.parse_args()
    page_url = 'file://' + os.path.abspath(arguments.page)
    output = os.path.abspath(arguments.output)
    os.makedirs(output, exist_ok=True)

    with tempfile.TemporaryDirectory() as folder:
        run = run_demo(os.path.abspath(arguments.build), folder)
        downloads = os.path.join(folder, 'downloads')
        os.makedirs(downloads)
        driver = start_browser(os.path.join(folder, 'profile'), downloads)
        try:
            driver.set_script_timeout(300)
            network_requests(driver)
            driver.get(page_url)
            driver.execute_script(MAKE_PLOT)
            units_never_mix(driver, run, output)
            a_map(driver, run, output)
            save_picture(driver, downloads, output)
            odd_files(driver)
            legends_stay_short(driver, output)
            the_page(driver, page_url, run)
            the_page_map(driver, page_url, run, output)
            outside = [url for url in network_requests(driver)
                       if not url.startswith(('file://', 'blob:'))]
            check(outside == [], f'no request leaves the page ({outside[:5]})')
        finally:
            driver.quit()
    print('      screenshots in', output)
    if failures:
        print(f'{len(failures)} checks failed')
        return 1
    print('every check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
