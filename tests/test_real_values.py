"""Real expressions through Python: parsing, evaluation, value texts and result text."""
import sys
from decimal import Decimal
from fractions import Fraction

import mpmath
import pytest
from hypothesis import given, settings, HealthCheck
from hypothesis import strategies as st
from mpmath import mp, mpf

from _velmora import FmtFlags, Velmora, mp_real_24

if hasattr(sys, "set_int_max_str_digits"):
    # mpmath reads results of thousands of digits through int()
    sys.set_int_max_str_digits(0)

ALL_STEPS = [16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024,
             2048, 3072, 4096, 6144, 8192]
# Boost's transcendental functions take seconds per call above 2048 digits.
TRANSCENDENTAL_STEPS = [16, 24, 64, 256, 1024]

EMPTY = "Expression string is empty or some substring within brackets is empty"
BRACKETS = "The given expression contains the wrong location and / or number of brackets"
SIDE_BY_SIDE = "Expression cannot be parsed: there may be no mathematical operation between brackets"
DIV_ZERO = "Division by zero during the '/' operation"
STOL = "stol"
INT_LITERAL = "Can not construct a floating point with an integer literal"


def first_char(name, char):
    return ("Variable name '%s' starts with the forbidden character '%s', a variable name "
            "cannot begin with a number or a point" % (name, char))


def forbidden(name, chars):
    return "Variable name '%s' contains forbidden characters: %s" % (name, chars)


def unknown_number(text):
    return "Unknown number value: %s" % text


def missing(name):
    return ("The required value is not found during the calculation of the expression, "
            "variable name: '%s'" % name)


def no_function(fid):
    return "The required function is not found during the calculation of the expression, id: %s" % fid


def unreadable(text):
    return 'Unable to parse the string "%s" as a floating point value.' % text


def digits_message(n):
    return "digits must be between 0 and 100000, got %d" % n


def value(expr, values=None, step=24, digits=0, fmt=0):
    return Velmora(expr, step).get(values or {}, digits, fmt)


def assert_close(text, expected, step):
    """The result text agrees with the oracle to nearly the step's digits."""
    with mp.workdps(step + 30):
        got = mpf(text)
        expected = mpf(expected)
        tolerance = mpf(10) ** (1 - step)
        if expected == 0:
            assert abs(got) <= tolerance, (text, expected)
        else:
            assert abs(got - expected) <= tolerance * abs(expected), (text[:80], str(expected)[:80])


def oracle(step, fn):
    with mp.workdps(step + 30):
        return +fn()


# ---------------------------------------------------------------- parse errors

