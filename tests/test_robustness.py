"""Deep and long inputs, and small thread stacks. Each case runs in a child interpreter, so a
crash (stack overflow, abort) fails that test instead of ending the whole run."""
import sys

import pytest
from mpmath import mp, mpf

from child_support import run_child

LEVELS = 10000
BOUND = 100000
TOO_DEEP = "The expression is nested too deeply: more than 100000 levels"

# ---------------------------------------------------------------- 10,000 levels

# name -> (source of the expression text, values, expected value)
DEEP = {
    "additions": ('"+".join(["1"] * %d)' % LEVELS, {}, str(LEVELS)),
    "nested abs": ('"abs(" * %d + "x" + ")" * %d' % (LEVELS, LEVELS), {"x": "-0.5"}, "0.5"),
    "bracketed sums": ('"(1+" * %d + "1" + ")" * %d' % (LEVELS, LEVELS), {}, str(LEVELS + 1)),
    "sign run": ('"-" * %d + "x"' % LEVELS, {"x": "0.5"}, "0.5"),
    "power chain": ('"2" + "^1" * %d' % LEVELS, {}, "2"),
    "mixed operators": ('"1" + "-x*1" * %d' % LEVELS, {"x": "1"}, str(1 - LEVELS)),
    "signed terms": ('"x" + "+-1" * %d' % LEVELS, {"x": "1"}, str(1 - LEVELS)),
    "signed powers": ('"x" + "^-1" * %d' % LEVELS, {"x": "1"}, "1"),
    "signed factors": ('"x" + "*-1" * %d' % LEVELS, {"x": "0.5"}, "0.5"),
}
# 10,000 multiplications at 8192 digits are Boost's own cost (about 20 s)
MULTIPLYING = {"mixed operators", "signed factors"}

_DEEP_WORK = '''
def work():
    text = %(source)s
    values = %(values)r
    v = Velmora(text, %(step)d)
    first = v.get(values)
    from_float = v.get_from_float(dict((k, float(x)) for k, x in values.items()))
    names = sorted(v.variables())
    c = v.copy()
    del v
    copied = c.get(values)
    c2 = c.copy()
    c.expression = "2+2"
    return {"get": first, "get_from_float": from_float, "variables": names,
            "copy": copied, "copy_of_copy": c2.get(values), "replaced": c.get()}
'''


def _deep_params():
    for name in DEEP:
        for step in (16, 1024, 8192):
            if name in MULTIPLYING and step == 8192:
                continue
            yield name, step


@pytest.mark.parametrize("in_thread", [False, True], ids=["main", "thread"])
@pytest.mark.parametrize("name, step", list(_deep_params()))
def test_ten_thousand_levels(name, step, in_thread):
    source, values, expected = DEEP[name]
    result = run_child(_DEEP_WORK % {"source": source, "values": values, "step": step}, in_thread)
    assert result == {"get": expected, "get_from_float": expected,
                      "variables": sorted(values), "copy": expected,
                      "copy_of_copy": expected, "replaced": "4"}


_NESTED_CALLS_WORK = '''
def work():
    v = Velmora("%(fn)s(" * %(levels)d + "x" + ")" * %(levels)d, %(step)d)
    c = v.copy()
    return [v.get({"x": "0.5"}), c.get({"x": "0.5"}), sorted(c.variables())]
'''


@pytest.mark.parametrize("in_thread", [False, True], ids=["main", "thread"])
@pytest.mark.parametrize("fn, step", [("sin", 16), ("sqrt", 1024)])
def test_ten_thousand_nested_calls(fn, step, in_thread):
    got, copied, names = run_child(
        _NESTED_CALLS_WORK % {"fn": fn, "levels": LEVELS, "step": step}, in_thread)
    assert got == copied
    assert names == ["x"]
    with mp.workdps(step + 30):
        expected = mpf("0.5")
        for _ in range(LEVELS):
            expected = mp.sin(expected) if fn == "sin" else mp.sqrt(expected)
        # rounding errors of 10,000 calls add up over a few digits
        assert abs(mpf(got) - expected) <= abs(expected) * mpf(10) ** (4 - step)


# ---------------------------------------------------------------- the depth bound

_BOUND_WORK = '''
def work():
    out = []
    for text in (%(texts)s):
        try:
            Velmora(text, %(step)d)
            out.append("parsed")
        except ValueError as exc:
            out.append(str(exc))
    # the process and the module are still sound afterwards
    out.append(Velmora("1+2*3", %(step)d).get())
    return out
'''

