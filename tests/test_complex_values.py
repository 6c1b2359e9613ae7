"""Complex expressions through Python: detection, parsing errors, evaluation and result text."""
import re
import subprocess
import sys
from fractions import Fraction

import mpmath
import pytest

from _velmora import FmtFlags, Velmora

mpc, mpf = mpmath.mpc, mpmath.mpf

EMPTY = "Expression string is empty or some substring within brackets is empty"
BRACKETS = "The given expression contains the wrong location and / or number of brackets"
BETWEEN = "Expression cannot be parsed: there may be no mathematical operation between brackets"
DIV_ZERO = "Division by zero during the '/' operation"
UNREADABLE = "Unable to parse string as a valid floating point number."
COMPARISON = "The given velmora expression with complex numbers contains wrong symbols: '<' or '>'"
UPPER_UNIT = ("Uppercase imaginary unit for case insensitive expressions is not supported. "
              "Specify imaginary unit in lower case for case insensitive expressions.")

# Transcendental complex functions are slow above 1024 digits; those steps get arithmetic only.
LOW_STEPS = [16, 24, 64, 256, 1024]
HIGH_STEPS = [2048, 4096, 8192]

RESULT = re.compile(r"^(.+)\+i\*\((.+)\)$")


@pytest.fixture(autouse=True, scope="module")
def long_integer_texts():
    # 8192-digit parts exceed CPython's default limit for int <-> str conversion
    if not hasattr(sys, "set_int_max_str_digits"):
        yield
        return
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(limit)


def first_char(name, char):
    return ("Variable name '%s' starts with the forbidden character '%s', "
            "a variable name cannot begin with a number or a point" % (name, char))


def forbidden(name, chars):
    return "Variable name '%s' contains forbidden characters: %s" % (name, chars)


def missing_value(name):
    return ("The required value is not found during the calculation of the expression, "
            "variable name: '%s'" % name)


def missing_function(name):
    return "The required function is not found during the calculation of the expression, id: %s" % name


def get(expr, step=24, unit="i", ci=False, values=None, digits=0, fmt=0):
    v = Velmora(expr, precision=step, imaginary_unit=unit, case_insensitive=ci)
    return v.get(values or {}, digits, fmt)


def parts(text):
    m = RESULT.match(text)
    assert m, "not a complex result text: %r" % text
    return m.group(1), m.group(2)


def to_mpc(text):
    re_text, im_text = parts(text)
    return mpc(mpf(re_text), mpf(im_text))


def assert_close(text, expected, step):
    """|got - want| <= |want| * 10**(3 - step), computed a little above the step."""
    with mpmath.workdps(step + 10):
        got = to_mpc(text)
        want = mpc(expected())
        assert abs(got - want) <= abs(want) * mpf(10) ** (3 - step), (text[:80], want)


# --- complex detection -------------------------------------------------------------------------

@pytest.mark.parametrize("expr, unit, ci, values, answer", [
    ("2*i", "i", False, {}, "0+i*(2)"),
    ("2 * i", "i", False, {}, "0+i*(2)"),
    ("x+i*y", "i", False, {"x": "1", "y": "-3"}, "1+i*(-3)"),
    ("(1+i)^2", "i", False, {}, None),
    ("2*I", "i", False, {"I": "3"}, "6"),  # I is a variable
    ("xi+i2*i_1", "i", False, {"xi": "1", "i2": "2", "i_1": "3"}, "7"),
    ("2*I", "i", True, {}, "0+i*(2)"),
    ("ABS(3+4*I)", "i", True, {}, "5+i*(0)"),
    ("2*j", "j", False, {}, "0+i*(2)"),
    ("2*i", "j", False, {"i": "3"}, "6"),
    ("i*j", "j", False, {"i": "3"}, "0+i*(3)"),
    ("2*J", "j", True, {}, "0+i*(2)"),
    ("2*J", "j", False, {"J": "5"}, "10"),
    ("k^2", "k", False, {}, None),
    ("10+1", "0", False, {}, "11"),  # the 0 inside 10 is no word of its own
    ("2.5+2", "2", False, {}, "2.5+i*(1)"),  # 2 is the unit, 2.5 a number
    # the unit is a literal character, never a pattern character
    ("x+1", ".", False, {"x": "2"}, "3"),
    ("x+1", "(", False, {"x": "2"}, "3"),
    ("x+1", "*", False, {"x": "2"}, "3"),
])
def test_detection(expr, unit, ci, values, answer):
    text = get(expr, unit=unit, ci=ci, values=values)
    if answer is None:
        assert "+i*(" in text
    else:
        assert text == answer


