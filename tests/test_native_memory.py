"""Collections the module brings about under PyPy, whose collector cannot see the native memory of
the module's objects: finalizers they run may call the module again, from the same thread or
another, and a program that turned the collector off keeps it off. Each case runs in a child
interpreter with PyPy's largest nursery, so that only the module's own collections run; the peak
memory of such loops is bounded by tests/reliability/leak_check.py."""
import platform

import pytest

from child_support import run_child

PYPY = platform.python_implementation() == "PyPy"
LARGE_NURSERY = {"PYPY_GC_NURSERY": "256MB"}

# Objects in reference cycles are freed only by a collection; their finalizers use the module
# (construction, copy, a change and a request) while other threads use it too, one of them on a
# stack so small that its requests run on a stack of their own. (Starting a thread in a finalizer
# can deadlock in the interpreter's own threading module, so the finalizers do not.)
_FINALIZERS_WORK = '''
import threading

TEXT = "+".join(["x"] * 200)
results = []
failures = []

class Finalizing:
    def __init__(self):
        self.me = self

    def __del__(self):
        try:
            v = Velmora("x*2+y", 1024)
            c = v.copy()
            c.precision = 16
            results.append(c.get({"x": "3", "y": "1"}))
        except Exception as exc:
            failures.append(repr(exc))

def churn(step, rounds):
    for _ in range(rounds):
        Finalizing()
        o = Velmora(TEXT, step)
        o.copy().expression = TEXT + "+1"
        if o.get({"x": "1"}) != "200":
            failures.append("wrong value at step %d" % step)

def work():
    threads = [threading.Thread(target=churn, args=(1024, 300))]
    threading.stack_size(32 * 1024)
    threads.append(threading.Thread(target=churn, args=(8192, 40)))
    threading.stack_size(0)
    for thread in threads:
        thread.start()
    churn(16, 3000)
    for thread in threads:
        thread.join()
    return {"finalizers ran": len(results) > 0, "results": sorted(set(results)),
            "failures": failures}
'''


def test_finalizers_run_by_the_module_collections_may_call_it_again():
    result = run_child(_FINALIZERS_WORK, env=LARGE_NURSERY)
    assert result == {"finalizers ran": True, "results": ["7"], "failures": []}


# A cycle whose finalizer counts in `collected`: it runs only if a collection does.
_CYCLE = '''
TEXT = "+".join(["x"] * 200)
collected = []

class Cycle:
    def __init__(self):
        self.me = self

    def __del__(self):
        collected.append(1)
'''

_DISABLED_WORK = _CYCLE + '''
import gc

def churn():
    # several times the smallest budget of native memory
    for _ in range(1500):
        Velmora(TEXT, 16).get({"x": "1"})

def work():
    gc.disable()
    Cycle()
    churn()
    while_disabled = len(collected)
    enabled_again = gc.isenabled()
    gc.enable()
    churn()
    return [while_disabled, enabled_again, len(collected)]
'''


def test_a_disabled_collector_stays_disabled():
    while_disabled, enabled_again, after_enabling = run_child(_DISABLED_WORK, env=LARGE_NURSERY)
    assert [while_disabled, enabled_again] == [0, False]
    if PYPY:
        # the module's own collections resume
        assert after_enabling == 1


# A program, or a test suite's mock, that replaces the collector's functions after the import: the
# module keeps collecting with the interpreter's own, and never calls the replacement.
_REPLACED_WORK = _CYCLE + '''
from unittest import mock

calls = []

def replacement(*args):
    calls.append(1)
    if KIND == "raising":
        raise RuntimeError("replaced")
    if KIND == "allocating":
        Velmora(TEXT, 16).copy()
    return 0

def work():
    failures = []
    with mock.patch("gc.collect", replacement), mock.patch("gc.isenabled", replacement):
        Cycle()
        # several times the smallest budget of native memory, by construction and by copy
        for _ in range(1500):
            try:
                Velmora(TEXT, 16).copy().get({"x": "1"})
            except Exception as exc:
                failures.append(repr(exc))
                break
    return [len(calls), failures, len(collected)]
'''


@pytest.mark.parametrize("kind", ["no-op", "raising", "allocating"])
def test_replaced_collector_functions_are_never_called(kind):
    calls, failures, collected = run_child("KIND = %r\n" % kind + _REPLACED_WORK, env=LARGE_NURSERY)
    assert [calls, failures] == [0, []]
    if PYPY:
        # the module's own collections ran with the interpreter's gc.collect
        assert collected == 1


# Collections counted by PyPy's hook for major collections: the module's own are full ones.
_MAJORS = '''
import gc

majors = [0]

def count_major(stats):
    majors[0] += 1

if hasattr(gc, "hooks"):
    gc.hooks.on_gc_collect = count_major
'''

# Objects made while the collector is off, used after it is on again: in sections of 25, and in
# strict alternation with the collector's switch. The module collects them at the first check that
# finds the collector on, a request included.
_DISABLED_SECTIONS_WORK = _MAJORS + _CYCLE + '''
def work():
    batch = 25 if SHAPE == "sections" else 1
    for _ in range(4000 // batch):
        gc.disable()
        objs = [Velmora(TEXT, 1024) for _ in range(batch)]
        gc.enable()
        if not collected:
            Cycle()
        for o in objs:
            o.get({"x": "1"})
        del objs
    return [majors[0], len(collected) > 0, rss_peak_kib()]
'''