BEYOND = [
    '"+".join(["1"] * %d)' % (BOUND + 1),
    '"+".join(["1"] * %d)' % (2 * BOUND),
    '"abs(" * %d + "1" + ")" * %d' % (BOUND, BOUND),
    '"abs(" * %d + "1" + ")" * %d' % (2 * BOUND, 2 * BOUND),
    '"(1+" * %d + "1" + ")" * %d' % (BOUND, BOUND),
    '"f(1," * %d + "1" + ")" * %d' % (BOUND, BOUND),
]


@pytest.mark.parametrize("in_thread", [False, True], ids=["main", "thread"])
@pytest.mark.parametrize("step", [16, 8192])
def test_beyond_the_depth_bound(step, in_thread):
    result = run_child(_BOUND_WORK % {"texts": ", ".join(BEYOND), "step": step}, in_thread)
    assert result == [TOO_DEEP] * len(BEYOND) + ["7"]


def test_depth_bound_edge():
    # abs applied k times to a number is k + 1 levels deep
    body = '''
    def work():
        n = %d
        inside = Velmora("abs(" * (n - 1) + "1" + ")" * (n - 1)).get()
        try:
            Velmora("abs(" * n + "1" + ")" * n)
            beyond = "parsed"
        except ValueError as exc:
            beyond = str(exc)
        return [inside, beyond]
    ''' % BOUND
    assert run_child(body) == ["1", TOO_DEEP]


def test_too_deep_expression_leaves_the_object_unchanged():
    body = '''
    def work():
        v = Velmora("x*2", 8192)
        try:
            v.expression = "abs(" * %d + "x" + ")" * %d
            outcome = "set"
        except ValueError as exc:
            outcome = str(exc)
        return [outcome, v.expression, v.precision, v.get({"x": "21"})]
    ''' % (2 * BOUND, 2 * BOUND)
    assert run_child(body, in_thread=True) == [TOO_DEEP, "x*2", 8192, "42"]


def test_deeply_bracketed_number():
    # surrounding brackets are stripped, they add no levels
    body = '''
    def work():
        n = %d
        return Velmora("(" * n + "1.5" + ")" * n, 8192).get()
    ''' % (2 * BOUND)
    assert run_child(body) == "1.5"


# ---------------------------------------------------------------- long texts

MILLION = 10 ** 6

_LONG_WORK = '''
def first_char(name, char):
    return ("Variable name '%%s' starts with the forbidden character '%%s', a variable name "
            "cannot begin with a number or a point" %% (name, char))

def work():
    n = %(n)d
    step = %(step)d
    ones = "1" * n
    name = "x" * n
    out = {}
    out["literal"] = Velmora(ones, step).get({}, 20, FmtFlags.scientific)
    out["literal with exponent"] = Velmora(ones + "e-999999", step).get({}, 20)
    out["fraction literal"] = Velmora("." + "5" * n, step).get({}, 10)
    out["literal in a sum"] = Velmora(ones + "-" + ones, step).get()
    v = Velmora(name + "*2+1", step)
    out["name"] = [len(v.variables()), v.variables() == {name}, v.get({name: "2"})]
    out["name copy"] = v.copy().get({name: "3"})
    out["bad name"] = error_of(lambda: Velmora(ones + "x", step)) == [
        "ValueError", first_char(ones + "x", "1")]
    out["forbidden"] = error_of(lambda: Velmora(name + "$", step)) == [
        "ValueError", "Variable name '%%s' contains forbidden characters: $" %% (name + "$")]
    out["value text"] = Velmora("x", step).get({"x": ones}, 20, FmtFlags.scientific)
    out["value text fraction"] = Velmora("x", step).get({"x": "0." + "3" * n}, 10)
    out["value text exponent"] = Velmora("x", step).get({"x": ones + "e-999999"}, 20)
    bad = ones + ",5"
    out["bad value text"] = error_of(lambda: Velmora("x", step).get({"x": bad})) == [
        "RuntimeError", 'Unable to parse the string "%%s" as a floating point value.' %% bad]
    return out
'''


@pytest.mark.parametrize("step", [16, 8192])
def test_million_character_texts(step):
    result = run_child(_LONG_WORK % {"n": MILLION, "step": step})
    assert result == {
        "literal": "1.11111111111111111111e+999999",
        "literal with exponent": "1.1111111111111111111",
        "fraction literal": "0.5555555556",
        "literal in a sum": "0",
        "name": [1, True, "5"],
        "name copy": "7",
        "bad name": True,
        "forbidden": True,
        "value text": "1.11111111111111111111e+999999",
        "value text fraction": "0.3333333333",
        "value text exponent": "1.1111111111111111111",
        "bad value text": True,
    }