@pytest.mark.parametrize("expr", ["pi", "sin(1)", "2*pi"])
def test_no_unit_word_is_real(expr):
    assert "+i*(" not in get(expr)


def test_case_insensitive_lowers_the_text_and_names():
    v = Velmora("SIN(X)*I+Y", case_insensitive=True)
    assert v.get_expression() == "sin(x)*i+y"
    assert v.variables() == {"x", "y"}
    with pytest.raises(ValueError) as e:
        v.get({"X": "1", "Y": "1"})
    assert str(e.value) == missing_value("x")


def test_uppercase_unit_in_case_insensitive_mode():
    with pytest.raises(ValueError) as e:
        Velmora("2*I", imaginary_unit="I", case_insensitive=True)
    assert str(e.value) == UPPER_UNIT


@pytest.mark.parametrize("expr", ["i>0", "x<i", "(2*i)>(1<2)"])
def test_comparison_in_complex_expression(expr):
    with pytest.raises(ValueError) as e:
        Velmora(expr)
    assert str(e.value) == COMPARISON


# --- parse errors ------------------------------------------------------------------------------

@pytest.mark.parametrize("expr, message", [
    ("i+()", EMPTY),
    ("i*(())", EMPTY),
    ("f()+i", EMPTY),
    ("i+", EMPTY),
    ("*i", EMPTY),
    ("i**2", EMPTY),
    ("f(,i)", EMPTY),
    ("f(i,)", EMPTY),
    ("f((,1))+i", EMPTY),
    ("f(g(a,b),c)+i", EMPTY),
    ("f(x(,y))+i", BRACKETS),
    ("(i)(2)", BETWEEN),
    ("(1)(2)+i", BETWEEN),
    ("((a))(i)", BETWEEN),
    ("2i+i", first_char("2i", "2")),
    ("i+.", first_char(".", ".")),
    ("i+1e", first_char("1e", "1")),
    ("i+1.2.3", first_char("1.2.3", "1")),
    ("i+1ae+1", first_char("1ae+1", "1")),
    ("i+1$", first_char("1$", "1")),
    ("1a+2b+i", first_char("1a", "1")),  # the leftmost failure wins
    ("i+a$b$c", forbidden("a$b$c", "$, $")),
    ("i+a,b;c", forbidden("a,b;c", ",, ;")),
    ("i+a%b", forbidden("a%b", "%")),
    ("f(a,b,c)+i", forbidden("b,c", ",")),
    ("f(x)y+i", forbidden("x)", ")")),
])
def test_parse_errors(expr, message):
    with pytest.raises(ValueError) as e:
        Velmora(expr)
    assert str(e.value) == message


@pytest.mark.parametrize("expr, message", [
    ("", "Cannot set the expression, the string is empty"),
    ("(i", BRACKETS),
    (")i(", BRACKETS),
])
def test_preparation_errors(expr, message):
    with pytest.raises(ValueError) as e:
        Velmora(expr)
    assert str(e.value) == message


@pytest.mark.parametrize("unit, expr", [("i", "2i+i"), ("j", "2j+j")])
def test_no_implicit_product_with_other_units(unit, expr):
    with pytest.raises(ValueError) as e:
        Velmora(expr, imaginary_unit=unit)
    assert str(e.value) == first_char("2" + unit, "2")


# --- evaluation against mpmath -----------------------------------------------------------------

