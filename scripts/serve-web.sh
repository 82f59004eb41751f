#!/usr/bin/env bash
# Serves the page and the module that scripts/build-web.sh built (build/web/)
# on 127.0.0.1 only, on a free port or on PORT, and prints the address to
# open; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/web/velkamo.wasm ]; then
  echo "build/web/ has no module yet: run scripts/build-web.sh first" >&2
  exit 1
fi
exec /usr/bin/python3 web/serve.py build/web "${PORT:-0}"