@pytest.mark.parametrize("expr, message", [
    # empty operands and empty brackets
    ("1-", EMPTY),
    ("*3", EMPTY),
    ("3*", EMPTY),
    ("-", EMPTY),
    ("+", EMPTY),
    ("()", EMPTY),
    ("(())", EMPTY),
    ("((()))", EMPTY),
    ("1+()", EMPTY),
    ("sin(x)-", EMPTY),
    ("   ", EMPTY),
    ("\t\n", EMPTY),
    # two-character operators do not exist
    ("a>=b", EMPTY),
    ("a==b", EMPTY),
    ("a**b", EMPTY),
    ("a&&b", EMPTY),
    ("a<>b", EMPTY),
    # brackets
    ("(a)(b)", SIDE_BY_SIDE),
    ("((a)(b))", SIDE_BY_SIDE),
    ("(1+2)(3)", SIDE_BY_SIDE),
    ("sin(", BRACKETS),
    ("x)(y", BRACKETS),
    ("f(x))", BRACKETS),
    (")(", BRACKETS),
    ("(()", BRACKETS),
    ("())", BRACKETS),
    # calls
    ("f(1,2,3)", first_char("2,3", "2")),
    ("f(x,y,z)", forbidden("y,z", ",")),
    ("f(g(1,2))", EMPTY),
    ("sin(x)(y)", EMPTY),
    ("sin()", EMPTY),
    ("f(,1)", EMPTY),
    ("f(1,)", EMPTY),
    ("f((,1))", EMPTY),
    ("f(())", EMPTY),
    ("f((1,2))", EMPTY),
    ("f(g(,1))", BRACKETS),
    ("f(x)()", BRACKETS),
    ("f(x)y", forbidden("x)", ")")),
    ("(x)y", forbidden("x)", ")")),
    ("(1,2)", first_char("1,2", "1")),
    # leaves
    ("2pi", first_char("2pi", "2")),
    ("1e", first_char("1e", "1")),
    ("1x", first_char("1x", "1")),
    ("(1x)", first_char("1x", "1")),
    (".5x", first_char(".5x", ".")),
    ("1.5.2", first_char("1.5.2", "1")),
    ("1e+5x", first_char("1e+5x", "1")),
    ("1e+-5", first_char("1e+-5", "1")),
    ("1$", first_char("1$", "1")),
    ("x'", forbidden("x'", "'")),
    ("a$b#c", forbidden("a$b#c", "$, #")),
    ("a$$b", forbidden("a$$b", "$, $")),
    ("a,b", forbidden("a,b", ",")),
    ("a%b", forbidden("a%b", "%")),
    ("a\\b", forbidden("a\\b", "\\")),
    ("a[1]", forbidden("a[1]", "[, ]")),
    ("x{y}~!@?;`\"", forbidden("x{y}~!@?;`\"", "{, }, ~, !, @, ?, ;, `, \"")),
    ("1e2147483648", unknown_number("1e2147483648")),
    ("1e99999999999999999999", unknown_number("1e99999999999999999999")),
    ("2*1e-2147483649", unknown_number("1e-2147483649")),
])
def test_parse_errors(expr, message):
    with pytest.raises(ValueError) as info:
        Velmora(expr)
    assert str(info.value) == message


@pytest.mark.parametrize("step", [16, 1024, 8192])
def test_parse_errors_do_not_depend_on_the_step(step):
    with pytest.raises(ValueError, match="^Expression string is empty"):
        Velmora("f(1,)", step)
    with pytest.raises(ValueError) as info:
        Velmora("a$b#c", step)
    assert str(info.value) == forbidden("a$b#c", "$, #")


@pytest.mark.parametrize("name", [
    "x1", "_x", "a.b", "x_1.y", "a:b", "\u00e9", "e", "E", "inf", "nan", "Pi", "PI", "pi2",
    "Sin", "x" * 300,
])
def test_accepted_variable_names(name):
    v = Velmora(name)
    assert v.variables() == {name}
    assert v.get({name: "2.5"}) == "2.5"
    assert Velmora("2*" + name + "+1").get({name: "3"}) == "7"


def test_pi_is_the_only_named_constant():
    assert Velmora("pi").variables() == set()
    assert Velmora("((pi))").variables() == set()
    assert Velmora("PI", 24, "i", True).variables() == set()
    assert Velmora("x*y+x").variables() == {"x", "y"}
    assert Velmora("X+x").variables() == {"X", "x"}


# ---------------------------------------------------------------- exact results

@pytest.mark.parametrize("expr, expected", [
    ("1+2", "3"),
    ("2.5", "2.5"),
    ("007", "7"),
    ("(1.50)", "1.5"),
    ("1.", "1"),
    (".5", "0.5"),
    ("1e5", "100000"),
    ("1.e5", "100000"),
    ("1e+5", "100000"),
    ("1E+05", "100000"),
    ("2.5E-3", "0.0025"),
    ("-1e-3", "-0.001"),
    ("1 000+1", "1001"),
    ("2*3+1", "7"),
    ("1+2*3", "7"),
    ("(1+2)*3", "9"),
    ("((7))", "7"),
    ("(1)-(2)", "-1"),
    ("-(1)", "-1"),
    ("(-1)", "-1"),
    ("2*(-3)", "-6"),
    ("+1", "1"),
    ("1.5^7", "17.0859375"),
    ("(-2)^3", "-8"),
    ("0^0", "1"),
    # left grouping, '^' included
    ("1-2-3", "-4"),
    ("2^3^2", "64"),
    ("8/2/2", "2"),
    # ten strict levels: a looser operator splits first, even among related ones
    ("1e80+1-1e80", "0"),
    ("1e80-1e80+1", "1"),
    ("6*1/3=2", "0"),
    ("-2+5", "3"),
    ("-2-5", "-7"),
    ("+1-3", "-2"),
    ("3>2<1", "1"),
    ("1<2>0", "1"),
    ("0=1<2", "0"),
    ("2<3=1", "1"),
    ("1=3>2", "1"),
    ("1|0&0", "1"),
    ("0&0|1", "1"),
    # exponent signs belong to the literal
    ("1e5-1e5", "0"),
    ("1-1e-3", "0.999"),
    ("1e+5-1", "99999"),
    ("2-1e-3*-2", "2.002"),
    ("2e-1*-1e+1", "-2"),
])
def test_exact_results(expr, expected):
    assert value(expr) == expected


