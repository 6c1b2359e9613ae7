"""Partial derivatives of complex expressions through Velmora.get_derivative."""
import re

import mpmath
import pytest
import sympy

from _velmora import FmtFlags, Velmora

from derivative_support import (
    FUNCTION_STEPS, ARITHMETIC_STEPS, with_steps, SYMBOLS, NOT_FOUND_D, NOT_FOUND_F, NO_VALUE, LEFT_PATH, RIGHT_PATH,
    DIV_OP, ASIN_MSG, ACOS_MSG, LOG_MSG, SQRT_MSG, symbolic, to_mpf, run_child, ABS_MSG, UNREADABLE)


def derivative(expression, variable, values=None, step=24, digits=0, fmt=0, unit="i"):
    return Velmora(expression, step, unit).get_derivative(variable, values or {}, digits, fmt)


def expected_value(sympy_text, variable, values, digits):
    func = symbolic(sympy_text, variable)
    with mpmath.workdps(digits + 30):
        args = [mpmath.mpf(values.get(n, "0")) for n in sorted(SYMBOLS)]
        return mpmath.mpc(func(*args))


def split_derivative_text(text):
    """Real and imaginary texts of "(re,im)", or the real text alone."""
    if text.startswith("("):
        assert text.endswith(")") and text.count(",") == 1, text
        real, imag = text[1:-1].split(",")
        return real, imag
    assert "," not in text and "i" not in text.replace("inf", ""), text
    return text, None


def split_value_text(text):
    real, sep, rest = text.partition("+i*(")
    assert sep and rest.endswith(")"), text
    return real, rest[:-1]


def assert_close(text, expected, step):
    real, imag = split_derivative_text(text)
    with mpmath.workdps(step + 30):
        got = mpmath.mpc(to_mpf(real), to_mpf(imag) if imag is not None else 0)
        # A few digits of slack for the rounding of the intermediate results.
        tolerance = mpmath.mpf(10) ** (5 - step) * max(abs(expected), 1)
        assert abs(got - expected) <= tolerance, (text, mpmath.nstr(expected, 40))
        if imag is None:
            assert abs(expected.imag) <= tolerance, (text, mpmath.nstr(expected, 40))


# (expression, the same in sympy syntax, variable, values)
RULE_CASES = [
    ("x*i+y", "x*I+y", "x", {"x": "1.5", "y": "2"}),
    ("(x+i)*(y-2*i)", "(x+I)*(y-2*I)", "x", {"x": "0.5", "y": "-1.25"}),
    ("(x+i)*(y-2*i)", "(x+I)*(y-2*I)", "y", {"x": "0.5", "y": "-1.25"}),
    ("(x-i)-y*i", "(x-I)-y*I", "y", {"x": "0.5", "y": "3"}),
    ("(x+i)/(y-i)", "(x+I)/(y-I)", "x", {"x": "0.7", "y": "1.9"}),
    ("(x+i)/(y-i)", "(x+I)/(y-I)", "y", {"x": "0.7", "y": "1.9"}),
    ("x^(1+i)", "x**(1+I)", "x", {"x": "1.3"}),
    ("(1+i)^x", "(1+I)**x", "x", {"x": "0.8"}),
    ("(x+i)^y", "(x+I)**y", "x", {"x": "0.5", "y": "2.5"}),
    ("(x+i)^y", "(x+I)**y", "y", {"x": "0.5", "y": "2.5"}),
    ("sin(x+i)", "sin(x+I)", "x", {"x": "0.7"}),
    ("asin(x+i)", "asin(x+I)", "x", {"x": "0.3"}),
    ("cos(x*i)", "cos(x*I)", "x", {"x": "1.1"}),
    ("acos(x*i)", "acos(x*I)", "x", {"x": "0.6"}),
    ("tan(x+i)", "tan(x+I)", "x", {"x": "-0.4"}),
    ("atan(x+2*i)", "atan(x+2*I)", "x", {"x": "0.9"}),
    ("log(x+i)", "log(x+I)", "x", {"x": "-1.5"}),
    ("sqrt(x-i)", "sqrt(x-I)", "x", {"x": "-2.5"}),
    ("exp(x*i)", "exp(x*I)", "x", {"x": "2.2"}),
    # Real arguments outside the real domains take principal complex values.
    ("log(x)*i", "log(x)*I", "x", {"x": "-2"}),
    ("sqrt(x)+i", "sqrt(x)+I", "x", {"x": "-4"}),
    ("asin(x)+i", "asin(x)+I", "x", {"x": "2"}),
    ("acos(x)*i", "acos(x)*I", "x", {"x": "-3"}),
    ("sin(x)+cos(x)*i", "sin(x)+cos(x)*I", "x", {"x": "0.25"}),
    # Negative bases go through the principal complex power; the exponent rule is skipped.
    ("x^2+i", "x**2+I", "x", {"x": "-3"}),
    ("x^3*i", "x**3*I", "x", {"x": "-2"}),
]

