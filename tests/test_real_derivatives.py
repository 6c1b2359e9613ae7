"""Partial derivatives of real expressions through Velmora.get_derivative."""

import mpmath
import pytest
import sympy

from _velmora import FmtFlags, Velmora

from derivative_support import (
    FUNCTION_STEPS, ARITHMETIC_STEPS, with_steps, SYMBOLS, NOT_FOUND_D, NOT_FOUND_F, NO_VALUE, LEFT_PATH, RIGHT_PATH,
    DIV_OP, ASIN_MSG, ACOS_MSG, LOG_MSG, SQRT_MSG, symbolic, to_mpf, run_child)


def derivative(expression, variable, values=None, step=24, digits=0, fmt=0):
    return Velmora(expression, step).get_derivative(variable, values or {}, digits, fmt)


def expected_value(sympy_text, variable, values, digits):
    func = symbolic(sympy_text, variable)
    with mpmath.workdps(digits + 30):
        args = [mpmath.mpf(values.get(n, "0")) for n in sorted(SYMBOLS)]
        return func(*args)


def assert_close(text, expected, step):
    # A few digits of slack for the rounding of the intermediate results.
    with mpmath.workdps(step + 30):
        got = to_mpf(text)
        tolerance = mpmath.mpf(10) ** (5 - step) * max(abs(expected), 1)
        assert abs(got - expected) <= tolerance, (text, mpmath.nstr(expected, 40))


# (expression, the same in sympy syntax, variable, values)
RULE_CASES = [
    ("x+y", "x+y", "x", {"x": "1.25", "y": "-3.5"}),
    ("x+y", "x+y", "y", {"x": "1.25", "y": "-3.5"}),
    ("x-y", "x-y", "y", {"x": "1.25", "y": "-3.5"}),
    ("x*y", "x*y", "x", {"x": "0.3", "y": "-7.1"}),
    ("x*y", "x*y", "y", {"x": "0.3", "y": "-7.1"}),
    ("x/y", "x/y", "x", {"x": "2.2", "y": "0.7"}),
    ("x/y", "x/y", "y", {"x": "2.2", "y": "0.7"}),
    ("x^y", "x**y", "x", {"x": "1.7", "y": "2.3"}),
    ("x^y", "x**y", "y", {"x": "1.7", "y": "2.3"}),
    ("x^3", "x**3", "x", {"x": "-1.3"}),
    ("2^x", "2**x", "x", {"x": "0.6"}),
    ("sin(x)", "sin(x)", "x", {"x": "0.7"}),
    ("asin(x)", "asin(x)", "x", {"x": "-0.3"}),
    ("cos(x)", "cos(x)", "x", {"x": "2.1"}),
    ("acos(x)", "acos(x)", "x", {"x": "0.45"}),
    ("tan(x)", "tan(x)", "x", {"x": "1.2"}),
    ("atan(x)", "atan(x)", "x", {"x": "-2.5"}),
    ("log(x)", "log(x)", "x", {"x": "3.3"}),
    ("sqrt(x)", "sqrt(x)", "x", {"x": "0.9"}),
    ("exp(x)", "exp(x)", "x", {"x": "-1.1"}),
    ("abs(x)", "Abs(x)", "x", {"x": "-0.8"}),
    ("abs(x)", "Abs(x)", "x", {"x": "0.8"}),
]