# A sign after an operator leads the operand that follows it; the operator
# character itself still splits the text where it stands between two operands.
@pytest.mark.parametrize("expr, expected", [
    ("1-2*-3", "7"),
    ("7-8/-2", "11"),
    ("1+2*+3", "7"),
    ("2^-1", "0.5"),
    ("2^-1*4", "2"),
    ("2*-3", "-6"),
    ("2*-3^2", "-18"),
    ("--1", "1"),
    ("-+1", "-1"),
    ("+-1", "-1"),
    ("-2^-2", "-0.25"),
    ("-2^2", "-4"),
    ("1--2", "3"),
    ("1---2", "-1"),
    ("1+-2", "-1"),
    ("1-+2", "-1"),
    ("1-+-2", "3"),
    ("1+-+2", "-1"),
    ("3-2*-1-1", "4"),
    ("5*-2-3", "-13"),
    ("5--2*3", "11"),
    ("1-2--3", "2"),
    ("1+2-+-3", "6"),
    ("2*--3", "6"),
    ("4/-2/-2", "1"),
    ("2^-1^-1", "2"),
    ("1=-1", "0"),
    ("-1<-0.5", "1"),
    ("0|-1", "1"),
])
def test_sign_after_an_operator(expr, expected):
    assert value(expr) == expected


def test_sign_after_power_in_a_difference():
    for step in (24, 64):
        assert_close(value("5-3^-1", step=step), oracle(step, lambda: 5 - mpf(1) / 3), step)
    assert value("5-3^-1", digits=10) == "4.666666667"


_decimal_text = st.decimals(min_value=-1000, max_value=1000, places=3,
                            allow_nan=False, allow_infinity=False).map(str)


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(a=_decimal_text, b=_decimal_text, c=_decimal_text.filter(lambda t: Decimal(t) != 0))
def test_signed_operands_match_their_plain_forms(a, b, c):
    values = {"a": a, "b": b, "c": c}
    pairs = [
        ("a-b/-c", "a+b/c"),
        ("a+b*+c", "a+b*c"),
        ("a*-b", "0-a*b"),
        ("a--b", "a+b"),
        ("a-+-b", "a+b"),
        ("a-b*-c", "a+b*c"),
        ("a+b*-c", "a-b*c"),
        ("-a*b", "0-a*b"),
    ]
    for signed, plain in pairs:
        assert value(signed, values) == value(plain, values), signed


# ------------------------------------------------------- random trees vs oracle

# Operators in the order of their binding, loosest first.
_LEVEL = {op: level for level, op in enumerate("|&=><+-*/^")}


def _render(tree):
    if not isinstance(tree, tuple):
        return str(tree)
    op, left, right = tree
    left_text, right_text = _render(left), _render(right)
    # Every operator groups to the left and each has a level of its own.
    if isinstance(left, tuple) and _LEVEL[left[0]] < _LEVEL[op]:
        left_text = "(" + left_text + ")"
    if isinstance(right, tuple) and _LEVEL[right[0]] <= _LEVEL[op]:
        right_text = "(" + right_text + ")"
    return left_text + op + right_text