CHAIN_CASES = [
    ("exp(sin(x*i))*log(x+i)", "exp(sin(x*I))*log(x+I)", "x", {"x": "0.6"}),
    ("sqrt(x*x+i)/(x-i)", "sqrt(x*x+I)/(x-I)", "x", {"x": "1.2"}),
    ("atan(x*i+y)^2", "atan(x*I+y)**2", "y", {"x": "0.3", "y": "0.8"}),
    ("tan(log(x+i))*cos(y*x*i)", "tan(log(x+I))*cos(y*x*I)", "x", {"x": "0.9", "y": "0.4"}),
    ("asin(x/(2+i))-acos(x*y*i)", "asin(x/(2+I))-acos(x*y*I)", "y", {"x": "0.5", "y": "0.7"}),
    ("-x^2*i", "-(x**2)*I", "x", {"x": "1.5"}),
    ("2^i^x", "(2**I)**x", "x", {"x": "0.5"}),
]

ARITHMETIC_CASES = [
    ("(x+i)*(x-2*i)/(x+pi*i)+sqrt(x+i)", "(x+I)*(x-2*I)/(x+pi*I)+sqrt(x+I)", "x", {"x": "0.7"}),
    ("sqrt(x*y-i)/(y+i)-x*y*pi", "sqrt(x*y-I)/(y+I)-x*y*pi", "y", {"x": "2.5", "y": "-1.5"}),
]


@pytest.mark.parametrize("step", FUNCTION_STEPS)
@pytest.mark.parametrize("expression,sympy_text,variable,values", RULE_CASES + CHAIN_CASES)
def test_matches_symbolic_derivative(expression, sympy_text, variable, values, step):
    text = derivative(expression, variable, values, step)
    assert_close(text, expected_value(sympy_text, variable, values, step), step)


@pytest.mark.parametrize("step", ARITHMETIC_STEPS)
@pytest.mark.parametrize("expression,sympy_text,variable,values", ARITHMETIC_CASES)
def test_matches_symbolic_derivative_at_large_steps(expression, sympy_text, variable, values, step):
    text = derivative(expression, variable, values, step)
    assert_close(text, expected_value(sympy_text, variable, values, step), step)


@pytest.mark.parametrize("step", [16, 8192])
@pytest.mark.parametrize(
    "expression,variable,values,expected",
    [
        ("x*i", "x", {"x": "3"}, "(0,1)"),
        ("x*i", "X", {"x": "3"}, "0"),
        ("-x*i", "x", {"x": "3"}, "(0,-1)"),
        ("x*2*i+y", "y", {"x": "1", "y": "4"}, "1"),
        ("x*2*i+y", "x", {"x": "1", "y": "4"}, "(0,2)"),
        ("x*i*i", "x", {"x": "5"}, "-1"),
        ("(x+i)*(x-i)", "x", {"x": "3"}, "6"),
        ("x/(1+i)", "x", {"x": "3"}, "(0.5,-0.5)"),
        ("i", "x", {}, "0"),
        ("pi*i", "x", {}, "0"),
        ("2.5+i", "", {}, "0"),
        ("sqrt(x)+i", "x", {"x": "-4"}, "(0,-0.25)"),
        ("sqrt(x)*i", "x", {"x": "4"}, "(0,0.25)"),
    ],
)
def test_exact_results(expression, variable, values, expected, step):
    assert derivative(expression, variable, values, step) == expected


@pytest.mark.parametrize("step", FUNCTION_STEPS)
@pytest.mark.parametrize(
    "expression,x,expected",
    [
        ("sin(x)+i", "0", "1"),
        ("tan(x)+i", "0", "1"),
        ("asin(x)+i", "0", "1"),
        ("acos(x)+i", "0", "-1"),
        ("atan(x)+i", "0", "1"),
        ("log(x)*i", "2", "(0,0.5)"),
        ("log(x)+i", "2", "0.5"),
        ("exp(x)+i", "0", "1"),
        ("log(2*x)+i", "1", "1"),
        ("log(x*i)", "1", "1"),
        ("exp(x*i)", "0", "(0,1)"),
    ],
)
def test_function_rules_at_simple_points(expression, x, expected, step):
    assert derivative(expression, "x", {"x": x}, step) == expected