CHAIN_CASES = [
    ("sin(x^2)*exp(-x)", "sin(x**2)*exp(-x)", "x", {"x": "0.9"}),
    ("log(sqrt(x)+atan(x*y))", "log(sqrt(x)+atan(x*y))", "y", {"x": "1.5", "y": "0.4"}),
    ("log(sqrt(x)+atan(x*y))", "log(sqrt(x)+atan(x*y))", "x", {"x": "1.5", "y": "0.4"}),
    ("tan(cos(x))/(1+x^2)", "tan(cos(x))/(1+x**2)", "x", {"x": "0.35"}),
    ("x^x", "x**x", "x", {"x": "2.5"}),
    ("asin(x/2)^2+acos(x/3)*y", "asin(x/2)**2+acos(x/3)*y", "x", {"x": "1.1", "y": "3"}),
    ("exp(sin(cos(x*y)))-abs(x-y)", "exp(sin(cos(x*y)))-Abs(x-y)", "y", {"x": "0.2", "y": "1.3"}),
    # '^' groups to the left and a leading sign covers the tighter operators.
    ("2^3^x", "(2**3)**x", "x", {"x": "0.5"}),
    ("-x^2+3*x", "-(x**2)+3*x", "x", {"x": "1.5"}),
    ("x-y-z", "x-y-z", "z", {"x": "1", "y": "2", "z": "3"}),
    ("sqrt(x*y)/(x+pi)-y/x", "sqrt(x*y)/(x+pi)-y/x", "x", {"x": "1.7", "y": "2.9"}),
]