def _exact(tree):
    if not isinstance(tree, tuple):
        return Fraction(tree)
    op, left, right = tree
    a, b = _exact(left), _exact(right)
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "/":
        return a / b
    if op == "|":
        return Fraction(int(a != 0 or b != 0))
    if op == "&":
        return Fraction(int(a != 0 and b != 0))
    if op == "=":
        return Fraction(int(a == b))
    if op == ">":
        return Fraction(int(a > b))
    return Fraction(int(a < b))


def _trees(leaves, ops):
    return st.recursive(
        leaves,
        lambda inner: st.tuples(st.sampled_from(ops), inner, inner),
        max_leaves=8,
    )


@settings(max_examples=80, deadline=None)
@given(tree=_trees(st.integers(min_value=-20, max_value=20), "|&=><+-*"),
       step=st.sampled_from([16, 24, 1024]))
def test_integer_expressions_are_exact(tree, step):
    text = _render(tree)
    assert Decimal(value(text, step=step)) == _exact(tree), text


@settings(max_examples=60, deadline=None)
@given(tree=_trees(st.integers(min_value=1, max_value=99), "+*/"),
       step=st.sampled_from([16, 24, 64]))
def test_positive_rational_expressions(tree, step):
    text = _render(tree)
    expected = _exact(tree)
    with mp.workdps(step + 30):
        assert_close(value(text, step=step), mpf(expected.numerator) / expected.denominator, step)


# ---------------------------------------------------------------- values vs mpmath

ARITHMETIC = [
    ("1/3+2/7*5-1.25", lambda: mpf(1) / 3 + mpf(2) / 7 * 5 - mpf("1.25")),
    ("-(1/7)^3", lambda: -(mpf(1) / 7) ** 3),
    ("2^10/3^5", lambda: mpf(1024) / 243),
    ("sqrt(2)/3", lambda: mp.sqrt(2) / 3),
    ("sqrt(0.0002)", lambda: mp.sqrt(mpf("0.0002"))),
    ("pi*2-1/7", lambda: 2 * mp.pi - mpf(1) / 7),
    ("pi", lambda: mp.pi),
    ("x*y-x/y", lambda: mpf("1.1") * mpf("-3.3") - mpf("1.1") / mpf("-3.3")),
]
_XY = {"x": "1.1", "y": "-3.3"}


@pytest.mark.parametrize("step", ALL_STEPS)
@pytest.mark.parametrize("expr, fn", ARITHMETIC, ids=[e for e, _ in ARITHMETIC])
def test_arithmetic_against_mpmath(expr, fn, step):
    assert_close(value(expr, _XY, step=step), oracle(step, fn), step)


FUNCTIONS = [
    ("sin(0.7)", lambda: mp.sin(mpf("0.7"))),
    ("asin(0.3)", lambda: mp.asin(mpf("0.3"))),
    ("cos(0.7)", lambda: mp.cos(mpf("0.7"))),
    ("acos(-0.5)", lambda: 2 * mp.pi / 3),
    ("tan(1)", lambda: mp.tan(1)),
    ("atan(-2)", lambda: mp.atan(-2)),
    ("log(2.5)", lambda: mp.log(mpf("2.5"))),
    ("sqrt(3)", lambda: mp.sqrt(3)),
    ("exp(1.3)", lambda: mp.exp(mpf("1.3"))),
    ("sign(-7.5)*abs(-2.5)", lambda: mpf("-2.5")),
    ("2^0.5", lambda: mp.sqrt(2)),
    ("exp(1.3)*log(2.5)-sin(cos(0.1))", lambda: mp.exp(mpf("1.3")) * mp.log(mpf("2.5"))
     - mp.sin(mp.cos(mpf("0.1")))),
    ("atan(1)*4-pi", lambda: mpf(0)),
]


@pytest.mark.parametrize("step", TRANSCENDENTAL_STEPS)
@pytest.mark.parametrize("expr, fn", FUNCTIONS, ids=[e for e, _ in FUNCTIONS])
def test_functions_against_mpmath(expr, fn, step):
    assert_close(value(expr, step=step), oracle(step, fn), step)


@pytest.mark.parametrize("step", ALL_STEPS)
def test_pi_to_the_steps_digits(step):
    with mp.workdps(step + 30):
        expected = mpmath.nstr(mp.pi, step)
    assert value("pi", step=step, digits=step) == expected


