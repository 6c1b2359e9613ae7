#!/usr/bin/env python3
"""Time _velmora against the number library used directly from C++ (the floor).

Run with the interpreter whose installed _velmora is to be measured:
    .venv/cpython/bin/python bench/bench_velmora.py [--quick]
    .venv/pypy/bin/python bench/bench_velmora.py [--quick]
See bench/README.md for the columns.
"""

import argparse
import hashlib
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

import _velmora

HERE = os.path.dirname(os.path.abspath(__file__))
FLOOR_SOURCE = os.path.join(HERE, "floor.cpp")
BUILD_DIR = os.path.join(HERE, ".build")
CXX_FLAGS = ["-O3", "-DNDEBUG", "-std=c++17"]

STEPS = (16, 64, 1024, 8192)
# Boost's transcendental functions take seconds each at 8192, and its complex functions are slow
# above 1024, so those workloads stop at 1024; "sqrtmix" covers 8192 with sqrt and arithmetic.
LOW_STEPS = (16, 64, 1024)

# Same values as floor.cpp.
TEXT_VALUES = {"x": "1.3", "y": "0.7"}
FLOAT_VALUES = {"x": 1.3, "y": 0.7}


def chain_expression():
    # 1,000 operators: x, 333 times "+x*y-x", then "+x".
    text = "x" + "+x*y-x" * 333 + "+x"
    assert sum(text.count(op) for op in "+-*/") == 1000
    return text


# name, kind, expression, steps. The floor computes the same expressions in floor.cpp.
WORKLOADS = [
    ("x", "real", "x", STEPS),
    ("arith", "real", "(x+y)*(x-y)/(x*y+1)", STEPS),
    ("mix", "real", "sin(x)*exp(y)+log(x+y)-sqrt(x)", LOW_STEPS),
    ("sqrtmix", "real", "sqrt(x)*y+sqrt(x+y)-x/y", STEPS),
    ("chain", "real", chain_expression(), STEPS),
    ("carith", "complex", "(x+i)*(y-i)/(x*y+i)", LOW_STEPS),
    ("cmix", "complex", "exp(i*x)+sqrt(x+i)", LOW_STEPS),
]

# Module request -> floor request with the same work.
FLOOR_OF = {"parse": None, "get": "get", "float": "float", "deriv": "deriv"}
ARITH_OF = {"parse": None, "get": "arith", "float": "arith", "deriv": "darith"}
REQUESTS = ("parse", "get", "float", "deriv")


def time_per_call(target, body, batches=3):
    """Seconds per call of body: the fastest of a few batches that together take about target
    seconds (the fastest batch is the one least disturbed by other work on the machine)."""
    body()  # first use fills the number library's constant caches
    t0 = time.perf_counter()
    body()
    once = time.perf_counter() - t0
    n = int(target / batches / once) if once > 0 else 1000000
    if n < 1:
        return once
    n = min(n, 10000000)
    best = None
    for _ in range(batches):
        t0 = time.perf_counter()
        for _ in range(n):
            body()
        per = (time.perf_counter() - t0) / n
        best = per if best is None else min(best, per)
    return best


# --- the floor ------------------------------------------------------------------------------


def compiler_identity(cxx):
    out = subprocess.run([cxx, "--version"], stdout=subprocess.PIPE, check=True).stdout
    return out.decode(errors="replace").splitlines()[0]


def build_floor(steps, cxx):
    """Path of the floor binary of each step, compiled once and cached by source and compiler."""
    with open(FLOOR_SOURCE, "rb") as f:
        source = f.read()
    key = hashlib.sha256(source + compiler_identity(cxx).encode() + " ".join(CXX_FLAGS).encode())
    key = key.hexdigest()[:16]
    os.makedirs(BUILD_DIR, exist_ok=True)
    paths = {s: os.path.join(BUILD_DIR, "floor-%s-%d" % (key, s)) for s in steps}
    missing = [s for s in steps if not os.path.exists(paths[s])]
    if missing:
        print("compiling the floor for steps %s (about a minute, cached in %s)..."
              % (", ".join(map(str, missing)), os.path.relpath(BUILD_DIR)), flush=True)
        jobs = []
        for s in missing:
            # Written under a temporary name and renamed, so a concurrent run never sees half a file.
            fd, tmp = tempfile.mkstemp(dir=BUILD_DIR, prefix=".floor-tmp-")
            os.close(fd)
            cmd = [cxx] + CXX_FLAGS + ["-DFLOOR_STEP=%d" % s, FLOOR_SOURCE, "-o", tmp]
            jobs.append((s, tmp, subprocess.Popen(cmd)))
        failed = False
        for s, tmp, proc in jobs:
            if proc.wait() != 0:
                failed = True
                os.unlink(tmp)
            else:
                os.chmod(tmp, 0o755)
                os.replace(tmp, paths[s])
        if failed:
            raise SystemExit("compiling bench/floor.cpp failed")
    return paths


