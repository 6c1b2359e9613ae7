#!/usr/bin/env bash
# Installs clang with its sanitizer and libFuzzer runtimes, and builds build/reliability: the
# native code with ASan+UBSan, the native tests on it and the libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    apt-get update -q
    apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev ccache
fi

export CXX=clang++
export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
export CCACHE_BASEDIR="${PWD}"
export CCACHE_NOHASHDIR=1
cmake -S . -B build/reliability -DVELMORA_MODULE=OFF -DVELMORA_NATIVE_TESTS=ON -DVELMORA_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=
cmake --build build/reliability