def test_precision_request_picks_a_step():
    # 20 digits run at step 24: the result carries more than 20 correct digits
    assert_close(value("1/3", step=20), oracle(24, lambda: mpf(1) / 3), 24)


# ---------------------------------------------------------------- operators

@pytest.mark.parametrize("expr, x, expected", [
    ("x=x", "nan", "0"),
    ("x>0", "nan", "0"),
    ("x<0", "nan", "0"),
    ("0<x", "nan", "0"),
    ("x|0", "nan", "1"),
    ("x&1", "nan", "1"),
    ("0&x", "nan", "0"),
    ("x+1", "nan", "nan"),
    ("1/x", "nan", "nan"),
    ("-x", "nan", "nan"),
    ("x>1", "inf", "1"),
    ("x=x", "inf", "1"),
    ("x|0", "inf", "1"),
    ("-x<-1e100", "inf", "1"),
    ("x-x", "inf", "nan"),
    ("1/x", "inf", "0"),
    ("-x", "inf", "-inf"),
    ("x|0", "-0.001", "1"),
    ("x&1", "0", "0"),
    ("x=0", "-0", "1"),
])
def test_logic_and_comparison_with_special_values(expr, x, expected):
    assert value(expr, {"x": x}) == expected


@pytest.mark.parametrize("expr, expected", [
    ("2&3", "1"), ("0&3", "0"), ("0|0", "0"), ("0.5|0", "1"), ("0&0.001", "0"),
    ("2=2.0", "1"), ("0.1+0.2=0.3", "1"), ("3>2", "1"), ("2>2", "0"), ("2<2", "0"),
    ("2>3", "0"), ("(2>1)+(3>1)", "2"), ("1/3=0.3333333333333333333333333", "0"),
])
def test_logic_and_comparison(expr, expected):
    assert value(expr) == expected


@pytest.mark.parametrize("step", [16, 1024, 8192])
def test_decimal_fractions_are_exact(step):
    assert value("0.1+0.2=0.3", step=step) == "1"
    assert value("x*3=0.3", {"x": "0.1"}, step=step) == "1"
    assert value("0.1*0.1", step=step) == "0.01"


@pytest.mark.parametrize("expr, x, expected", [
    ("sign(x)", "0", "0"),
    ("sign(x)", "-7.5", "-1"),
    ("sign(x)", "0.001", "1"),
    ("sign(x)", "1e-100", "1"),
    ("sign(x)", "inf", "1"),
    ("sign(x)", "-inf", "-1"),
    ("sign(x)", "nan", "1"),
    ("abs(x)", "-2.5", "2.5"),
    ("abs(x)", "0", "0"),
    ("abs(x)", "-inf", "inf"),
    ("abs(x)", "nan", "nan"),
    ("sqrt(x)", "-1", "nan"),
    ("sqrt(x)", "-inf", "nan"),
    ("sqrt(x)", "nan", "nan"),
    ("sqrt(x)", "inf", "inf"),
    ("log(x)", "0", "-inf"),
    ("log(x)", "-1", "nan"),
    ("log(x)", "-inf", "nan"),
    ("log(x)", "nan", "nan"),
    ("log(x)", "inf", "inf"),
    ("asin(x)", "2", "nan"),
    ("asin(x)", "nan", "nan"),
    ("asin(x)", "0", "0"),
    ("acos(x)", "-2", "nan"),
    ("acos(x)", "inf", "nan"),
])
def test_functions_at_the_edges_of_their_domains(expr, x, expected):
    assert value(expr, {"x": x}) == expected


def test_abs_keeps_every_digit():
    digits = "1234567890" * 2 + "1234"
    assert value("abs(-" + digits + ")") == digits


# ---------------------------------------------------------------- evaluation errors

