"""What the real and the complex derivative tests share: steps, the symbolic oracle, messages."""
import re
import subprocess
import sys
import textwrap
from functools import lru_cache

import mpmath
import sympy

FUNCTION_STEPS = [16, 24, 64, 256, 1024]
# Only arithmetic, sqrt and pi at these steps: the other functions are very slow there.
ARITHMETIC_STEPS = [2048, 3072, 4096, 6144, 8192]

SLOW_AT_LARGE_STEPS = re.compile(r"(sin|cos|tan|log|exp|\^)")


def with_steps(cases):
    """Each case at a small and a medium step, and at the largest when it stays cheap there."""
    return [case + (step,) for case in cases
            for step in ([16, 1024] if SLOW_AT_LARGE_STEPS.search(case[0]) else [16, 1024, 8192])]


SYMBOLS = {name: sympy.Symbol(name, real=True) for name in ("x", "y", "z")}

NOT_FOUND_D = "The required function is not found during the calculation of the derivative, id: %s"
NOT_FOUND_F = "The required function is not found during the calculation of the expression, id: %s"
NO_VALUE = "The required value is not found during the calculation of the expression, variable name: '%s'"
LEFT_PATH = "Division by zero during the computation the left path of the derivative"
RIGHT_PATH = "Division by zero during the computation of right path of the derivative"
DIV_OP = "Division by zero during the '/' operation"
ASIN_MSG = "Division by zero during the computation of the arcsin derivative"
ACOS_MSG = "Division by zero during the computation of the arccos derivative"
LOG_MSG = "Division by zero during the computation of the natural logarithm derivative"
SQRT_MSG = "Division by zero during the computation of the sqrt derivative"
ABS_MSG = "Not implemented: abs() derivative"
UNREADABLE = "Unable to parse string as a valid floating point number."


def with_steps(cases):
    """Each case at a small and a medium step, and at the largest when it stays cheap there."""
    return [case + (step,) for case in cases
            for step in ([16, 1024] if SLOW_AT_LARGE_STEPS.search(case[0]) else [16, 1024, 8192])]


@lru_cache(maxsize=None)
def symbolic(sympy_text, variable):
    expr = sympy.sympify(sympy_text, locals=SYMBOLS)
    names = sorted(SYMBOLS)
    return sympy.lambdify([SYMBOLS[n] for n in names], sympy.diff(expr, SYMBOLS[variable]), "mpmath")


def to_mpf(text):
    # Converted piecewise: long digit strings exceed the int() digit limit of newer CPythons.
    text = text.lower()
    if text.lstrip("+-") in ("nan", "inf"):
        return mpmath.mpf(text)
    mantissa, _, exponent = text.partition("e")
    negative = mantissa.startswith("-")
    whole, _, fraction = mantissa.lstrip("+-").partition(".")
    digits = whole + fraction
    number = 0
    for start in range(0, len(digits), 1000):
        chunk = digits[start:start + 1000]
        number = number * 10 ** len(chunk) + int(chunk)
    value = mpmath.mpf(number) * mpmath.mpf(10) ** (int(exponent or 0) - len(fraction))
    return -value if negative else value


def run_child(code):
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-2000:]
    return proc.stdout.decode().split()