@pytest.mark.parametrize("step", [16, 256, 1024])
@pytest.mark.parametrize(
    "expression,variable,values,expected",
    [
        # A term with a zero operand derivative contributes zero, its rule is skipped.
        ("x^2+i", "x", {"x": "0"}, "0"),
        ("x^3*i", "x", {"x": "0"}, "0"),
        ("y^2+x*i", "x", {"x": "0", "y": "0"}, "(0,1)"),
        ("log(y)+x*i", "x", {"x": "1", "y": "0"}, "(0,1)"),
        ("sqrt(y)*x+i", "x", {"x": "1", "y": "0"}, "0"),
        ("asin(y)-acos(y)+x*i", "x", {"x": "1", "y": "-1"}, "(0,1)"),
        ("(x*i)/y", "z", {"x": "1", "y": "0"}, "0"),
        # abs has no rule, which matters only where its argument moves.
        ("abs(y)+x*i", "x", {"x": "3", "y": "-1"}, "(0,1)"),
        ("abs(y*i)", "x", {"y": "2"}, "0"),
    ],
)
def test_zero_derivative_terms(expression, variable, values, expected, step):
    assert derivative(expression, variable, values, step) == expected


FORMATS = [
    (0, 0),
    (5, 0),
    (12, int(FmtFlags.fixed)),
    (20, int(FmtFlags.scientific)),
    (8, int(FmtFlags.scientific) | int(FmtFlags.uppercase) | int(FmtFlags.showpos)),
]


@pytest.mark.parametrize("digits,fmt", FORMATS)
@pytest.mark.parametrize("step", [16, 64])
@pytest.mark.parametrize(
    "expression,value_expression,x",
    [
        ("sin(x+i)", "cos(x+i)", "0.3"),
        ("exp(x*i)", "exp(x*i)*i", "-2.7"),
        ("x*(2-3*i)", "2-3*i", "1"),
    ],
)
def test_text_form_matches_value_parts(expression, value_expression, x, digits, fmt, step):
    text = Velmora(expression, step).get_derivative("x", {"x": x}, digits, fmt)
    real, imag = split_value_text(Velmora(value_expression, step).get({"x": x}, digits, fmt))
    assert text == "(%s,%s)" % (real, imag)


@pytest.mark.parametrize(
    "digits,fmt,expected",
    [
        (0, 0, "-3"),
        (5, int(FmtFlags.scientific), "-3.00000e+00"),
        (4, int(FmtFlags.fixed), "-3.0000"),
    ],
)
def test_zero_imaginary_part_writes_the_real_part_alone(digits, fmt, expected):
    assert derivative("x*(1+i)*(1-i)-x*5", "x", {"x": "2"}, 32, digits, fmt) == expected


def test_both_parts_use_digits_and_format():
    text = derivative("x*(2-0.5*i)", "x", {"x": "1"}, 24, 5, int(FmtFlags.scientific))
    assert text == "(2.00000e+00,-5.00000e-01)"


def test_other_imaginary_unit():
    assert derivative("x*j", "x", {"x": "1"}, 24, unit="j") == "(0,1)"
    # With another unit, i is an ordinary variable.
    assert derivative("x*j+i*x", "x", {"x": "1", "i": "2"}, 24, unit="j") == "(2,1)"


def test_request_leaves_the_object_usable():
    obj = Velmora("(x*i)/y", 24)
    with pytest.raises(ValueError):
        obj.get_derivative("x", {"x": "1", "y": "0"})
    assert obj.get_derivative("x", {"x": "1", "y": "2"}) == "(0,0.5)"
    assert obj.copy().get_derivative("y", {"x": "1", "y": "2"}) == "(0,-0.25)"


