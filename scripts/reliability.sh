#!/usr/bin/env bash
# Reliability gate, after scripts/reliability_setup.sh and scripts/setup.sh:
#   1. the native tests built with ASan+UBSan;
#   2. the committed seed corpus replayed through the fuzz target (ASan+UBSan);
#   3. a bounded libFuzzer run (VELMORA_FUZZ_SECONDS, default 150; VELMORA_FUZZ_SEED, default 1,
#      seeds the first worker and the next ones count on) that fails on a crash, a sanitizer report,
#      a broken invariant, running out of memory or a timeout; slow units are shown, not failed;
#   4. the leak and growth check under CPython and PyPy.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/reliability
fuzz="${build}/tests/reliability/velmora_fuzz"
seeds=tests/reliability/corpus
seconds="${VELMORA_FUZZ_SECONDS:-150}"
seed="${VELMORA_FUZZ_SEED:-1}"
# The target's cost guard keeps every unit under about 2 s (bench/fuzz_cost.py); a unit past
# slow_unit seconds is reported, one past timeout seconds fails.
slow_unit=6
timeout=30
workers="$(nproc)"
[ "${workers}" -le 2 ] || workers=2
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== native tests with ASan+UBSan"
ctest --test-dir "${build}" --output-on-failure

echo "== seed corpus replay with ASan+UBSan"
"${fuzz}" -timeout="${timeout}" "${seeds}"/* >"${build}/replay.log" 2>&1 || { tail -n 60 "${build}/replay.log"; exit 1; }
echo "$(ls "${seeds}" | wc -l) inputs, no report"

echo "== fuzzing for ${seconds} s, seeds from ${seed}"
work="${build}/fuzz-corpus"
findings="${build}/fuzz-findings"
slow="${build}/fuzz-slow"
rm -rf "${findings}" "${slow}"
mkdir -p "${work}" "${findings}" "${slow}"
# Independent plain runs in parallel: plain mode stops reliably at max_total_time.
pids=()
for worker in $(seq 1 "${workers}"); do
    "${fuzz}" "${work}" "${seeds}" -dict=tests/reliability/velmora.dict -max_len=512 \
        -timeout="${timeout}" -report_slow_units="${slow_unit}" -rss_limit_mb=2560 \
        -max_total_time="${seconds}" -print_final_stats=1 -print_funcs=0 \
        -seed="$((seed + worker - 1))" -artifact_prefix="${findings}/" \
        >"${build}/fuzz-${worker}.log" 2>&1 &
    pids+=("$!")
done
status=0
for pid in "${pids[@]}"; do wait "${pid}" || status=1; done
for worker in $(seq 1 "${workers}"); do
    echo "-- worker ${worker}, seed $((seed + worker - 1))"
    grep -E "^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::slowest_unit_time_sec|stat::peak_rss_mb)" \
        "${build}/fuzz-${worker}.log" || true
done
# A slow unit is written down and shown; it fails nothing by itself.
for f in "${findings}"/slow-unit-*; do
    [ -f "${f}" ] || continue
    mv "${f}" "${slow}/"
    echo "slow unit, over ${slow_unit} s and under the ${timeout} s timeout: ${slow}/${f##*/}"
    od -An -tx1 "${slow}/${f##*/}"
done
if [ "${status}" -ne 0 ] || ls "${findings}"/* >/dev/null 2>&1; then
    echo "fuzzing found a problem; reports and inputs (hex) follow" >&2
    for worker in $(seq 1 "${workers}"); do
        grep -A 30 -E "^==[0-9]+==ERROR|runtime error|INVARIANT BROKEN|ALARM|out-of-memory" \
            "${build}/fuzz-${worker}.log" | head -n 60 >&2 || true
    done
    for f in "${findings}"/*; do [ -f "${f}" ] && { echo "${f}" >&2; od -An -tx1 "${f}" >&2; }; done
    exit 1
fi

for interpreter in cpython pypy; do
    echo "== leak and growth check: ${interpreter}"
    ".venv/${interpreter}/bin/python" tests/reliability/leak_check.py </dev/null
done