@pytest.mark.parametrize("expr, values, message", [
    ("x+y", {}, missing("x")),
    ("(a*b)+c", {"a": "1"}, missing("b")),
    ("foo(y)", {}, missing("y")),
    ("foo(y)", {"y": "1"}, no_function("foo")),
    ("foo(1/0)", {}, DIV_ZERO),
    ("sin(x,1)", {}, missing("x")),
    ("sin(x,1)", {"x": "0"}, no_function("sin")),
    ("f(1,2)", {}, no_function("f")),
    ("f(1,2/0)", {}, DIV_ZERO),
    ("2(3)", {}, no_function("2")),
    ("pi(2)", {}, no_function("pi")),
    ("Sin(1)", {}, no_function("Sin")),
    ("SQRT(4)", {}, no_function("SQRT")),
    ("ln(1)", {}, no_function("ln")),
    ("1|y", {}, missing("y")),
    ("0&y", {}, missing("y")),
    ("X", {"x": "1"}, missing("X")),
    ("1/0", {}, DIV_ZERO),
    ("0/0", {}, DIV_ZERO),
    ("0*(1/0)", {}, DIV_ZERO),
    ("0&(1/0)", {}, DIV_ZERO),
    ("1|(1/0)", {}, DIV_ZERO),
    ("1/x", {"x": "-0"}, DIV_ZERO),
    ("1/(x-x)", {"x": "5"}, DIV_ZERO),
])
def test_evaluation_errors(expr, values, message):
    v = Velmora(expr)
    with pytest.raises(ValueError) as info:
        v.get(values)
    assert str(info.value) == message


def test_failed_evaluation_leaves_the_object_usable():
    v = Velmora("(a*b)+c")
    with pytest.raises(ValueError):
        v.get({"a": "1"})
    assert v.get({"a": "2", "b": "3", "c": "4"}) == "10"


def test_case_insensitive_mode_does_not_fold_value_names():
    v = Velmora("X+1", 24, "i", True)
    with pytest.raises(ValueError) as info:
        v.get({"X": "1"})
    assert str(info.value) == missing("x")
    assert v.get({"x": "1"}) == "2"


def test_division_by_a_nan_value_is_no_error():
    assert value("1/x", {"x": "nan"}) == "nan"


# ---------------------------------------------------------------- value texts

@pytest.mark.parametrize("text, expected", [
    ("5", "5"),
    ("inf", "inf"),
    ("-INF", "-inf"),
    ("infinity", "inf"),
    ("INFINITY", "inf"),
    ("nanq", "nan"),
    ("NaN", "nan"),
    ("-0", "0"),
    ("+.5", "0.5"),
    ("1E+05", "100000"),
    (".5e-2147483648", "0"),
    ("123456789e2147483647", "inf"),
    ("1e2147483647", "inf"),
    ("-1e2147483647", "-inf"),
    ("1e-2147483648", "0"),
])
def test_readable_value_texts(text, expected):
    assert value("x", {"x": text}) == expected
    # every entry is converted, used or not
    assert value("1+1", {"y": text}) == "2"


@pytest.mark.parametrize("text, error, message", [
    # read only in part: an error, never a truncated number
    ("1,5", RuntimeError, unreadable("1,5")),
    ("5u", RuntimeError, unreadable("5u")),
    (" 1", RuntimeError, unreadable(" 1")),
    ("1 ", RuntimeError, unreadable("1 ")),
    ("1.5x", RuntimeError, unreadable("1.5x")),
    (".", RuntimeError, unreadable(".")),
    ("e5", RuntimeError, unreadable("e5")),
    ("1e", RuntimeError, unreadable("1e")),
    ("1e+", RuntimeError, unreadable("1e+")),
    ("2ex", RuntimeError, unreadable("2ex")),
    ("hello", RuntimeError, unreadable("hello")),
    ("1e2147483648", RuntimeError, unreadable("1e2147483648")),
    ("1e99999999999999999999", RuntimeError, unreadable("1e99999999999999999999")),
    ("1.5u", RuntimeError, INT_LITERAL),
    ("", ValueError, STOL),
    ("+", ValueError, STOL),
    ("abc", ValueError, STOL),
    ("Inf", ValueError, STOL),
    ("Infinity", ValueError, STOL),
    ("1.abc", ValueError, STOL),
])
def test_unreadable_value_texts(text, error, message):
    for expr in ("x", "1+1"):
        with pytest.raises(error) as info:
            value(expr, {"x": text})
        assert str(info.value) == message