ARITHMETIC = [
    ("(1+2*i)+(3-4*i)", lambda: mpc(4, -2)),
    ("(1+2*i)-(3-4*i)", lambda: mpc(-2, 6)),
    ("(1.5+2*i)*(3-4.25*i)", lambda: mpc(1.5, 2) * mpc(3, -4.25)),
    ("(1+2*i)/(3-4*i)", lambda: mpc(1, 2) / mpc(3, -4)),
    ("1/3+2/3*i", lambda: mpc(mpf(1) / 3, mpf(2) / 3)),
    ("1/i", lambda: mpc(0, -1)),
    ("(0.1+0.2*i)*(0.3-i/7)", lambda: mpc(mpf("0.1"), mpf("0.2")) * mpc(mpf("0.3"), -mpf(1) / 7)),
    ("sqrt(2+i)", lambda: mpmath.sqrt(mpc(2, 1))),
    ("sqrt(-3-4*i)", lambda: mpc(1, -2)),
    ("sqrt(i)*sqrt(i)", lambda: mpc(0, 1)),
    ("pi*i-1", lambda: mpc(-1, mpmath.pi)),
    ("(pi+i)/(1-pi*i)", lambda: mpc(mpmath.pi, 1) / mpc(1, -mpmath.pi)),
]

TRANSCENDENTAL = [
    ("sin(1+2*i)", lambda: mpmath.sin(mpc(1, 2))),
    ("asin(0.5-2*i)", lambda: mpmath.asin(mpc(0.5, -2))),
    ("cos(-1.5+0.25*i)", lambda: mpmath.cos(mpc(-1.5, 0.25))),
    ("acos(2+3*i)", lambda: mpmath.acos(mpc(2, 3))),
    ("tan(0.75-1.25*i)", lambda: mpmath.tan(mpc(0.75, -1.25))),
    ("atan(0.5+3*i)", lambda: mpmath.atan(mpc(0.5, 3))),
    ("log(-3+4*i)", lambda: mpmath.log(mpc(-3, 4))),
    ("exp(1+pi*i/3)", lambda: mpmath.exp(mpc(1, mpmath.pi / 3))),
    ("exp(i*pi)", lambda: mpc(-1, 0)),
    ("abs(1+i)", lambda: mpmath.sqrt(2)),
    ("i^i", lambda: mpmath.exp(-mpmath.pi / 2)),
    ("2^i", lambda: mpmath.power(2, mpc(0, 1))),
    ("(1+2*i)^(0.5-i)", lambda: mpmath.power(mpc(1, 2), mpc(0.5, -1))),
    ("(1+2*i)^3", lambda: mpc(-11, -2)),
    ("(2-i)^-2", lambda: mpc(2, -1) ** -2),
    ("sin(i)^2+cos(i)^2", lambda: mpc(1, 0)),
]


@pytest.mark.parametrize("step", LOW_STEPS)
@pytest.mark.parametrize("expr, expected", ARITHMETIC + TRANSCENDENTAL,
                         ids=[c[0] for c in ARITHMETIC + TRANSCENDENTAL])
def test_operations_and_functions(step, expr, expected):
    assert_close(get(expr, step), expected, step)


@pytest.mark.parametrize("step", HIGH_STEPS)
@pytest.mark.parametrize("expr, expected", ARITHMETIC, ids=[c[0] for c in ARITHMETIC])
def test_arithmetic_at_high_steps(step, expr, expected):
    assert_close(get(expr, step), expected, step)


@pytest.mark.parametrize("step", [16, 64, 1024])
def test_functions_of_variables(step):
    v = Velmora("log(x+y*i)*exp(y-x*i)/sin(x*i+y)", precision=step)
    with mpmath.workdps(step + 10):
        z = mpc(0.5, -1.25)
        expected = mpmath.log(z) * mpmath.exp(mpc(-1.25, -0.5)) / mpmath.sin(mpc(-1.25, 0.5))
    assert_close(v.get({"x": "0.5", "y": "-1.25"}), lambda: expected, step)
    assert_close(v.get_from_float({"x": 0.5, "y": -1.25}), lambda: expected, step)