@pytest.mark.parametrize("shape", ["sections", "alternation"])
def test_objects_made_while_the_collector_is_off_are_collected_once_it_is_on(shape):
    majors, collected, _ = run_child("SHAPE = %r\n" % shape + _DISABLED_SECTIONS_WORK,
                                     env=LARGE_NURSERY)
    if PYPY:
        # 4,000 step-1024 objects take about 40 windows of the smallest budget
        assert collected and majors >= 10


# A live object changed back and forth frees its old tree at once: that is no garbage to collect.
_SWITCHES_WORK = _MAJORS + '''
TEXT = "+".join(["x"] * 200)

def work():
    o = Velmora(TEXT, 16)
    for _ in range(600):
        o.precision = 8192
        o.precision = 16
    for _ in range(100):
        o.expression = TEXT + "+1"
        o.expression = "x"
    return [majors[0], o.get({"x": "1"})]
'''


def test_changes_of_a_live_object_bring_about_no_collections():
    majors, value = run_child(_SWITCHES_WORK, env=LARGE_NURSERY)
    assert value == "1"
    assert majors <= 2


# A program that replaced a collector function before the import: the module calls the
# replacement in its collections. One that uses the module starts no collection of its own; one
# that fails is reported as an error in a finalizer is, once a window, and the call that collected
# goes on. A `gc.isenabled` that fails counts as the collector being on.
_REPLACED_BEFORE_IMPORT = '''
import gc
import sys

NUMBERS = "+".join("x*%d.5" % i for i in range(100))
original = getattr(gc, NAME, None)
reports = []
stops = []

def make():
    import _velmora
    return _velmora.Velmora(NUMBERS, 1024)

def replacement(*args):
    if KIND in ("KeyboardInterrupt", "SystemExit") and not stops:
        stops.append(KIND)
        raise {"KeyboardInterrupt": KeyboardInterrupt, "SystemExit": SystemExit}[KIND]()
    if KIND == "raising":
        raise RuntimeError("replaced")
    if KIND == "MemoryError":
        raise MemoryError()
    if KIND == "using":
        # kept until the replacement returns
        made = [make() for _ in range(100 if NAME == "_get_stats" else 1)]
    return original(*args)

if original is not None:
    setattr(gc, NAME, None if KIND == "None" else replacement)
sys.unraisablehook = lambda report: reports.append(type(report.exc_value).__name__)
'''

_CONSTRUCTIONS_WORK = '''
def work():
    if original is not None:
        setattr(gc, NAME, original)
    make()
    base = rss_peak_kib()
    failures = []
    # about 72 MB of native memory at step 1024: several windows of the smallest budget
    for _ in range(300):
        try:
            make().get({"x": "1"})
        except Exception as exc:
            failures.append(repr(exc))
    return [failures, sorted(set(reports)), len(reports), rss_peak_kib() - base]
'''


@pytest.mark.parametrize("name, kind, error", [
    ("isenabled", "using", None),
    ("isenabled", "None", "TypeError"),
    ("isenabled", "raising", "RuntimeError"),
    ("isenabled", "MemoryError", "MemoryError"),
    ("_get_stats", "using", None),
    ("_get_stats", "raising", "RuntimeError"),
    ("collect", "using", None),
    ("collect", "raising", "RuntimeError"),
])
def test_collector_functions_replaced_before_the_import_fail_no_call(name, kind, error):
    failures, errors, reports, peak_kib = run_child(
        _CONSTRUCTIONS_WORK, env=LARGE_NURSERY,
        before_import="NAME = %r\nKIND = %r\n" % (name, kind) + _REPLACED_BEFORE_IMPORT)
    assert failures == []
    if not PYPY or error is None:
        assert [errors, reports] == [[], 0]
        # the module's collections ran (CPython frees each object at once)
        assert peak_kib < 64 * 1024
    else:
        assert errors == [error]
        # once a window, not once a call
        assert 1 <= reports <= 6
        if name != "collect":
            assert peak_kib < 64 * 1024


# KeyboardInterrupt or SystemExit from a collector function ends the module's collection and is
# raised by the call that collected, before it made anything; the next windows collect again.
_STOPPING_WORK = _CYCLE + """
def work():
    if original is not None:
        setattr(gc, NAME, original)
    make()
    base = rss_peak_kib()
    raised = []
    for i in range(300):
        if i == 100:
            Cycle()
        try:
            made = make()
        except BaseException as exc:
            raised.append(type(exc).__name__)
            continue
        made.get({"x": "1"})
    return [raised, reports, len(collected), rss_peak_kib() - base]
"""


@pytest.mark.parametrize("name, stop", [
    ("isenabled", "KeyboardInterrupt"),
    ("collect", "SystemExit"),
    ("_get_stats", "KeyboardInterrupt"),
])
def test_a_collector_function_that_stops_the_program_stops_one_call(name, stop):
    raised, reports, collected, peak_kib = run_child(
        _STOPPING_WORK, env=LARGE_NURSERY,
        before_import="NAME = %r\nKIND = %r\n" % (name, stop) + _REPLACED_BEFORE_IMPORT)
    assert reports == []
    if PYPY:
        assert [raised, collected] == [[stop], 1]
    else:
        assert raised == []
    assert peak_kib < 64 * 1024