# ---------------------------------------------------------------- small thread stacks

# The least that threading.stack_size accepts.
SMALLEST_STACK = 32 * 1024

REAL_FUNCTIONS = ["sin", "asin", "cos", "acos", "tan", "atan", "log", "sqrt", "exp", "sign", "abs"]
COMPLEX_FUNCTIONS = ["sin", "asin", "cos", "acos", "tan", "atan", "log", "sqrt", "exp"]
STACK_CASES = ([fn + "(x)" for fn in REAL_FUNCTIONS] + ["x^2.5*x/(x-1)", "x|0&x=x"] +
               [fn + "(x+i)" for fn in COMPLEX_FUNCTIONS] + ["(x+i)^(x-i)*x/(x-i)"])

_STACK_WORK = '''
def work():
    out = []
    for expression in %(cases)r:
        v = Velmora(expression, %(step)d)
        out.append([v.get({"x": "0.3"}), v.get_from_float({"x": 0.3}),
                    v.get_derivative("x", {"x": "0.3"})])
    return out
'''


_STACK_BODY = _STACK_WORK % {"cases": STACK_CASES, "step": 1024}


@pytest.fixture(scope="module")
def main_thread_results():
    return run_child(_STACK_BODY)


@pytest.mark.parametrize("stack_size", [SMALLEST_STACK, 128 * 1024, 512 * 1024])
def test_every_function_on_small_thread_stacks(stack_size, main_thread_results):
    # Boost's functions keep many full-size numbers on the stack; at 1024 digits they need more
    # than the smaller stacks have, and stay cheap enough to try them all.
    assert run_child(_STACK_BODY, stack_size=stack_size) == main_thread_results


def test_highest_step_on_the_smallest_thread_stack():
    body = '''
    def work():
        return [
            Velmora("exp(x+i)", 8192).get({"x": "0.3"}),
            Velmora("sqrt(x+i)", 8192).get_derivative("x", {"x": "0.3"}),
            Velmora("sin(x)", 8192).get_derivative("x", {"x": "0.3"}),
            Velmora("sqrt(x)*pi/(x+1)", 8192).get({"x": "2"}),
            Velmora("x", 8192).precision,
            error_of(lambda: Velmora("1/x+i", 8192).get({"x": "0"})),
            error_of(lambda: Velmora("log(x)", 8192).get_derivative("x", {"x": "0"})),
        ]
    '''
    result = run_child(body, stack_size=SMALLEST_STACK)
    exp_value, sqrt_derivative, sin_derivative, arithmetic, step = result[:5]
    assert step == 8192
    assert result[5:] == [
        ["ValueError", "Division by zero during the '/' operation"],
        ["ValueError", "Division by zero during the computation of the natural logarithm derivative"]]
    # 8192-digit texts exceed CPython's default limit for int <-> str conversion
    limit = getattr(sys, "get_int_max_str_digits", lambda: None)()
    if limit is not None:
        sys.set_int_max_str_digits(0)
    try:
        check_highest_step_results(exp_value, sqrt_derivative, sin_derivative, arithmetic)
    finally:
        if limit is not None:
            sys.set_int_max_str_digits(limit)


def check_highest_step_results(exp_value, sqrt_derivative, sin_derivative, arithmetic):
    with mp.workdps(8192 + 20):
        x = mpf("0.3")
        expected_exp = mp.exp(mp.mpc(x, 1))
        expected_sqrt = 1 / (2 * mp.sqrt(mp.mpc(x, 1)))
        real, imag = exp_value[:-1].split("+i*(")
        got_sqrt = [mpf(part) for part in sqrt_derivative.strip("()").split(",")]
        close = lambda got, want: abs(got - want) <= mpf(10) ** (5 - 8192) * max(1, abs(want))
        assert close(mpf(real), expected_exp.real) and close(mpf(imag), expected_exp.imag)
        assert close(got_sqrt[0], expected_sqrt.real) and close(got_sqrt[1], expected_sqrt.imag)
        assert close(mpf(sin_derivative), mp.cos(x))
        assert close(mpf(arithmetic), mp.sqrt(2) * mp.pi / 3)