ARITHMETIC_CASES = [
    ("sqrt(x)*x^3/(x+pi)", "sqrt(x)*x**3/(x+pi)", "x", {"x": "0.7"}),
    ("(x-y)/(x*y+pi)-sqrt(y/x)", "(x-y)/(x*y+pi)-sqrt(y/x)", "y", {"x": "2.5", "y": "1.5"}),
    ("pi*x^2-y*sqrt(x)", "pi*x**2-y*sqrt(x)", "x", {"x": "3", "y": "0.125"}),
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


@pytest.mark.parametrize(
    "expression,variable,values,expected,step",
    with_steps([
        ("x", "x", {}, "1"),
        ("x", "y", {}, "0"),
        ("x", "X", {}, "0"),
        ("x", "", {}, "0"),
        ("2.5", "x", {}, "0"),
        ("pi", "x", {}, "0"),
        ("x*y", "x", {"x": "3", "y": "5"}, "5"),
        ("x*y", "y", {"x": "3", "y": "5"}, "3"),
        ("x*y", "z", {"x": "3", "y": "5"}, "0"),
        ("x-y", "x", {"x": "3", "y": "5"}, "1"),
        ("x-y", "y", {"x": "3", "y": "5"}, "-1"),
        ("-x", "x", {"x": "5"}, "-1"),
        ("x/y", "x", {"x": "1", "y": "4"}, "0.25"),
        ("1/x", "x", {"x": "2"}, "-0.25"),
        ("x^3", "x", {"x": "2"}, "12"),
        ("x^2", "x", {"x": "3"}, "6"),
        ("sqrt(x)", "x", {"x": "4"}, "0.25"),
        ("sqrt(x)*sqrt(x)", "x", {"x": "4"}, "1"),
        ("abs(x)", "x", {"x": "3"}, "1"),
        ("abs(x)", "x", {"x": "-3"}, "-1"),
        ("abs(x)", "x", {"x": "0"}, "0"),
        ("abs(x)", "x", {"x": "nan"}, "1"),
    ]),
)
def test_exact_results(expression, variable, values, expected, step):
    assert derivative(expression, variable, values, step) == expected


@pytest.mark.parametrize("step", FUNCTION_STEPS)
@pytest.mark.parametrize(
    "expression,x,expected",
    [
        ("sin(x)", "0", "1"),
        ("cos(x)", "0", "0"),
        ("tan(x)", "0", "1"),
        ("exp(x)", "0", "1"),
        ("asin(x)", "0", "1"),
        ("acos(x)", "0", "-1"),
        ("atan(x)", "0", "1"),
        ("atan(x)", "1", "0.5"),
        ("log(x)", "2", "0.5"),
        ("log(x)", "-2", "-0.5"),
        ("log(2*x)", "1", "1"),
    ],
)
def test_function_rules_at_simple_points(expression, x, expected, step):
    assert derivative(expression, "x", {"x": x}, step) == expected


@pytest.mark.parametrize(
    "expression,x",
    [("sqrt(x)", "-4"), ("asin(x)", "2"), ("acos(x)", "-2"), ("x^y", "-1"), ("sin(x)", "nan")],
)
def test_outside_the_domain_gives_nan_without_error(expression, x):
    # Only the derivative by y meets log of a negative base.
    variable = "y" if expression == "x^y" else "x"
    assert derivative(expression, variable, {"x": x, "y": "2.5"}) == "nan"


@pytest.mark.parametrize(
    "expression,variable,values,expected,step",
    with_steps([
        # A term with a zero operand derivative contributes zero, its rule is skipped.
        ("x^2", "x", {"x": "0"}, "0"),
        ("x^2", "x", {"x": "-3"}, "-6"),
        ("x^3", "x", {"x": "-2"}, "12"),
        ("log(y)+x", "x", {"x": "1", "y": "0"}, "1"),
        ("log(y)", "x", {"y": "0"}, "0"),
        ("sqrt(y)*x", "x", {"x": "1", "y": "0"}, "0"),
        ("sqrt(x*x)", "x", {"x": "0"}, "0"),
        ("sqrt(x*x)", "x", {"x": "-2"}, "-1"),
        ("asin(y)+acos(y)+x", "x", {"x": "1", "y": "1"}, "1"),
        ("x/y", "z", {"x": "1", "y": "0"}, "0"),
        ("y/z", "x", {"y": "1", "z": "0"}, "0"),
        ("x*y^2", "x", {"x": "5", "y": "0"}, "0"),
        ("x*y^2", "y", {"x": "5", "y": "-1"}, "-10"),
        # sign is piecewise constant.
        ("sign(x)", "x", {"x": "0"}, "0"),
        ("sign(x)", "x", {"x": "-2"}, "0"),
        ("sign(x)", "x", {"x": "7"}, "0"),
        ("sign(x^2)", "x", {"x": "3"}, "0"),
        ("x+sign(x)", "x", {"x": "3"}, "1"),
    ]),
)
def test_zero_derivative_terms_and_sign(expression, variable, values, expected, step):
    assert derivative(expression, variable, values, step) == expected


@pytest.mark.parametrize("step", [16, 256])
def test_power_keeps_the_exponent_rule(step):
    values = {"x": "3"}
    expected = expected_value("2**x", "x", values, step)
    assert_close(derivative("2^x", "x", values, step), expected, step)
    # The base rule vanishes with the base, the exponent rule does not.
    assert_close(derivative("y^x", "x", {"x": "2", "y": "0.5"}, step),
                 expected_value("y**x", "x", {"x": "2", "y": "0.5"}, step), step)


FORMATS = [
    (0, 0),
    (5, 0),
    (12, int(FmtFlags.fixed)),
    (20, int(FmtFlags.scientific)),
    (8, int(FmtFlags.scientific) | int(FmtFlags.uppercase) | int(FmtFlags.showpos)),
    (40, int(FmtFlags.showpoint)),
]


@pytest.mark.parametrize("digits,fmt", FORMATS)
@pytest.mark.parametrize("step", [16, 64])
@pytest.mark.parametrize(
    "expression,variable,value_expression,values",
    [
        ("sin(x)", "x", "cos(x)", {"x": "0.3"}),
        ("exp(x)", "x", "exp(x)", {"x": "-2.7"}),
        ("log(x)", "x", "1/x", {"x": "7"}),
        ("x*y", "x", "y", {"x": "1", "y": "-123.456789e-7"}),
        ("x^3", "x", "x^2*3", {"x": "1.1"}),
    ],
)
def test_text_equals_value_text(expression, variable, value_expression, values, digits, fmt, step):
    text = Velmora(expression, step).get_derivative(variable, values, digits, fmt)
    assert text == Velmora(value_expression, step).get(values, digits, fmt)


def test_keyword_arguments_and_defaults():
    obj = Velmora("x^2*y", 32)
    assert obj.get_derivative("x", {"x": "2", "y": "3"}) == "12"
    assert obj.get_derivative(variable="y", variables_to_values={"x": "2", "y": "3"},
                              digits=3, format=int(FmtFlags.scientific)) == "4.000e+00"
    assert Velmora("x").get_derivative("x") == "1"


def test_case_insensitive_expression_uses_names_unchanged():
    obj = Velmora("X*Y", 24, "i", True)
    assert obj.get_derivative("x", {"x": "2", "y": "3"}) == "3"
    assert obj.get_derivative("X", {"x": "2", "y": "3"}) == "0"
    with pytest.raises(ValueError) as err:
        obj.get_derivative("x", {"X": "2", "Y": "3"})
    assert str(err.value) == NO_VALUE % "x"


def test_request_leaves_the_object_usable():
    obj = Velmora("x/y", 24)
    with pytest.raises(ValueError):
        obj.get_derivative("x", {"x": "1", "y": "0"})
    assert obj.get_derivative("x", {"x": "1", "y": "2"}) == "0.5"
    assert obj.get({"x": "1", "y": "2"}) == "0.5"


def test_copy_and_precision_change_keep_derivatives():
    obj = Velmora("sqrt(x)", 16)
    clone = obj.copy()
    obj.set_precision(2048)
    assert clone.get_derivative("x", {"x": "2"}) == Velmora("sqrt(x)", 16).get_derivative("x", {"x": "2"})
    assert_close(obj.get_derivative("x", {"x": "2"}), expected_value("sqrt(x)", "x", {"x": "2"}, 2048), 2048)


@pytest.mark.parametrize(
    "expression,variable,values,message,step",
    with_steps([
        ("x|y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "|"),
        ("x&y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "&"),
        ("x=y", "x", {"x": "1", "y": "0"}, NOT_FOUND_D % "="),
        ("x>1", "x", {"x": "3"}, NOT_FOUND_D % ">"),
        ("x<1", "x", {"x": "3"}, NOT_FOUND_D % "<"),
        # The lookup happens even where nothing depends on the variable.
        ("x+(y>1)", "x", {"x": "3", "y": "1"}, NOT_FOUND_D % ">"),
        ("y<1", "x", {"y": "3"}, NOT_FOUND_D % "<"),
        ("foo(x)", "x", {"x": "3"}, NOT_FOUND_D % "foo"),
        ("foo(y)", "x", {"y": "3"}, NOT_FOUND_D % "foo"),
        ("Sin(x)", "x", {"x": "3"}, NOT_FOUND_D % "Sin"),
        ("sin(x,y)", "x", {"x": "3", "y": "1"}, NOT_FOUND_D % "sin"),
        ("sin(x,y)", "z", {"x": "3", "y": "1"}, NOT_FOUND_D % "sin"),
        ("foo(x)*2", "x", {"x": "3"}, NOT_FOUND_F % "foo"),
        ("x*y", "x", {"x": "3"}, NO_VALUE % "y"),
        ("x*y", "x", {}, NO_VALUE % "x"),
        ("-x", "x", {}, NO_VALUE % "x"),
        ("x+y", "x", {"x": "1"}, NO_VALUE % "y"),
        ("log(y)", "x", {}, NO_VALUE % "y"),
        ("x/y", "x", {"x": "1", "y": "0"}, LEFT_PATH),
        ("x/y", "x", {"x": "nan", "y": "-0"}, LEFT_PATH),
        ("x/x", "x", {"x": "0"}, LEFT_PATH),
        # The left term vanishes, so the right rule meets the zero first.
        ("x/y", "y", {"x": "1", "y": "0"}, RIGHT_PATH),
        ("1/x", "x", {"x": "0"}, RIGHT_PATH),
        ("x*(1/y)", "x", {"x": "1", "y": "0"}, DIV_OP),
        ("x+1/y", "x", {"x": "1", "y": "0"}, DIV_OP),
        ("asin(x)", "x", {"x": "1"}, ASIN_MSG),
        ("asin(x)", "x", {"x": "-1"}, ASIN_MSG),
        ("acos(x)", "x", {"x": "1"}, ACOS_MSG),
        ("acos(x)", "x", {"x": "-1"}, ACOS_MSG),
        ("log(x)", "x", {"x": "0"}, LOG_MSG),
        ("log(x)", "x", {"x": "-0"}, LOG_MSG),
        ("sqrt(x)", "x", {"x": "0"}, SQRT_MSG),
    ]),
)
def test_errors(expression, variable, values, message, step):
    with pytest.raises(ValueError) as err:
        derivative(expression, variable, values, step)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "expression,variable,values,exception,message",
    [
        # Value texts are read first, in name order, also for names not in the expression.
        ("x", "x", {"a": "1e"}, RuntimeError, 'Unable to parse the string "1e" as a floating point value.'),
        ("foo(x)", "x", {"x": "1", "zz": "2e+"}, RuntimeError,
         'Unable to parse the string "2e+" as a floating point value.'),
        ("x", "x", {"b": "1e", "a": "2e"}, RuntimeError, 'Unable to parse the string "2e" as a floating point value.'),
        ("x", "x", {"a": "1.5L"}, RuntimeError, "Can not construct a floating point with an integer literal"),
        # Left operand (value, then derivative) before the right operand.
        ("foo(x)+y", "x", {"x": "1"}, ValueError, NOT_FOUND_F % "foo"),
        ("log(x)+w", "x", {"x": "0"}, ValueError, LOG_MSG),
        ("log(x)+1/y", "x", {"x": "0", "y": "0"}, ValueError, LOG_MSG),
        ("x+log(y)/0", "y", {"x": "1", "y": "0"}, ValueError, DIV_OP),
        # Right value before right derivative.
        ("x+y/z", "y", {"x": "1", "y": "1", "z": "0"}, ValueError, DIV_OP),
        ("x+sqrt(y)", "y", {"x": "1"}, ValueError, NO_VALUE % "y"),
        # Everything below a node before its own lookup and rules.
        ("log(x)>1", "x", {"x": "0"}, ValueError, LOG_MSG),
        ("(x/y)>1", "x", {"x": "1", "y": "0"}, ValueError, DIV_OP),
        ("x>1", "x", {}, ValueError, NO_VALUE % "x"),
        ("foo(sqrt(x))", "x", {"x": "0"}, ValueError, SQRT_MSG),
        ("log(x)/y", "x", {"x": "0", "y": "0"}, ValueError, LOG_MSG),
        ("sin(x,log(x))", "x", {"x": "0"}, ValueError, LOG_MSG),
    ],
)
def test_error_order(expression, variable, values, exception, message):
    with pytest.raises(exception) as err:
        derivative(expression, variable, values)
    assert type(err.value) is exception
    assert str(err.value) == message


@pytest.mark.parametrize("text", ["", "abc"])
def test_text_without_digits_is_a_value_error(text):
    with pytest.raises(ValueError):
        derivative("x", "x", {"unused": text})


def test_value_text_with_a_nul_is_refused():
    # A text read only up to its NUL would silently lose digits.
    with pytest.raises(RuntimeError) as info:
        derivative("x^2", "x", {"x": "3\x009"})
    assert str(info.value) == 'Unable to parse the string "3\\x009" as a floating point value.'


def test_deep_expressions_at_small_step():
    out = run_child("""
        from _velmora import Velmora
        n = 10000
        chains = ["+".join(["x"] * (n + 1)),
                  "x+(" * n + "x" + ")" * n,
                  "abs(" * n + "x" + ")" * n,
                  "sqrt(" * 10 + "x*" * n + "x" + ")" * 10]
        for text in chains:
            print(Velmora(text, 16).get_derivative("x", {"x": "1"}))
    """)
    assert out == ["10001", "10001", "1", str(10001 / 1024).rstrip("0")]


def test_deep_addition_chain_at_largest_step():
    out = run_child("""
        from _velmora import Velmora
        print(Velmora("+".join(["x"] * 10001), 8192).get_derivative("x", {"x": "0.5"}))
    """)
    assert out == ["10001"]


def test_nesting_bound():
    out = run_child("""
        from _velmora import Velmora
        print(Velmora("+".join(["x"] * 99999), 16).get_derivative("x", {"x": "1"}))
        try:
            Velmora("+".join(["x"] * 100002), 16).get_derivative("x", {"x": "1"})
        except ValueError as err:
            print(repr(str(err)))
    """)
    assert out[0] == "99999"
    assert " ".join(out[1:]) == repr("The expression is nested too deeply: more than 100000 levels")
