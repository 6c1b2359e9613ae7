"""Time per round and peak memory of loops that create and drop objects without gc.collect(),
under PyPy nursery sizes at both ends: the cost and the effect of the collections the module
brings about. Each loop runs in a fresh interpreter.

The thread loops print the time per round over all threads.

Usage: python bench/pypy_memory.py [--python EXE ...] [--nursery 1MB,256MB] [--loops a,b]
                                   [--repeat N]

Several --python interpreters (an older build's venv, say) are measured side by side. Without
--python, the running interpreter is measured.
"""
import argparse
import os
import resource
import subprocess
import sys
import time

TEXT = "+".join(["x"] * 200)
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
}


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

    class Holder:
        def __init__(self):
            self.o = _velmora.Velmora(TEXT, step)

        def __del__(self):
            pass
    source = _velmora.Velmora(TEXT, step)
    kept = []
    before_kept = rss_kib()
    if loop == "live16":
        kept = [_velmora.Velmora("x*y+%d" % i, 16) for i in range(LIVE_OBJECTS)]
    kept_kib = rss_kib() - before_kept

    def one_round():
        if loop == "copy16":
            o = source.copy()
        elif loop.startswith("finalizer"):
            o = Holder().o
        elif loop.startswith("threads"):
            o = _velmora.Velmora(TEXT, step).copy()
        else:
            o = _velmora.Velmora(TEXT, step)
        o.get(VALUES)

    threads = int(loop[len("threads")]) if loop.startswith("threads") else 1
    for _ in range(min(rounds // 10, 200)):
        one_round()
    base = rss_kib()
    start = time.perf_counter()
    if threads == 1:
        for _ in range(rounds):
            one_round()
    else:
        import threading

        def run():
            for _ in range(rounds):
                one_round()

        workers = [threading.Thread(target=run) for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        rounds *= threads
    elapsed = time.perf_counter() - start
    print("%.3f %d %d" % (elapsed / rounds * 1e6, peak_rss_kib() - base, kept_kib))


def measure(python, loop, nursery, repeat):
    rounds = LOOPS[loop][0]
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
                per_round, peak, kept = measure(python, loop, nursery, args.repeat)
                print("%-14s %-8s %-34s %10.1f %10.1f %10.1f"
                      % (loop, nursery, python[-34:], per_round, peak / 1024.0, kept / 1024.0),
                      flush=True)


if __name__ == "__main__":
    main()
