"""Leak and growth check of _velmora: runs each workload after a warm-up and fails when the
process's resident memory grew by more than the slack; then bounds the peak memory of loops that
drop large objects without collecting.

Usage: python leak_check.py [--scale F]   (F multiplies the iteration counts; default 1)
Not collected by pytest (no test_ prefix): it is run by scripts/reliability.sh under both
interpreters.
"""
import copy
import gc
import os
import platform
import subprocess
import sys

import _velmora as v

PYPY = platform.python_implementation() == "PyPy"
# PyPy's collector keeps freed arenas and grows its nursery in steps, so it needs more slack.
SLACK_KIB = 8 * 1024 if PYPY else 2 * 1024

VALUES = {"x": "1.5", "y": "2"}
FLOATS = {"x": 1.5, "y": 2.0}


def rss_kib(field="VmRSS"):
    """Resident memory now, or at its peak with field="VmHWM"."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/self/status" % field)


def settle():
    for _ in range(3):
        gc.collect()


def object_cycle():
    o = v.Velmora("x*y+sin(x)/(1+y^2)-sqrt(x)", 24)
    c = o.copy()
    o.get(VALUES)
    c.get_from_float(FLOATS, 10, v.FmtFlags.scientific)
    c.get_derivative("x", VALUES)
    o.variables()
    o.precision = 48
    o.expression = "x*i+y^2"
    o.get(VALUES)
    o.get_from_float(FLOATS)
    o.get_derivative("y", VALUES)
    d = o.copy()
    del o
    d.variables()
    d.get(VALUES)
    del c, d


def raising(call, kind):
    try:
        call()
    except kind:
        return
    raise AssertionError("expected %s from %r" % (kind.__name__, call))


def derivative(expression, variable, values):
    return lambda: v.Velmora(expression).get_derivative(variable, values)


def value(expression, values=None, unit="i"):
    return lambda: v.Velmora(expression, 24, unit).get(values or {})


def change_back(attribute, new):
    o = v.Velmora("x+1")
    raising(lambda: setattr(o, attribute, new), ValueError)
    o.get({"x": "1"})


# Every error kind a caller can cause, and the binding layer's type errors.
ERRORS = [
    (lambda: v.Velmora("1", 8193), ValueError),
    (lambda: v.Velmora(""), ValueError),
    (lambda: v.Velmora("(x"), ValueError),
    (lambda: v.Velmora("I+1", 24, "I", True), ValueError),
    (lambda: v.Velmora("i<1"), ValueError),
    (lambda: v.Velmora("1").get({}, -1), ValueError),
    (lambda: v.Velmora("()"), ValueError),
    (lambda: v.Velmora("(a)(b)"), ValueError),
    (lambda: v.Velmora("1e2147483648"), ValueError),
    (lambda: v.Velmora("1x"), ValueError),
    (lambda: v.Velmora("a$b"), ValueError),
    (lambda: v.Velmora("x*y+f(x,y,z)"), ValueError),
    (value("x+y", {"x": "1"}), ValueError),
    (value("f(1)"), ValueError),
    (value("1/0"), ValueError),
    (value("1/(i-i)"), ValueError),
    (value("x+1", {"x": "abc"}), ValueError),
    (value("x+1", {"x": "1e"}), RuntimeError),
    (value("x*i", {"x": "abc"}), RuntimeError),
    (derivative("f(x)", "x", {"x": "1"}), ValueError),
    (derivative("x/y", "x", {"x": "1", "y": "0"}), ValueError),
    (derivative("x/y", "y", {"x": "1", "y": "0"}), ValueError),
    (derivative("asin(x)", "x", {"x": "1"}), ValueError),
    (derivative("acos(x)", "x", {"x": "-1"}), ValueError),
    (derivative("log(x)", "x", {"x": "0"}), ValueError),
    (derivative("sqrt(x)", "x", {"x": "0"}), ValueError),
    (derivative("abs(x)+i", "x", {"x": "1"}), ValueError),
    (derivative("x*i+1/y", "y", {"x": "1", "y": "0"}), ValueError),
    (lambda: v.Velmora(1), TypeError),
    (lambda: v.Velmora("x").get({"x": 1}), TypeError),
    (lambda: change_back("precision", 8193), None),
    (lambda: change_back("expression", "(x"), None),
    (lambda: change_back("expression", "x*i>1"), None),
]


def error_round():
    for call, kind in ERRORS:
        if kind is None:
            call()
        else:
            raising(call, kind)


# Nested calls beyond the parser's depth limit: the refusal must free the partial tree.
DEEP = "f(" * 100001 + "x" + ")" * 100001


def deep_round():
    raising(lambda: v.Velmora(DEEP), ValueError)


def measure(name, body, count, warm_up):
    """Runs the body in ten chunks after the warm-up; judges the growth over the last five, when
    allocator and collector have settled."""
    for _ in range(warm_up):
        body()
    chunk = max(1, count // 10)
    rss = []
    for _ in range(10):
        for _ in range(chunk):
            body()
        settle()
        rss.append(rss_kib())
    growth = rss[-1] - rss[4]
    ok = growth <= SLACK_KIB
    print("%-8s %7d rounds  RSS after chunks (KiB) %s  late growth %d KiB  %s"
          % (name, 10 * chunk, " ".join(str(k) for k in rss), growth, "ok" if ok else "GROWS"),
          flush=True)
    return ok


# Objects with large native parts dropped without gc.collect(): the peak resident memory above the
# baseline stays small only if the module brings about collections as its objects' native memory
# calls for (PyPy) or the object is freed at once (CPython). Each loop runs in a fresh interpreter,
# for a clean peak. PyPy sizes its nursery from the cache size the processor reports, and a large
# nursery means few collections of its own: the PyPy loops run at the machine's default and again
# at the largest nursery, so that the bound is checked the same on every machine.
# Three program shapes change when PyPy really frees memory: objects held by an instance whose
# class has __del__ (freed one collection later), several threads creating and dropping at once (a
# collecting thread may wait long for the interpreter lock before it frees), and objects made while
# the program has turned the collector off, in sections or in strict alternation with its switch
# (collected once it is on again).
PEAK_TEXT = "+".join(["x"] * 200)
PEAK_BOUND_KIB = 48 * 1024
THREADS_BOUND_KIB = {2: 128 * 1024, 8: 256 * 1024}
PEAK_KINDS = ("construct", "copy", "copy.copy", "copy.deepcopy", "change", "finalizer",
              "disabled section", "disabled alternation")
# Objects made in one round, where it is more than one.
ROUND_OBJECTS = {"disabled section": 25}
PEAK_STEPS = ((16, 20000), (1024, 4000), (8192, 2000))
# (threads, step, rounds per thread): each round constructs an object and copies it.
THREAD_LOOPS = ((2, 16, 10000), (8, 16, 3000), (2, 1024, 1500), (8, 1024, 500))
LARGE_NURSERY = "256MB"


class Holder:
    """Keeps its object alive through the collection that runs its finalizer."""

    def __init__(self, step):
        self.o = v.Velmora(PEAK_TEXT, step)

    def __del__(self):
        pass


def peak_round(kind, step, source):
    if kind == "construct":
        o = v.Velmora(PEAK_TEXT, step)
    elif kind == "copy":
        o = source.copy()
    elif kind == "copy.copy":
        o = copy.copy(source)
    elif kind == "copy.deepcopy":
        o = copy.deepcopy(source)
    elif kind == "finalizer":
        o = Holder(step).o
    elif kind == "construct and copy":
        o = v.Velmora(PEAK_TEXT, step).copy()
    elif kind.startswith("disabled"):
        gc.disable()
        made = [v.Velmora(PEAK_TEXT, step) for _ in range(ROUND_OBJECTS.get(kind, 1))]
        gc.enable()
        for o in made:
            o.get({"x": "1"})
        return
    else:
        o = v.Velmora("x", step)
        o.expression = PEAK_TEXT
    o.get({"x": "1"})


def peak_child(kind, step, count):
    """Runs count rounds of kind, or of construct-and-copy in each of N threads for "threadsN"."""
    source = v.Velmora(PEAK_TEXT, step)
    threads = int(kind[len("threads"):]) if kind.startswith("threads") else 0
    if threads:
        kind = "construct and copy"

    def loop():
        for _ in range(count // ROUND_OBJECTS.get(kind, 1)):
            peak_round(kind, step, source)

    peak_round(kind, step, source)
    base = rss_kib()
    if threads:
        import threading

        workers = [threading.Thread(target=loop) for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
    else:
        loop()
    print(rss_kib("VmHWM") - base)


def measure_peak(kind, step, count, nursery, bound=PEAK_BOUND_KIB):
    env = dict(os.environ)
    env.pop("PYPY_GC_NURSERY", None)
    if nursery is not None:
        env["PYPY_GC_NURSERY"] = nursery
    out = subprocess.run([sys.executable, __file__, "--peak", kind, str(step), str(count)],
                         stdout=subprocess.PIPE, universal_newlines=True, check=True,
                         env=env).stdout
    above = int(out.split()[-1])
    ok = above <= bound
    print("peak %-20s step %-4d %6d rounds  nursery %-7s  peak above baseline %7d KiB (bound %d)  %s"
          % (kind, step, count, nursery or "default", above, bound, "ok" if ok else "TOO HIGH"),
          flush=True)
    return ok


def main():
    if "--peak" in sys.argv:
        at = sys.argv.index("--peak")
        peak_child(sys.argv[at + 1], int(sys.argv[at + 2]), int(sys.argv[at + 3]))
        return
    scale = 1.0
    if "--scale" in sys.argv:
        scale = float(sys.argv[sys.argv.index("--scale") + 1])
    print("%s %s, slack %d KiB" % (platform.python_implementation(), platform.python_version(),
                                   SLACK_KIB))
    # PyPy's memory settles only after its JIT and collector have seen some 40,000 rounds.
    warm_up = 50000 if PYPY else 10000
    results = [
        measure("objects", object_cycle, int(100000 * scale), int(warm_up * scale)),
        measure("errors", error_round, int(3000 * scale), int(500 * scale)),
        measure("deep", deep_round, int(40 * scale), int(10 * scale)),
    ]
    nurseries = (None, LARGE_NURSERY) if PYPY else (None,)
    for nursery in nurseries:
        for kind in PEAK_KINDS:
            for step, count in PEAK_STEPS:
                results.append(measure_peak(kind, step, int(count * scale), nursery))
        for threads, step, count in THREAD_LOOPS:
            results.append(measure_peak("threads%d" % threads, step, int(count * scale), nursery,
                                        THREADS_BOUND_KIB[threads]))
    if not all(results):
        print("memory grows: a leak", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
