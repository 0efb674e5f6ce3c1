"""Headless Chromium from Debian through its own driver, in a fresh profile, with every request
the pages make recorded. No browser is ever downloaded."""
import contextlib
import functools
import http.server
import json
import os
import threading

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--window-size=1280,1400']


def start_browser(profile, downloads, log_requests=True):
    options = Options()
    options.binary_location = '/usr/bin/chromium'
    for flag in FLAGS + ['--user-data-dir=' + profile]:
        options.add_argument(flag)
    options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                              'download.prompt_for_download': False})
    if log_requests:
        options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow',
                                                        'downloadPath': downloads})
    return driver


def network_requests(driver):
    """Every URL requested since the last call, workers' included."""
    urls = []
    for entry in driver.get_log('performance'):
        message = json.loads(entry['message'])['message']
        if message.get('method') == 'Network.requestWillBeSent':
            urls.append(message['params']['request']['url'])
    return urls


def _stat(pid):
    with open(f'/proc/{pid}/stat') as f:
        text = f.read()
    fields = text[text.rindex(')') + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])  # parent, user + system ticks


def browser_cpu_seconds(driver):
    """The CPU time used so far by the browser's processes (those below its driver)."""
    children, ticks = {}, {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            parent, used = _stat(int(name))
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(name))
        ticks[int(name)] = used
    total, stack = 0, [driver.service.process.pid]
    while stack:
        pid = stack.pop()
        total += ticks.get(pid, 0)
        stack.extend(children.get(pid, []))
    return total / os.sysconf('SC_CLK_TCK')


@contextlib.contextmanager
def served(page):
    """The page from a plain static server on this machine: its URL. A page opened from a file
    has no origin of its own, and the browser gives it no private file system."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    handler = functools.partial(Quiet, directory=os.path.dirname(os.path.abspath(page)))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f'http://127.0.0.1:{server.server_port}/{os.path.basename(page)}'
    finally:
        server.shutdown()
