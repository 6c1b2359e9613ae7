#!/usr/bin/env python3
"""Times the dearest units the fuzz target's cost guard admits, step by step, in the sanitizer
build (build/reliability, from scripts/reliability_setup.sh):

    python3 bench/fuzz_cost.py [--steps 512,8192] [--jobs 2] [--all]

For each step, shape and request it finds the most calls of the shape that the guard still runs at
that step (texts within libFuzzer's -max_len of the gate), writes that unit and times the fuzz
target on it, one process per unit, as a replay does: the median of --repeat runs, and the slowest.
See bench/README.md.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FUZZ = os.path.join(ROOT, "build", "reliability", "tests", "reliability", "velmora_fuzz")
PLAN_SOURCE = os.path.join(ROOT, "bench", "fuzz_cost_plan.cpp")
STEPS_HEADER = os.path.join(ROOT, "src", "main", "precision_steps.hpp")
GUARD = os.path.join(ROOT, "tests", "reliability", "fuzz_cost.hpp")
# What the guard reads a text with: the object's preparation and parser, without the evaluators.
READING_SOURCES = [os.path.join(ROOT, "src", path) for path in (
    "messages.cpp", "main/expression_text.cpp", "main/unit_detection.cpp",
    "evaluator/common/expression_parser.cpp", "evaluator/common/lexicon.cpp",
    "evaluator/common/parser_constants.cpp")]
BUILD_DIR = os.path.join(ROOT, "bench", ".build")
BOUND_MS = 2000   # what no admitted unit may take
MAX_LEN = 512     # libFuzzer's -max_len in scripts/reliability.sh
VALUE, DOUBLE_VALUE, DERIVATIVE, ALL = 0, 1, 2, 7
REQUEST_NAMES = {VALUE: "value", DOUBLE_VALUE: "double", DERIVATIVE: "derivative", ALL: "all"}


def steps():
    with open(STEPS_HEADER) as header:
        return [int(s) for s in re.findall(r"X\((\d+)\)", header.read())]


STEPS = steps()


def selector(step):
    """The target's precision byte for a step: the six lowest by their index modulo 6 (from 6, as
    a NUL would end a field), the others from 0xE0."""
    index = STEPS.index(step)
    return 6 + index if index < 6 else 0xE0 + index - 6


def nested(function, core):
    return lambda n: (function + "(") * n + core + ")" * n


def chain(operator, first, second):
    return lambda n: first + "".join(operator + (second if k % 2 == 0 else first) for k in range(n))


def once(text):
    return lambda n: text if n == 1 else None


# name, texts for n calls, requests, values, fixed notation. The complex shapes hold the imaginary
# unit i; in fixed notation a complex result is asked in scientific notation first.
XY = {"x": "0.3", "y": "0.7"}
SHAPES = []
for kind, core, other in (("", "x", "y"), (", complex", "x+i", "i")):
    SHAPES += [(f + " nested" + kind, nested(f, core), (VALUE, DERIVATIVE, ALL), XY, False)
               for f in ("sin", "cos", "tan", "asin", "acos", "atan", "log", "sqrt", "exp", "abs")]
    SHAPES += [("x" + op + other + " chain" + kind, chain(op, "x", other), (VALUE, DERIVATIVE, ALL), XY, False)
               for op in "^/*"]
SHAPES += [
    ("sin(+asin(y)+acos(y)+x)", once("sin(+asin(y)+acos(y)+x)"), (VALUE, ALL), {"x": "1.5", "y": "0.25"},
     False),
    ("complex literals", lambda n: "+".join(["1e-600000000"] * n) + "+i", (VALUE, ALL), {}, False),
    ("double values", lambda n: "x", (DOUBLE_VALUE, ALL), lambda n: {"v%d" % k: "4.9e-324" for k in range(n)},
     False),
    # Blanks inside names and exponents: the object deletes them before it parses.
    ("l og nested", nested("l og", "x"), (VALUE, DERIVATIVE, ALL), XY, False),
    ("a t a n nested", nested("a t a n", "x"), (VALUE, DERIVATIVE, ALL), XY, False),
    ("5e 99999 sum, fixed", lambda n: "+".join(["5e 99999"] * n) + "+i", (VALUE, ALL), {}, True),
    # Results that grow through functions and sums, printed in fixed notation.
    ("acos sum, fixed", lambda n: "cos(" + "+".join(["acos(x)"] * n) + ")*(1+i)", (VALUE, DERIVATIVE, ALL),
     {"x": "1e9999"}, True),
    ("exp nested, complex, fixed", nested("exp", "x+i"), (VALUE, DERIVATIVE, ALL), {"x": "3"}, True),
    ("sin nested, complex, fixed", nested("sin", "x+i"), (VALUE, DERIVATIVE, ALL), XY, True),
    ("cancelling sum, fixed", once("exp(100000000000000230000-1e20)*i"), (VALUE, ALL), {}, True),
]
FIXED = 0x10  # the target's format choice 1: fixed notation


def encode(request, step, expression, argument, values, fixed):
    header = bytes([request, selector(step), ord("i"), FIXED if fixed else 0])
    fields = [expression.encode("latin-1"), argument]
    fields += [("%s=%s" % kv).encode("latin-1") for kv in values.items()]
    return header + b"\0".join(fields)


def plan_tool():
    """Compiles fuzz_cost_plan.cpp with the guard it includes, once per source."""
    digest = hashlib.sha1()
    for path in [PLAN_SOURCE, GUARD, STEPS_HEADER] + READING_SOURCES:
        with open(path, "rb") as source:
            digest.update(source.read())
    binary = os.path.join(BUILD_DIR, "fuzz_cost_plan-" + digest.hexdigest()[:12])
    if not os.path.exists(binary):
        os.makedirs(BUILD_DIR, exist_ok=True)
        subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-std=c++17",
                        "-I" + os.path.join(ROOT, "src"),
                        "-I" + os.path.dirname(GUARD), PLAN_SOURCE] + READING_SOURCES + ["-o", binary],
                       check=True)
    return subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            universal_newlines=True)


def ask(tool, request, step, expression, argument, values, fixed):
    def hexed(data):
        return data.hex() if data else "-"
    tool.stdin.write("%d %d %d %d %d %s %s\n" % (request, step, step, len(values), fixed,
                                                 hexed(expression.encode("latin-1")), hexed(argument)))
    tool.stdin.flush()
    answer = tool.stdout.readline().split()
    kept = [int(answer[0]), int(answer[1]), int(answer[2])] == [request, step, step]
    return kept, float(answer[3])


def dearest(tool, step, shape, request):
    """The unit with the most calls of the shape that the guard keeps at the step, or None."""
    name, texts, _, values_of, fixed = shape
    best = None
    n = 1
    while True:
        expression = texts(n)
        if expression is None:
            break
        values = values_of(n) if callable(values_of) else values_of
        # set_precision in request 7 asks for the same step; a derivative is taken by x
        argument = bytes([selector(step)]) if request == ALL else b"x" if request == DERIVATIVE else b""
        unit = encode(request, step, expression, argument, values, fixed)
        if len(unit) > MAX_LEN:
            break
        kept, predicted = ask(tool, request, step, expression, argument, values, fixed)
        if not kept:
            break
        best = (n, predicted, unit)
        n += 1
    return best


def time_unit(unit):
    with tempfile.NamedTemporaryFile(prefix="fuzz-cost-", delete=False) as f:
        f.write(unit)
    try:
        run = subprocess.run([FUZZ, "-timeout=120", f.name], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True)
        found = re.search(r"Executed .* in (\d+) ms", run.stderr)
        if run.returncode != 0 or not found:
            return None
        return int(found.group(1))
    finally:
        os.unlink(f.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", default=",".join(map(str, STEPS)))
    parser.add_argument("--jobs", type=int, default=2, help="units timed at once (the gate runs 2)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per unit")
    parser.add_argument("--all", action="store_true", help="print every unit, not only per step")
    args = parser.parse_args()
    if not os.path.exists(FUZZ):
        sys.exit("no %s: run scripts/reliability_setup.sh first" % FUZZ)
    wanted = [int(s) for s in args.steps.split(",")]

    tool = plan_tool()
    units = []
    for step in wanted:
        for shape in SHAPES:
            for request in shape[2]:
                found = dearest(tool, step, shape, request)
                if found:
                    units.append((step, shape[0], request) + found)
    tool.stdin.close()
    tool.wait()

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        runs = list(pool.map(lambda u: time_unit(u[5]), [u for u in units for _ in range(args.repeat)]))

    rows = []  # step, shape, request, calls, predicted, median ms, slowest ms (None: failed)
    for k, unit in enumerate(units):
        times = runs[k * args.repeat:(k + 1) * args.repeat]
        if None in times:
            rows.append(unit[:5] + (None, None))
        else:
            rows.append(unit[:5] + (sorted(times)[len(times) // 2], max(times)))
    if args.all:
        print("%6s  %-28s %-10s %5s %10s %7s %7s" % ("step", "shape", "request", "calls", "predicted",
                                                  "median", "slowest"))
        for step, name, request, n, predicted, median, slowest in rows:
            print("%6d  %-28s %-10s %5d %10.0f %7s %7s" % (step, name, REQUEST_NAMES[request], n,
                                                           predicted, median, slowest))
        print()
    print("Slowest admitted unit per step (by the median of %d runs); the bound is %d ms."
          % (args.repeat, BOUND_MS))
    print("| step | units | slowest unit | request | calls | predicted ms | median ms | slowest run ms |")
    print("|---:|---:|---|---|---:|---:|---:|---:|")
    for step in wanted:
        of_step = [r for r in rows if r[0] == step]
        slowest = max(of_step, key=lambda r: float("inf") if r[5] is None else r[5])
        print("| %d | %d | %s | %s | %d | %.0f | %s | %s |" % (
            step, len(of_step), slowest[1], REQUEST_NAMES[slowest[2]], slowest[3], slowest[4],
            "failed" if slowest[5] is None else slowest[5], slowest[6]))
    failed = sum(1 for r in rows if r[5] is None)
    over = sum(1 for r in rows if r[5] is not None and r[5] > BOUND_MS)
    runs_over = sum(1 for t in runs if t is not None and t > BOUND_MS)
    print("\n%d units: %d failed, %d over the bound by their median; %d of %d runs over the bound"
          % (len(rows), failed, over, runs_over, len(runs)))

if __name__ == "__main__":
    main()
