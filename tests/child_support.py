"""Runs a piece of test code in a fresh interpreter, so that a crash (stack overflow, abort,
invalid memory access) fails one test instead of ending the whole run."""
import json
import os
import subprocess
import sys
import textwrap

# Guards against a hung child only; generous on purpose.
CHILD_TIMEOUT = 900

_PRELUDE = r'''
import json, sys, threading
from _velmora import Velmora, FmtFlags, mp_real_24

def error_of(call):
    try:
        call()
    except Exception as exc:
        return [type(exc).__name__, str(exc)]
    return None

def rss_peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])

def _run(work, in_thread, stack_size):
    box = {}
    def target():
        try:
            box["result"] = work()
        except Exception as exc:
            box["result"] = {"error": [type(exc).__name__, str(exc)]}
    if in_thread:
        if stack_size:
            threading.stack_size(stack_size)
        thread = threading.Thread(target=target)
        thread.start()
        thread.join()
    else:
        target()
    sys.stdout.write("\n" + json.dumps(box["result"]) + "\n")
'''


def run_child(body, in_thread=False, stack_size=0, env=None, before_import=""):
    """Runs `body`, which defines work(), in a fresh interpreter, on its main thread or on a new
    thread (with the given stack size when not 0), with `env` added to the environment; returns
    work()'s result, sent as JSON. `before_import` runs before the module is imported."""
    code = (textwrap.dedent(before_import) + _PRELUDE + textwrap.dedent(body) +
            "\n_run(work, %r, %r)\n" % (in_thread or bool(stack_size), stack_size))
    proc = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True,
                          timeout=CHILD_TIMEOUT, env=dict(os.environ, **(env or {})))
    assert proc.returncode == 0, "child died with %s: %s" % (proc.returncode, proc.stderr[-2000:])
    return json.loads(proc.stdout.strip().splitlines()[-1])
