"""The native spc2prn on a batch planned as the page plans it: runs of at most 100 files, as
even as possible; a run that stops at a file hands the files after it to the next round."""
import os
import subprocess
import tempfile

WIDEST = ('-340282E37', '3402823E36')


class Converted:
    def __init__(self):
        self.console = ''
        self.exit_code = 0
        self.outputs = {}


def output_name(name):
    folder, _, file = name.rpartition('/')
    stem = file.rsplit('.', 1)[0] if '.' in file else file
    return (folder + '/' if folder else '') + stem.replace(' ', '') + '.prn'


def run_once(spc2prn, files, window):
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, 'out'))
        control = f'{len(files)}\r\n'
        for name, data in files:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
            control += name.replace('/', '\\') + '\r\n'
        control += 'out\r\n' + window[0] + '\r\n' + window[1] + '\r\n'
        with open(os.path.join(folder, 'convert.dat'), 'w', newline='') as f:
            f.write(control)
        # Both standard streams into one, in the order written, as the page's console has them.
        done = subprocess.run([spc2prn], cwd=folder, input=b'\n', stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env={'PATH': '/usr/bin:/bin'})
        console = done.stdout.decode('utf-8', 'surrogateescape')
        written = {}
        for file in os.listdir(os.path.join(folder, 'out')):
            with open(os.path.join(folder, 'out', file), 'rb') as f:
                written[file] = f.read()
        return console, done.returncode, written


def convert(spc2prn, files, window):
    window = window or WIDEST
    result = Converted()
    pending = list(range(len(files)))
    while pending:
        following = []
        count = (len(pending) + 99) // 100
        start = 0
        for r in range(count):
            size = len(pending) // count + (1 if r < len(pending) % count else 0)
            run = pending[start:start + size]
            start += size
            console, code, written = run_once(spc2prn, [files[k] for k in run], window)
            result.console += console
            result.exit_code = max(result.exit_code, code)
            seen = console.count('Input file: ')
            last = console.rfind('Input file: ')
            whole = seen == len(run) and code == 0 and console.find('Output file: ', last) >= 0
            kept = len(run) if whole else seen - 1
            for k in run[:kept]:
                name = output_name(files[k][0])
                result.outputs[name] = written[name.rpartition('/')[2]]
            following += run[seen:]
        pending = sorted(following)
    return result