def run_floor(jobs, target, cxx):
    """{(workload, step, request): seconds} for the floor."""
    by_step = {}
    for name, step in jobs:
        by_step.setdefault(step, []).append("%s:%d" % (name, step))
    paths = build_floor(sorted(by_step), cxx)
    results = {}
    for step in sorted(by_step):
        print("  floor, step %d ..." % step, flush=True)
        out = subprocess.run([paths[step], repr(target)] + by_step[step],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        for line in out.splitlines():
            name, s, request, seconds = line.split()
            results[(name, int(s), request)] = float(seconds)
    return results


# --- the module -----------------------------------------------------------------------------


def run_module(name, expression, step, target):
    Velmora = _velmora.Velmora
    obj = Velmora(expression, step)
    text_values = dict(TEXT_VALUES)
    float_values = dict(FLOAT_VALUES)
    return {
        "parse": time_per_call(target, lambda: Velmora(expression, step)),
        "get": time_per_call(target, lambda: obj.get(text_values)),
        "float": time_per_call(target, lambda: obj.get_from_float(float_values)),
        "deriv": time_per_call(target, lambda: obj.get_derivative("x", text_values)),
    }


# --- report ---------------------------------------------------------------------------------


def fmt_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return "%.2f us" % (seconds * 1e6)
    if seconds < 1:
        return "%.3f ms" % (seconds * 1e3)
    return "%.3f s" % seconds


def fmt_ratio(value):
    return "-" if value is None else "%.2f" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="shorter measurements (about 0.05 s each instead of 0.3 s)")
    parser.add_argument("--target", type=float, default=None,
                        help="seconds per measurement (default 0.3, or 0.05 with --quick)")
    parser.add_argument("--steps", default=None,
                        help="comma-separated subset of %s" % ",".join(map(str, STEPS)))
    parser.add_argument("--workloads", default=None,
                        help="comma-separated subset of %s" % ",".join(w[0] for w in WORKLOADS))
    parser.add_argument("--no-floor", action="store_true", help="skip the C++ floor")
    parser.add_argument("--cxx", default=os.environ.get("CXX", "g++"), help="C++ compiler (g++)")
    args = parser.parse_args()

    target = args.target if args.target is not None else (0.05 if args.quick else 0.3)
    steps = STEPS if args.steps is None else tuple(int(s) for s in args.steps.split(","))
    for s in steps:
        if s not in STEPS:
            raise SystemExit("step %d is not built into the floor; choose from %s" % (s, STEPS))
    wanted = None if args.workloads is None else set(args.workloads.split(","))
    plan = [(name, kind, expr, step)
            for name, kind, expr, wsteps in WORKLOADS if wanted is None or name in wanted
            for step in wsteps if step in steps]

    impl = platform.python_implementation()
    print("_velmora %s under %s %s (%s)" % (_velmora.__version__, impl, platform.python_version(),
                                             sys.executable))
    print("target %.3g s per measurement; values x=%s y=%s; derivatives by x"
          % (target, TEXT_VALUES["x"], TEXT_VALUES["y"]))

    started = time.perf_counter()
    floor = {}
    if not args.no_floor:
        if shutil.which(args.cxx) is None:
            raise SystemExit("no C++ compiler %r; use --no-floor to time the module alone" % args.cxx)
        print("floor: %s %s" % (compiler_identity(args.cxx), " ".join(CXX_FLAGS)), flush=True)
        floor = run_floor([(name, step) for name, _, _, step in plan], target, args.cxx)

    module = {}
    for name, kind, expr, step in plan:
        print("  module, %s at step %d ..." % (name, step), flush=True)
        module[(name, step)] = run_module(name, expr, step, target)

    header = ("workload", "step", "request", "module", "floor", "ratio", "arith", "mod rel",
              "floor rel")
    rows = []
    large = []
    for name, kind, expr, step in plan:
        m = module[(name, step)]
        for request in REQUESTS:
            mt = m[request]
            ft = floor.get((name, step, FLOOR_OF[request])) if FLOOR_OF[request] else None
            at = floor.get((name, step, ARITH_OF[request])) if ARITH_OF[request] else None
            ratio = mt / ft if ft else None
            mod_rel = floor_rel = None
            if request == "parse":
                mod_rel = mt / m["get"]
            elif request == "deriv":
                mod_rel = mt / m["get"]
                fg = floor.get((name, step, "get"))
                floor_rel = ft / fg if ft and fg else None
            rows.append((name, str(step), request, fmt_time(mt), fmt_time(ft), fmt_ratio(ratio),
                         fmt_time(at), fmt_ratio(mod_rel), fmt_ratio(floor_rel)))
            if ratio is not None and ratio > 2:
                large.append((ratio, name, step, request))
        rows.append(None)

    widths = [max(len(h), *(len(r[i]) for r in rows if r)) for i, h in enumerate(header)]
    line = "  ".join(h.rjust(w) if i >= 3 else h.ljust(w) for i, (h, w) in enumerate(zip(header, widths)))
    print()
    print(line)
    print("-" * len(line))
    for r in rows:
        if r is None:
            continue
        print("  ".join(c.rjust(w) if i >= 3 else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))))
    print()
    print("ratio = module / floor; arith = floor without reading values or writing the result;")
    print("mod rel = module time / module get (parse rows: parse cost in gets; deriv rows: d/value);")
    print("floor rel = floor deriv / floor get.")
    if large:
        print()
        print("ratio > 2: " + ", ".join("%s@%d %s %.1fx" % (n, s, r, q)
                                          for q, n, s, r in sorted(large, reverse=True)))
    print("total %.1f s" % (time.perf_counter() - started))


if __name__ == "__main__":
    main()