@pytest.mark.parametrize("step", [16, 256, 8192])
def test_negative_real_value_takes_the_upper_branch(step):
    # a value has imaginary part +0, so log and sqrt of a negative value lie on the upper side
    assert_close(get("sqrt(x+0*i)", step, values={"x": "-4"}), lambda: mpc(0, 2), step)
    assert_close(get("x*i", step, values={"x": "-4"}), lambda: mpc(0, -4), step)
    if step <= 1024:
        assert_close(get("log(x+0*i)", step, values={"x": "-1"}), lambda: mpc(0, mpmath.pi), step)


@pytest.mark.parametrize("step", [16, 24, 1024, 8192])
def test_abs_is_exact(step):
    assert get("abs(3+4*i)", step) == "5+i*(0)"
    assert get("abs(-2+0*i)", step) == "2+i*(0)"


# --- logical operations ------------------------------------------------------------------------

@pytest.mark.parametrize("expr, values, answer", [
    ("1|i*0", {}, "1+i*(0)"),
    ("(i-i)|0", {}, "0+i*(0)"),
    ("0|i", {}, "1+i*(0)"),
    ("0&i", {}, "0+i*(0)"),
    ("2&i", {}, "1+i*(0)"),
    ("3&(i-i)", {}, "0+i*(0)"),
    ("(2+3*i)|(5-7*i)", {}, "1+i*(0)"),
    ("i=i", {}, "1+i*(0)"),
    ("1=i", {}, "0+i*(0)"),
    ("2=2+0*i", {}, "1+i*(0)"),
    ("0=0*(0-i)", {}, "1+i*(0)"),  # zeros of either sign are equal
    ("(1+i)/3=(1+i)/3", {}, "1+i*(0)"),
    ("0.1+i=x+i", {"x": "0.1"}, "1+i*(0)"),  # literal and value text round alike
    # NaN operands are non-zero and never equal
    ("x|i*0", {"x": "nan"}, "1+i*(0)"),
    ("x&i", {"x": "nan"}, "1+i*(0)"),
    ("x&i*0", {"x": "nan"}, "0+i*(0)"),
    ("(x+i)=(x+i)", {"x": "nan"}, "0+i*(0)"),
    ("x|i*0", {"x": "inf"}, "1+i*(0)"),
    ("(x+i)&(x-i)", {"x": "-inf"}, "1+i*(0)"),
])
def test_logical_results_are_exactly_one_or_zero(expr, values, answer):
    assert get(expr, values=values) == answer


@pytest.mark.parametrize("step", [16, 1024, 8192])
def test_logical_results_at_steps(step):
    assert get("(x*i)|(i-i)", step, values={"x": "nan"}) == "1+i*(0)"
    assert get("(x*i)=(x*i)", step, values={"x": "nan"}) == "0+i*(0)"
    assert get("(1/3+i)=(1/3+i)", step) == "1+i*(0)"


def test_nan_divisor_is_no_division_by_zero():
    assert "nan" in get("x/x+i*0", values={"x": "nan"})
    assert "nan" in Velmora("x/x+i*0").get_from_float({"x": float("nan")})


# --- evaluation errors -------------------------------------------------------------------------

@pytest.mark.parametrize("expr, values, message", [
    ("sign(i)", {}, missing_function("sign")),
    ("sin(1,i)", {}, missing_function("sin")),
    ("atan(i,1)", {}, missing_function("atan")),
    ("Sin(i)", {}, missing_function("Sin")),
    ("foo(x)+i", {"x": "1"}, missing_function("foo")),
    ("foo(x)+i", {}, missing_value("x")),
    ("sin(x,1/0)+i", {}, missing_value("x")),  # arguments come before the lookup
    ("sin(1,1/0)+i", {}, DIV_ZERO),
    ("(1|x)+i", {}, missing_value("x")),  # no short-circuit
    ("(0&x)*i", {}, missing_value("x")),
    ("x+i", {"X": "1"}, missing_value("x")),
    ("1/0+i", {}, DIV_ZERO),
    ("0/0+i", {}, DIV_ZERO),
    ("1/(i-i)", {}, DIV_ZERO),
    ("i/(0*i)", {}, DIV_ZERO),
    ("x/0+y*i", {"x": "1"}, DIV_ZERO),  # the left operand fails before y is looked up
    ("x/y+i", {"x": "1", "y": "-0"}, DIV_ZERO),
])
def test_evaluation_errors(expr, values, message):
    with pytest.raises(ValueError) as e:
        get(expr, values=values)
    assert str(e.value) == message


