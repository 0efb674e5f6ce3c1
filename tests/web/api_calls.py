"""spc2prn.convert and spc2prn.convertDetailed from the tests: files sent as base64, results
compared with the native programs' runs."""
import base64
import os
import subprocess
import tempfile

import native_runs
from checks import check

# The bytes cross between Python and the page as base64.
BASE64 = """
const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const encode = (bytes) => {
  let text = '';
  for (let k = 0; k < bytes.length; k += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
  return btoa(text);
};
"""

CONVERT_SCRIPT = """
const [files, options, done] = arguments;
""" + BASE64 + """const given = files.map((f) => ({name: f.name, bytes: decode(f.bytes)}));
spc2prn.convert(given, options).then(
  (r) => done({console: r.console, exitCode: r.exitCode,
               outputs: r.outputs.map((o) => ({name: o.name, bytes: encode(o.bytes)})),
               // the bytes go to the worker without taking the caller's arrays away
               inputsKept: given.every((g, k) => encode(g.bytes) === files[k].bytes)}),
  (e) => done({error: String(e.message)}));
"""

STREAM_SCRIPT = """
const [files, options, done] = arguments;
""" + BASE64 + """const received = [];
options.onOutput = (output) => new Promise((resolve) => setTimeout(() => {
  received.push({name: output.name, file: output.file, bytes: encode(output.bytes)});
  resolve();
}, 5));
spc2prn.convert(files.map((f) => ({name: f.name, bytes: decode(f.bytes)})), options).then(
  (r) => done({received, kept: r.outputs.length, exitCode: r.exitCode}),
  (e) => done({error: String(e.message)}));
"""

DETAILED_SCRIPT = """
const [files, options, done] = arguments;
const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
spc2prn.convertDetailed(files.map((f) => ({name: f.name, bytes: decode(f.bytes)})), options).then(
  (r) => done({files: r.files.map((f) => ({name: f.name, status: f.status, message: f.message,
                                          outputs: f.outputs.map((o) => o.name)}))}),
  (e) => done({error: String(e.message)}));
"""


def api_convert(driver, files, window=None, all_traces=False):
    options = {'allTraces': all_traces}
    if window:
        options['x1'], options['x2'] = window
    result = driver.execute_async_script(CONVERT_SCRIPT, encoded(files), options)
    if 'error' in result:
        return result
    result['outputs'] = {o['name']: base64.b64decode(o['bytes']) for o in result['outputs']}
    return result


def compare_batch(driver, spc2prn, what, files, window=None):
    got = api_convert(driver, files, window)
    if 'error' in got:
        check(False, f'{what}: the API failed: {got["error"]}')
        return
    native = native_runs.convert(spc2prn, files, window)
    check(got['console'] == native.console, f'{what}: the console equals the native one')
    if got['console'] != native.console:
        for k, (a, b) in enumerate(zip(got['console'], native.console)):
            if a != b:
                print('   first difference at', k, repr(got['console'][k - 80:k + 80]),
                      repr(native.console[k - 80:k + 80]))
                break
    check(got['exitCode'] == native.exit_code,
          f'{what}: exit code {got["exitCode"]} (native {native.exit_code})')
    check(sorted(got['outputs']) == sorted(native.outputs),
          f'{what}: the same {len(native.outputs)} output files')
    same = all(got['outputs'].get(name) == data for name, data in native.outputs.items())
    check(same, f'{what}: every output byte equals the native one')
    check(got['inputsKept'], f"{what}: the caller's input arrays are unchanged")


def encoded(files):
    return [{'name': name, 'bytes': base64.b64encode(data).decode()} for name, data in files]


def api_streams_and_names(driver, spc2prn, spcwrite, folder, demo):
    """The API: numbers for the window, outputs one at a time, names holding a newline, and two
    files of one output name with every trace."""
    native = native_runs.convert(spc2prn, demo, ('1000.', '2000.'))
    by_number = api_convert(driver, demo, (1000, 2000))
    check(by_number.get('outputs') == native.outputs,
          'the API: x1 and x2 as numbers mean what they say (1000 is 1000.)')
    streamed = driver.execute_async_script(STREAM_SCRIPT, encoded(demo), {'x1': 1000, 'x2': 2000})
    got = {o['name']: base64.b64decode(o['bytes']) for o in streamed.get('received', [])}
    check(got == native.outputs and streamed.get('kept') == 0 and
          len(streamed['received']) == len(native.outputs),
          'the API: outputs handed over one at a time, equal to the native ones, none kept')
    too_large = api_convert(driver, demo, (1e39, 2000))
    check('x1' in too_large.get('error', ''), f'the API: a bound no field holds is refused: '
                                              f'{too_large.get("error")}')

    newline = [('new\nline.spc', demo[0][1]), ('plain.spc', demo[1][1])]
    got = api_convert(driver, newline)
    alone = [native_runs.convert(spc2prn, [('x.spc', data)], None).outputs['x.prn']
             for _, data in newline]
    check(got.get('outputs') == {'new\nline.prn': alone[0], 'plain.prn': alone[1]},
          'the API: a newline in a file name, each file its own bytes and output')

    three = os.path.join(folder, 'm.spc')
    subprocess.run([spcwrite, three, '--ys', '5,-3,7', '--first', '400', '--last', '4000',
                    '--traces', '3'], check=True, stdout=subprocess.DEVNULL)
    with open(three, 'rb') as f:
        several = f.read()
    for order in ([('m.spc', several), ('m.001.spc', demo[0][1])],
                  [('m.001.spc', demo[0][1]), ('m.spc', several)]):
        result = driver.execute_async_script(DETAILED_SCRIPT, encoded(order), {'allTraces': True})
        rows = result.get('files', [])
        later = rows[1] if rows else {}
        outputs = [name.lower() for row in rows for name in row['outputs']]
        check(later.get('status') == 'failed' and
              later.get('message') == f'same output name m.001.prn as {order[0][0]}' and
              len(outputs) == len(set(outputs)),
              f'every trace, {order[0][0]} then {order[1][0]}: the later fails naming both, no '
              f'name twice: {rows}')


def compare_traces(driver, spc2prn_traces, what, files, window=None):
    """With allTraces, the outputs equal those spc2prn-traces writes for the same files."""
    got = api_convert(driver, files, window, all_traces=True)
    if 'error' in got:
        check(False, f'{what}: the API failed: {got["error"]}')
        return
    with tempfile.TemporaryDirectory() as run:
        for name, data in files:
            with open(os.path.join(run, name), 'wb') as f:
                f.write(data)
        os.makedirs(os.path.join(run, 'out'))
        args = [spc2prn_traces, '--output', 'out']
        if window:
            args += ['--window', window[0], window[1]]
        subprocess.run(args + [name for name, _ in files], cwd=run,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        native = {}
        for name in os.listdir(os.path.join(run, 'out')):
            if name.endswith('.prn'):
                with open(os.path.join(run, 'out', name), 'rb') as f:
                    native[name] = f.read()
    check(sorted(got['outputs']) == sorted(native),
          f'{what}: the same {len(native)} output files as spc2prn-traces')
    check(all(got['outputs'].get(name) == data for name, data in native.items()),
          f'{what}: every output byte equals that of spc2prn-traces')
    return native


