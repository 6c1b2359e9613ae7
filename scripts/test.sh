#!/usr/bin/env bash
# Runs the whole test suite: the native tests, then the Python tests under CPython and PyPy.
set -euo pipefail
cd "$(dirname "$0")/.."

ctest --test-dir build/native --output-on-failure
for interpreter in cpython pypy; do
    echo "== ${interpreter}"
    ".venv/${interpreter}/bin/python" -m pytest -q tests </dev/null
done
bash scripts/reliability.sh
