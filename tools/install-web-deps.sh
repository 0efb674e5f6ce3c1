#!/usr/bin/env bash
# Installs what the web build and its tests need from Debian: Emscripten (with Node and the
# JavaScript modules its optimizer uses), Chromium with its driver, Selenium for Python and a
# WebSocket client.
# "build" installs only the compiler side. npm modules come from web/package-lock.json.
set -euo pipefail
missing=()
command -v emcc >/dev/null 2>&1 || missing+=(emscripten)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
dpkg -s node-acorn >/dev/null 2>&1 || missing+=(node-acorn)
if [ "${1:-}" != build ]; then
  command -v chromium >/dev/null 2>&1 || missing+=(chromium)
  command -v chromedriver >/dev/null 2>&1 || missing+=(chromium-driver)
  /usr/bin/python3 -c 'import selenium' >/dev/null 2>&1 || missing+=(python3-selenium)
  # The browser benchmark reads the worker's memory through the browser's debugging socket.
  /usr/bin/python3 -c 'import websocket' >/dev/null 2>&1 || missing+=(python3-websocket)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
