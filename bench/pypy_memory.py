"""Time per round and peak memory of loops that create and drop objects without gc.collect(),
under PyPy nursery sizes at both ends: the cost and the effect of the collections the module
brings about. Each loop runs in a fresh interpreter.

The thread loops print the time per round over all threads. The heap loops keep a large list of
small tuples and time the second half of their rounds, once the module's collections have settled
into their rhythm; their peak is above the kept heap. The switch loops change one object's precision
between 16 and 8192, one switch a round, after a short-lived thread used the module for the
"ended" one. The blocked loop is threads4 while a finalizer run by a collection sleeps 2 s with the
interpreter lock released: its time per round is that of the other threads meanwhile.

Usage: python bench/pypy_memory.py [--python EXE ...] [--nursery 1MB,256MB] [--loops a,b]
                                   [--repeat N] [--rounds N]

Several --python interpreters (an older build's venv, say) are measured side by side. Without
--python, the running interpreter is measured.
"""
import argparse
import gc
import os
import platform
import resource
import subprocess
import sys
import time

TEXT = "+".join(["x"] * 200)
# 100 terms with a number each: about 240 KB native per copy at step 1024
NUMBERS_TEXT = "+".join("x*%d.5" % i for i in range(100))
VALUES = {"x": "1"}
LIVE_OBJECTS = 100000
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024

# name -> (rounds, description)
LOOPS = {
    "construct16": (20000, "Velmora(text, 16) + get"),
    "construct8192": (1000, "Velmora(text, 8192) + get"),
    "copy16": (20000, "copy() of a step-16 object"),
    "live16": (20000, "Velmora(text, 16) + get, 100,000 objects kept"),
    "finalizer16": (20000, "Velmora(text, 16) held by an instance with __del__"),
    "finalizer1024": (4000, "Velmora(text, 1024) held by an instance with __del__"),
    # rounds per thread; x4 runs four times the rounds, to see whether the peak grows with them
    "threads2": (6000, "2 threads: Velmora(text, 16).copy()"),
    "threads2x4": (24000, "2 threads: Velmora(text, 16).copy()"),
    "threads8": (1500, "8 threads: Velmora(text, 16).copy()"),
    "threads8x4": (6000, "8 threads: Velmora(text, 16).copy()"),
    "threads4s1024": (400, "4 threads: Velmora(text, 1024).copy()"),
    "threads4s1024x4": (1600, "4 threads: Velmora(text, 1024).copy()"),
    "copy1024": (20000, "copy() of a step-1024 object, 100 numbers"),
    "heap1m-copy1024": (20000, "copy1024, 1 million tuples kept"),
    "heap10m-copy1024": (60000, "copy1024, 10 million tuples kept"),
    "numbers16": (20000, "Velmora(100 numbers, 16) + get"),
    "heap1m-numbers16": (40000, "numbers16, 1 million tuples kept"),
    "switch": (1200, "one object's precision switched 16 <-> 8192"),
    "switch-ended": (1200, "switch, after a thread used the module and ended"),
    "threads4": (4000, "4 threads: Velmora(text, 16) + get"),
    "blocked": (4000, "threads4 while a finalizer sleeps 2 s"),
}
# Tuples kept by the heap loops
KEPT_TUPLES = {"heap1m": 1000000, "heap10m": 10000000}


def rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE_KIB


