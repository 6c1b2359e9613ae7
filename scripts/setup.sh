#!/usr/bin/env bash
# Installs the system packages, then builds and installs _velmora with its test dependencies for
# CPython 3.11 (.venv/cpython) and PyPy 3.9 (.venv/pypy), and builds the native tests.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends \
    g++ ccache libboost1.81-dev pypy3 pypy3-dev pypy3-venv

jobs="$(nproc)"
# One compiler path for every build, so that ccache recognises the shared objects.
export CXX=g++
export CMAKE_BUILD_PARALLEL_LEVEL="${jobs}"
# Both interpreters' builds compile the same evaluator objects; ccache compiles them once.
export CCACHE_BASEDIR="${PWD}"
export CCACHE_NOHASHDIR=1

for interpreter in cpython pypy; do
    if [ "${interpreter}" = cpython ]; then python=python3; else python=pypy3; fi
    [ -x ".venv/${interpreter}/bin/python" ] || "${python}" -m venv ".venv/${interpreter}"
    ".venv/${interpreter}/bin/python" -m pip install -q ".[test]"
done

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DVELMORA_MODULE=OFF -DVELMORA_NATIVE_TESTS=ON
cmake --build build/native
bash scripts/reliability_setup.sh