@pytest.mark.parametrize("y", [0.0, -0.0])
def test_float_zero_divisor(y):
    with pytest.raises(ValueError) as e:
        Velmora("x/y+i").get_from_float({"x": 1.0, "y": y})
    assert str(e.value) == DIV_ZERO


@pytest.mark.parametrize("step", [16, 24, 1024, 8192])
@pytest.mark.parametrize("expr, values", [
    ("abs(log(0))+i", {}),
    ("abs(x+i)", {"x": "inf"}),
    ("abs(x*2+i)", {"x": "-inf"}),
])
def test_abs_of_infinite_part_overflows(step, expr, values):
    with pytest.raises(OverflowError) as e:
        get(expr, step, values=values)
    message = str(e.value)
    assert message.startswith("Error in function boost::math::hypot<")
    assert message.endswith(": Overflow Error")


def test_abs_of_nan_part_raises_nothing():
    assert "nan" in get("abs(x+i)", values={"x": "nan"})


# --- values as text and as floats --------------------------------------------------------------

@pytest.mark.parametrize("text", ["", "+", "-", ".", "e5", "1e", "1e+", "1,5", " 1", "1 ", "0x10",
                                  "1+2i", "(1,2)", "i", "5u", "1\x005", "nan1", "--1"])
def test_unreadable_value_texts(text):
    with pytest.raises(RuntimeError) as e:
        get("x+i", values={"x": text})
    assert str(e.value) == UNREADABLE


def test_reading_error_wins_over_everything():
    # an unused name is still read, before any node is evaluated
    with pytest.raises(RuntimeError) as e:
        get("1/0+y*i", values={"unused": "abc"})
    assert str(e.value) == UNREADABLE


@pytest.mark.parametrize("text, real", [
    ("nan", "nan"), ("NaN", "nan"), ("NAN", "nan"),
    ("inf", "inf"), ("INF", "inf"), ("-inf", "-inf"), ("+inf", "inf"),
    ("Infinity", "inf"), ("-Infinity", "-inf"), ("infinity", "inf"), ("INFINITY", "inf"),
    ("1.", "1"), (".5", "0.5"), ("-2.5E1", "-25"), ("+0.125e+1", "1.25"), ("007", "7"),
])
def test_readable_value_texts(text, real):
    assert get("x+2*i", values={"x": text}) == real + "+i*(2)"


@pytest.mark.parametrize("value, real", [
    (float("nan"), "nan"), (float("inf"), "inf"), (float("-inf"), "-inf"), (-2.5, "-2.5"),
])
def test_special_float_values(value, real):
    assert Velmora("x+2*i").get_from_float({"x": value}) == real + "+i*(2)"


@pytest.mark.parametrize("step", LOW_STEPS + HIGH_STEPS)
def test_decimal_fraction_is_rounded_in_binary(step):
    digits = 2 * step + 10
    text = get("x+0*i", step, values={"x": "0.1"}, digits=digits)
    assert text == get("0.1+0*i", step, digits=digits)
    re_text, im_text = parts(text)
    assert im_text == "0"
    error = abs(Fraction(re_text) - Fraction(1, 10)) / Fraction(1, 10)
    assert 0 < error < Fraction(1, 10 ** step)


@pytest.mark.parametrize("step", [16, 24, 1024, 8192])
def test_float_value_is_exact(step):
    text = Velmora("x+0*i", precision=step).get_from_float({"x": 0.1}, 80, 0)
    assert text == "0.1000000000000000055511151231257827021181583404541015625+i*(0)"