def peak_rss_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def child(loop, rounds):
    """Runs one loop; prints microseconds per round, the peak above the baseline and the memory
    the kept objects took (KiB)."""
    import _velmora

    step = 8192 if loop == "construct8192" else 1024 if "1024" in loop else 16
    text = NUMBERS_TEXT if "copy1024" in loop or "numbers" in loop else TEXT

    class Holder:
        def __init__(self):
            self.o = _velmora.Velmora(text, step)

        def __del__(self):
            pass
    source = _velmora.Velmora(text, step)
    kept = []
    before_kept = rss_kib()
    if loop == "live16":
        kept = [_velmora.Velmora("x*y+%d" % i, 16) for i in range(LIVE_OBJECTS)]
    elif loop.startswith("heap"):
        kept = [(i, str(i)) for i in range(KEPT_TUPLES[loop.split("-")[0]])]
        # old before the baseline: the peak is above the kept heap
        gc.collect()
        gc.collect()
    kept_kib = rss_kib() - before_kept

    if loop.startswith("switch"):
        if loop == "switch-ended":
            import threading
            worker = threading.Thread(target=lambda: _velmora.Velmora(text, 16).copy())
            worker.start()
            worker.join()

        def one_round():
            source.precision = 8192 if source.precision == 16 else 16
    else:
        def one_round():
            if loop == "copy16":
                o = source.copy()
            elif "copy1024" in loop:
                source.copy()
                return
            elif loop.startswith("finalizer"):
                o = Holder().o
            # threads4 and blocked construct and get, the other thread loops copy as well
            elif loop.startswith("threads") and loop != "threads4":
                o = _velmora.Velmora(text, step).copy()
            else:
                o = _velmora.Velmora(text, step)
            o.get(VALUES)

    threads = int(loop[len("threads")]) if loop.startswith("threads") else 4 if loop == "blocked" else 1
    for _ in range(min(rounds // 10, 200)):
        one_round()
    base = rss_kib()
    if threads == 1:
        # the heap loops time their second half
        timed_from = rounds // 2 if loop.startswith("heap") else 0
        for _ in range(timed_from):
            one_round()
        start = time.perf_counter()
        for _ in range(rounds - timed_from):
            one_round()
        elapsed = time.perf_counter() - start
        rounds -= timed_from
    elif loop == "blocked":
        elapsed, rounds = blocked_threads(one_round, threads)
    else:
        import threading

        def run():
            for _ in range(rounds):
                one_round()

        start = time.perf_counter()
        workers = [threading.Thread(target=run) for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        elapsed = time.perf_counter() - start
        rounds *= threads
    print("%.3f %d %d" % (elapsed / rounds * 1e6, peak_rss_kib() - base, kept_kib))


def blocked_threads(one_round, threads):
    """Runs one_round in threads while a finalizer, run by the first collection after it is made
    garbage, sleeps 2 s; returns the seconds it slept and the rounds all threads did meanwhile."""
    import threading

    counts = [0] * threads
    slept = []
    stop = threading.Event()

    class Blocking:
        def __init__(self):
            self.me = self

        def __del__(self):
            begin = (time.perf_counter(), sum(counts))
            time.sleep(2)
            slept.append((begin, (time.perf_counter(), sum(counts))))

    def run(index):
        while not stop.is_set():
            one_round()
            counts[index] += 1

    workers = [threading.Thread(target=run, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    time.sleep(0.5)
    Blocking()
    while not slept:
        if platform.python_implementation() != "PyPy":
            gc.collect()  # the module never collects there
        time.sleep(0.05)
    stop.set()
    for worker in workers:
        worker.join()
    (t0, n0), (t1, n1) = slept[0]
    return t1 - t0, max(n1 - n0, 1)


def measure(python, loop, nursery, repeat, rounds=None):
    rounds = rounds or LOOPS[loop][0]
    env = dict(os.environ)
    env.pop("PYPY_GC_NURSERY", None)
    if nursery != "default":
        env["PYPY_GC_NURSERY"] = nursery
    times, peaks, kept = [], [], 0
    for _ in range(repeat):
        out = subprocess.run([python, os.path.abspath(__file__), "--child", loop, str(rounds)],
                             stdout=subprocess.PIPE, universal_newlines=True, check=True,
                             env=env).stdout.split()
        times.append(float(out[0]))
        peaks.append(int(out[1]))
        kept = max(kept, int(out[2]))
    times.sort()
    return times[len(times) // 2], max(peaks), kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", action="append")
    parser.add_argument("--nursery", default="1MB,default,256MB")
    parser.add_argument("--loops", default=",".join(LOOPS))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, help="instead of each loop's own number")
    parser.add_argument("--child", nargs=2)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], int(args.child[1]))
        return
    pythons = args.python or [sys.executable]
    print("%-14s %-8s %-34s %10s %10s %10s"
          % ("loop", "nursery", "interpreter", "us/round", "peak MiB", "kept MiB"))
    for loop in args.loops.split(","):
        for nursery in args.nursery.split(","):
            for python in pythons:
                per_round, peak, kept = measure(python, loop, nursery, args.repeat, args.rounds)
                print("%-14s %-8s %-34s %10.1f %10.1f %10.1f"
                      % (loop, nursery, python[-34:], per_round, peak / 1024.0, kept / 1024.0),
                      flush=True)


if __name__ == "__main__":
    main()