def test_value_text_with_a_nul_byte_is_rejected():
    with pytest.raises(RuntimeError) as info:
        value("x", {"x": "1\x005"})
    # the NUL is shown escaped: the message goes through a C string
    assert str(info.value) == 'Unable to parse the string "1\\x005" as a floating point value.'


@pytest.mark.parametrize("values, error, message", [
    ({"a": "2ex", "b": "1e"}, RuntimeError, unreadable("2ex")),
    ({"b": "2ex", "a": "1e"}, RuntimeError, unreadable("1e")),
    ({"a": "abc", "b": "1e"}, ValueError, STOL),
    ({"a": "1e", "b": "abc"}, RuntimeError, unreadable("1e")),
    # names compare as bytes: upper case first, a prefix before its extensions
    ({"B": "abc", "a": "1e"}, ValueError, STOL),
    ({"ab": "1e", "a": "abc"}, ValueError, STOL),
    # conversion comes before evaluation
    ({"zz": "5u"}, RuntimeError, unreadable("5u")),
])
def test_first_unreadable_text_by_name_decides(values, error, message):
    with pytest.raises(error) as info:
        Velmora("q+1/0").get(values)
    assert str(info.value) == message


# ---------------------------------------------------------------- literal extremes

@pytest.mark.parametrize("expr, expected", [
    (".5e-2147483648", "0"),
    ("123456789e2147483647", "inf"),
    ("1e2147483647", "inf"),
    ("-1e2147483647", "-inf"),
    ("1e-2147483648", "0"),
    ("1e2147483647-1e2147483647", "nan"),
])
@pytest.mark.parametrize("step", [16, 8192])
def test_extreme_exponents_in_literals(expr, expected, step):
    assert value(expr, step=step) == expected


# ---------------------------------------------------------------- floats

def test_a_double_is_its_exact_binary_value():
    v = Velmora("x", 24)
    text = v.get_from_float({"x": 0.1})
    significant = text.replace("0.", "", 1).lstrip("0")
    assert significant[17] == "5"
    assert v.get({"x": "0.1"}) == "0.1"
    assert Velmora("x*10=1").get_from_float({"x": 0.1}) == "0"
    assert Velmora("x*10=1").get({"x": "0.1"}) == "1"
    # 64 digits hold every digit of the double, not just the 17 that identify it
    with mp.workdps(100):
        assert mpf(Velmora("x", 64).get_from_float({"x": 0.1})) == mpf(0.1)