def test_values_for_pi_and_unit_are_ignored():
    expr = "pi+2*i"
    assert get(expr, values={"pi": "1", "i": "5"}) == get(expr)


# Exponents beyond the reader's own range give infinity or zero, as a literal and as a value text.
HUGE_EXPONENTS = [
    ("1e9223372036854775808", "inf"),
    ("1e18446744073709551616", "inf"),
    ("1e99999999999999999999", "inf"),
    ("1E+99999999999999999999", "inf"),
    ("1e9223372036854775807", "inf"),
    ("1e4294967296", "inf"),
    ("1e2147483648", "inf"),
    ("0.001e99999999999999999999", "inf"),
    ("1e-99999999999999999999", "0"),
    ("1e-9223372036854775809", "0"),
    ("1e-2147483649", "0"),
    ("123456789e-99999999999999999999", "0"),
    ("0e99999999999999999999", "0"),
]


@pytest.mark.parametrize("step", [16, 1024, 8192])
@pytest.mark.parametrize("number, real", HUGE_EXPONENTS, ids=[c[0] for c in HUGE_EXPONENTS])
def test_huge_exponents(step, number, real):
    assert get("2*i+" + number, step) == real + "+i*(2)"
    assert get("x+2*i", step, values={"x": number}) == real + "+i*(2)"


def test_negative_huge_value_text():
    assert get("x+2*i", values={"x": "-1e99999999999999999999"}) == "-inf+i*(2)"