@pytest.mark.parametrize(
    "expression,variable,values,message,step",
    with_steps([
        ("x*i|y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "|"),
        ("x*i&y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "&"),
        ("x*i=y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "="),
        # The lookup happens even where nothing depends on the variable.
        ("y|i", "x", {"y": "1"}, NOT_FOUND_D % "|"),
        ("sign(x*i)", "x", {"x": "1"}, NOT_FOUND_D % "sign"),
        ("sign(y+i)", "x", {"y": "1"}, NOT_FOUND_D % "sign"),
        ("foo(x*i)", "x", {"x": "1"}, NOT_FOUND_D % "foo"),
        ("Sin(x*i)", "x", {"x": "1"}, NOT_FOUND_D % "Sin"),
        ("sin(x,i)", "x", {"x": "1"}, NOT_FOUND_D % "sin"),
        ("sign(x)*i", "x", {"x": "1"}, NOT_FOUND_F % "sign"),
        ("x+y*i", "x", {"x": "1"}, NO_VALUE % "y"),
        ("x*y*i", "x", {}, NO_VALUE % "x"),
        ("-x*i", "x", {}, NO_VALUE % "x"),
        ("(x*i)/y", "x", {"x": "1", "y": "0"}, LEFT_PATH),
        ("(x+i)/(x-1)", "x", {"x": "1"}, LEFT_PATH),
        # The left term vanishes, so the right rule meets the zero first.
        ("(x*i)/y", "y", {"x": "1", "y": "0"}, RIGHT_PATH),
        ("i/x", "x", {"x": "0"}, RIGHT_PATH),
        ("x*i+1/y", "x", {"x": "1", "y": "0"}, DIV_OP),
        ("asin(x)+i", "x", {"x": "1"}, ASIN_MSG),
        ("asin(x)+i", "x", {"x": "-1"}, ASIN_MSG),
        ("acos(x)*i", "x", {"x": "1"}, ACOS_MSG),
        ("acos(x)*i", "x", {"x": "-1"}, ACOS_MSG),
        ("log(x)+i", "x", {"x": "0"}, LOG_MSG),
        ("log(x*i)", "x", {"x": "-0"}, LOG_MSG),
        ("sqrt(x)+i", "x", {"x": "0"}, SQRT_MSG),
        ("abs(x)+i", "x", {"x": "3"}, ABS_MSG),
        ("abs(x*i)", "x", {"x": "0"}, ABS_MSG),
    ]),
)
def test_errors(expression, variable, values, message, step):
    with pytest.raises(ValueError) as err:
        derivative(expression, variable, values, step)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "expression,variable,values,exception,message",
    [
        # Value texts are read first, also for names not in the expression.
        ("x*i", "x", {"a": "1e5x"}, RuntimeError, UNREADABLE),
        ("x*i", "x", {"x": "1", "zz": "(1,2)"}, RuntimeError, UNREADABLE),
        ("x*i", "x", {"x": "1", "zz": "abc"}, RuntimeError, UNREADABLE),
        ("foo(x*i)", "x", {"x": "1", "zz": "1 "}, RuntimeError, UNREADABLE),
        ("abs(x)+i", "x", {"x": "1", "zz": "--1"}, RuntimeError, UNREADABLE),
        # Left operand (value, then derivative) before the right operand.
        ("foo(x*i)+y", "x", {"x": "1"}, ValueError, NOT_FOUND_F % "foo"),
        ("log(x*i)+w", "x", {"x": "0"}, ValueError, LOG_MSG),
        ("abs(x)+sqrt(x*i)", "x", {"x": "0"}, ValueError, ABS_MSG),
        ("sqrt(x*i)+abs(x)", "x", {"x": "0"}, ValueError, SQRT_MSG),
        # Right value before right derivative.
        ("x*i+y/z", "y", {"x": "1", "y": "1", "z": "0"}, ValueError, DIV_OP),
        # Everything below a node before its own lookup and rules.
        ("log(x*i)|1", "x", {"x": "0"}, ValueError, LOG_MSG),
        ("(x*i)|y", "x", {"x": "1"}, ValueError, NO_VALUE % "y"),
        ("abs(x*i)/y", "x", {"x": "1", "y": "0"}, ValueError, ABS_MSG),
        ("log(x)/(y*i)", "x", {"x": "0", "y": "0"}, ValueError, LOG_MSG),
        ("sign(sqrt(x)+i)", "x", {"x": "0"}, ValueError, SQRT_MSG),
    ],
)
def test_error_order(expression, variable, values, exception, message):
    with pytest.raises(exception) as err:
        derivative(expression, variable, values)
    assert type(err.value) is exception
    assert str(err.value) == message


@pytest.mark.parametrize(
    "y,expected",
    [("2", "(0,3)"), ("-2.5e1", "(0,-24)"), ("+0", "(0,1)"), ("0.5e1", "(0,6)")],
)
def test_value_texts_are_real_parts(y, expected):
    assert derivative("x*(y+1)*i", "x", {"x": "1", "y": y}) == expected


def test_nan_value_passes_through_the_rules():
    assert derivative("sin(x)*i", "x", {"x": "nan"}) == "(nan,nan)"


@pytest.mark.parametrize("text", ["", "3\x009", "1e", "."])
def test_value_texts_read_only_in_part_are_refused(text):
    # Nothing unreadable is silently taken as a number: not the empty text, not a prefix.
    with pytest.raises(RuntimeError) as info:
        derivative("x^2+i", "x", {"x": "3", "y": text})
    assert str(info.value) == "Unable to parse string as a valid floating point number."


def test_deep_expressions():
    out = run_child("""
        from _velmora import Velmora
        n = 10000
        chains = ["i*0+" + "+".join(["x"] * (n + 1)),
                  "x+(" * n + "x*i" + ")" * n]
        for step in (16, 8192):
            for text in chains:
                print(Velmora(text, step).get_derivative("x", {"x": "0.5"}))
        print(Velmora("abs(" * n + "x*i" + ")" * n, 16).get_derivative("y", {"x": "1"}))
    """)
    assert out == ["10001", "(10000,1)"] * 2 + ["0"]