@pytest.mark.parametrize("number, expected", [
    (1.0, "1"),
    (0.0, "0"),
    (-0.0, "0"),
    (-2.5, "-2.5"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
    (float("nan"), "nan"),
    (2.0 ** -30, "9.31322574615478515625e-10"),
])
def test_special_doubles(number, expected):
    assert Velmora("x").get_from_float({"x": number}) == expected


def test_doubles_reach_the_operations_unchanged():
    v = Velmora("x>1|sign(x)")
    assert v.get_from_float({"x": float("nan")}) == "1"
    assert Velmora("1/x").get_from_float({"x": float("-inf")}) == "0"
    with pytest.raises(ValueError) as info:
        Velmora("1/x").get_from_float({"x": -0.0})
    assert str(info.value) == DIV_ZERO


# ---------------------------------------------------------------- result text

@pytest.mark.parametrize("expr, digits, fmt, expected", [
    ("1+2", 0, 0, "3"),
    ("1/3", 5, FmtFlags.fixed, "0.33333"),
    ("1/3", 5, 0, "0.33333"),
    ("1/3", 5, FmtFlags.scientific, "3.33333e-01"),
    ("1/3", 5, FmtFlags.fixed | FmtFlags.showpos, "+0.33333"),
    ("2", 3, FmtFlags.fixed, "2.000"),
    ("2/3", 3, FmtFlags.fixed, "0.667"),
])
def test_digits_and_format(expr, digits, fmt, expected):
    assert value(expr, digits=digits, fmt=fmt) == expected


@pytest.mark.parametrize("step", [16, 1024])
def test_scientific_notation(step):
    text = value("2^100", step=step, digits=10, fmt=FmtFlags.scientific)
    assert "e" in text
    assert text == "1.2676506002e+30"


def test_largest_digits_count():
    text = value("1/3", step=8192, digits=100000, fmt=FmtFlags.fixed)
    assert len(text) == 100002
    assert text.startswith("0.3333")
    assert len(Velmora("x").get_from_float({"x": 0.5}, 100000, FmtFlags.fixed)) == 100002
    assert len(mp_real_24("1.5").str(100000, FmtFlags.fixed)) == 100002


_DIGIT_CALLS = {
    "get": lambda d: Velmora("x^2").get({"x": "3"}, d),
    "get_from_float": lambda d: Velmora("x^2").get_from_float({"x": 3.0}, d),
    "get_derivative": lambda d: Velmora("x^2").get_derivative("x", {"x": "3"}, d),
    "mp_real_24.str": lambda d: mp_real_24("3").str(d),
}


@pytest.mark.parametrize("digits", [-1, 100001, -2 ** 63, 2 ** 63 - 1])
@pytest.mark.parametrize("call", sorted(_DIGIT_CALLS))
def test_digits_out_of_range(call, digits):
    with pytest.raises(ValueError) as info:
        _DIGIT_CALLS[call](digits)
    assert str(info.value) == digits_message(digits)


@pytest.mark.parametrize("call", sorted(_DIGIT_CALLS))
def test_digits_at_the_bounds(call):
    assert _DIGIT_CALLS[call](0)
    assert _DIGIT_CALLS[call](100000)


FIXED_TOO_LONG = ("The value needs more than 100000 digits before the point in fixed notation; "
                  "use scientific notation")


@pytest.mark.parametrize("expr, fmt", [
    ("1e100000", FmtFlags.fixed),
    ("-1e999999", FmtFlags.fixed),
    ("1e999999", FmtFlags.floatfield),
    ("1e999999+i", FmtFlags.fixed),          # the binary parts took minutes to write out
    ("1e999999*i", FmtFlags.fixed | FmtFlags.showpoint),
])
def test_fixed_notation_of_huge_values_is_refused(expr, fmt):
    with pytest.raises(ValueError) as info:
        Velmora(expr).get({}, 0, fmt)
    assert str(info.value) == FIXED_TOO_LONG


_FIXED_FLAGS = [FmtFlags.fixed, FmtFlags.fixed | FmtFlags.showpoint, FmtFlags.floatfield]


@pytest.mark.parametrize("flags", _FIXED_FLAGS)
@pytest.mark.parametrize("call, expected", [
    (lambda f: Velmora("log(x)").get({"x": "0"}, 5, f), "-inf"),
    (lambda f: Velmora("log(x)").get_from_float({"x": 0.0}, 5, f), "-inf"),
    (lambda f: Velmora("x*y").get_derivative("x", {"x": "1", "y": "inf"}, 5, f), "inf"),
    (lambda f: Velmora("x+i").get({"x": "-inf"}, 3, f), "-inf+i*(1.000)"),
    (lambda f: Velmora("x*i+1").get({"x": "inf"}, 3, f), "nan+i*(inf)"),
    (lambda f: mp_real_24("inf").str(3, f), "inf"),
    (lambda f: mp_real_24("-inf").str(3, f), "-inf"),
])
def test_infinities_are_written_under_the_fixed_flag(call, expected, flags):
    # the refusal of huge values in fixed notation is for finite values only
    assert call(flags) == expected


def test_fixed_notation_below_the_limit_and_other_notations_work():
    assert len(Velmora("9e99999").get({}, 0, FmtFlags.fixed)) == 100000
    assert Velmora("1e999999").get({}, 3, FmtFlags.scientific) == "1.000e+999999"
    assert Velmora("x").get_derivative("x", {}, 0, FmtFlags.fixed) == "1"
    with pytest.raises(ValueError):
        Velmora("x*1e999999").get_derivative("x", {"x": "1"}, 0, FmtFlags.fixed)
    with pytest.raises(ValueError):
        mp_real_24("1e100000").str(0, FmtFlags.fixed)