def test_huge_exponent_does_not_crash():
    code = ("from _velmora import Velmora\n"
            "for p in (16, 8192):\n"
            "    Velmora('2*i+1e9223372036854775808', p).get()\n"
            "    Velmora('x+i', p).get({'x': '1e9223372036854775808'})\n"
            "print('ok')\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stderr[-500:]


# --- result text -------------------------------------------------------------------------------

@pytest.mark.parametrize("expr, unit, digits, fmt, answer", [
    ("i*i", "i", 0, 0, "-1+i*(0)"),
    ("1-2*i", "i", 0, 0, "1+i*(-2)"),
    ("-1.5-2.5*i", "i", 0, 0, "-1.5+i*(-2.5)"),
    ("1/4-i/8", "i", 0, 0, "0.25+i*(-0.125)"),
    ("j", "j", 0, 0, "0+i*(1)"),
    ("3*j-1", "j", 0, 0, "-1+i*(3)"),
    ("1+2*i", "i", 3, FmtFlags.scientific, "1.000e+00+i*(2.000e+00)"),
    ("1+2*i", "i", 5, FmtFlags.fixed, "1.00000+i*(2.00000)"),
    ("1+2*i", "i", 0, FmtFlags.showpos, "+1+i*(+2)"),
    ("1/3-i/3", "i", 5, 0, "0.33333+i*(-0.33333)"),
    ("i*1e30-1e-30", "i", 3, 0, "-1e-30+i*(1e+30)"),
])
def test_result_text(expr, unit, digits, fmt, answer):
    assert get(expr, unit=unit, digits=digits, fmt=fmt) == answer


@pytest.mark.parametrize("step", LOW_STEPS + HIGH_STEPS)
def test_default_text_carries_the_step(step):
    text = get("pi*(1-i)", step)
    with mpmath.workdps(step + 10):
        re_part, im_part = (mpf(p) for p in parts(text))
        assert abs(re_part - mpmath.pi) <= mpf(10) ** (1 - step)
        assert im_part == -re_part
    assert len(parts(text)[0]) > step


# --- leading signs -----------------------------------------------------------------------------

@pytest.mark.parametrize("expr, values, answer", [
    ("1-2*-i", {}, "1+i*(2)"),
    ("i-2*-i", {}, "0+i*(3)"),
    ("1-2/-i", {}, "1+i*(-2)"),
    ("1+2*+i", {}, "1+i*(2)"),
    ("i-x*-y", {"x": "2", "y": "3"}, "6+i*(1)"),
    ("i+x^-y", {"x": "2", "y": "3"}, "0.125+i*(1)"),
    ("--i", {}, "0+i*(1)"),
    ("x--i", {"x": "1"}, "1+i*(1)"),
    ("x-+-i", {"x": "1"}, "1+i*(1)"),
    ("-x^2+i", {"x": "2"}, "-4+i*(1)"),
])
def test_sign_after_operator(expr, values, answer):
    assert get(expr, values=values) == answer


@pytest.mark.parametrize("first", "+-*/")
@pytest.mark.parametrize("second", "*/^")
@pytest.mark.parametrize("sign", "+-")
def test_sign_after_operator_leads_the_next_operand(first, second, sign):
    values = {"x": "2", "y": "3", "z": "5"}
    signed = "(i+x)%sy%s%sz" % (first, second, sign)
    bracketed = "(i+x)%sy%s(0%sz)" % (first, second, sign)
    assert get(signed, values=values) == get(bracketed, values=values)


@pytest.mark.parametrize("expr, values, answer", [
    ("-0", {}, "0+i*(-1)"),
    ("+0", {}, "0+i*(1)"),
    ("--0", {}, "0+i*(1)"),
    ("0*0", {}, "-1+i*(0)"),
    ("-x+0-0", {"x": "1"}, "-1+i*(0)"),  # the sign's zero is 0+0i, not the unit
    ("-x*0", {"x": "2"}, "0+i*(-2)"),
    ("x-0", {"x": "3"}, "3+i*(-1)"),
])
def test_zero_as_unit(expr, values, answer):
    assert get(expr, unit="0", values=values) == answer


def test_digit_unit_and_numbers():
    assert get("2", unit="2") == "0+i*(1)"
    assert get("-2", unit="2") == "0+i*(-1)"
    assert get("2.5*2", unit="2") == "0+i*(2.5)"


# --- variables and copies ----------------------------------------------------------------------

@pytest.mark.parametrize("expr, unit, ci, names", [
    ("x*i+y", "i", False, {"x", "y"}),
    ("2*i+pi", "i", False, set()),
    ("x*x+x+i", "i", False, {"x"}),
    ("X+x+i", "i", False, {"X", "x"}),
    ("sin(x)+f(y,z)+i", "i", False, {"x", "y", "z"}),
    ("-x+e*i", "i", False, {"x", "e"}),
    ("i*j+k", "j", False, {"i", "k"}),
    ("X*I+Y", "i", True, {"x", "y"}),
])
def test_variables(expr, unit, ci, names):
    assert Velmora(expr, imaginary_unit=unit, case_insensitive=ci).variables() == names


def test_copy_is_independent():
    source = Velmora("(1+2*i)*x", precision=64)
    copy = source.copy()
    assert copy.get_precision() == 64
    assert copy.get_expression() == "(1+2*i)*x"
    assert copy.variables() == {"x"}
    for x in ("0.5", "-3", "1e10"):
        assert copy.get({"x": x}) == source.get({"x": x})
    before = source.get({"x": "0.1"})
    copy.set_expression("x+1")
    copy.set_precision(16)
    assert copy.get({"x": "2"}) == "3"
    assert source.get({"x": "0.1"}) == before
    second = source.copy()
    del source
    assert second.get({"x": "0.1"}) == before
    assert second.copy().get({"x": "0.1"}) == before


def test_copy_keeps_unit_and_mode():
    copy = Velmora("j*x", imaginary_unit="j", case_insensitive=True).copy()
    assert copy.get({"x": "2"}) == "0+i*(2)"
    copy.set_expression("I*J")
    assert copy.variables() == {"i"}
    assert copy.get({"i": "3"}) == "0+i*(3)"


def test_switching_kinds():
    v = Velmora("x+1")
    assert v.get({"x": "1"}) == "2"
    v.set_expression("x+i")
    assert v.get({"x": "1"}) == "1+i*(1)"
    v.set_expression("x*2")
    assert v.get({"x": "1"}) == "2"
