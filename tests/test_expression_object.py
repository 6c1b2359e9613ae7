"""The expression object: precision steps, preparation of the text, complex
detection, state after failed changes, copies and variable listing."""

import gc

import pytest

from _velmora import Velmora

EMPTY = "Cannot set the expression, the string is empty"
BRACKETS = "The given expression contains the wrong location and / or number of brackets"
PARSER_EMPTY = "Expression string is empty or some substring within brackets is empty"
UPPER_UNIT = (
    "Uppercase imaginary unit for case insensitive expressions is not supported. "
    "Specify imaginary unit in lower case for case insensitive expressions."
)
COMPARISON = (
    "The given velmora expression with complex numbers contains wrong symbols: '<' or '>'"
)


def precision_message(requested):
    return "The selected precision value %d exceeds the allowed maximum 8192" % requested


def raises_value_error(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def is_complex(text, **kwargs):
    # The comparison check runs before parsing and only for complex texts, so
    # appending one tells the two kinds apart without evaluating anything.
    try:
        Velmora(text + ">0", **kwargs)
    except ValueError as error:
        return str(error) == COMPARISON
    return False


# --- precision steps ------------------------------------------------------------

@pytest.mark.parametrize(
    "requested, step",
    [
        (0, 16), (1, 16), (16, 16), (17, 24), (24, 24), (25, 32), (30, 32),
        (33, 48), (100, 128), (1000, 1024), (1024, 1024), (1025, 2048),
        (1536, 2048), (2049, 3072), (4000, 4096), (6144, 6144), (6145, 8192),
        (8192, 8192),
    ],
)
def test_precision_selects_smallest_step_not_below_request(requested, step):
    assert Velmora("x", requested).precision == step
    v = Velmora("x")
    v.set_precision(requested)
    assert v.precision == step


@pytest.mark.parametrize("requested", [8193, 10000])
def test_precision_above_maximum_is_rejected(requested):
    raises_value_error(lambda: Velmora("x", requested), precision_message(requested))
    raises_value_error(lambda: Velmora("x").set_precision(requested), precision_message(requested))


def test_evaluation_follows_the_selected_step():
    at16, at17, at24 = (Velmora("1/3", p).get() for p in (16, 17, 24))
    assert at17 == at24
    assert at16 != at24
    v = Velmora("1/3", 16)
    v.set_precision(20)
    assert v.get() == at24


def test_same_step_is_parsed_again():
    v = Velmora("1/3", 24)
    before = v.get()
    v.set_precision(20)
    assert v.precision == 24
    assert v.get() == before


# --- preparation ----------------------------------------------------------------

@pytest.mark.parametrize(
    "text, message",
    [
        ("", EMPTY),
        (")(", BRACKETS),
        ("(()", BRACKETS),
        ("())", BRACKETS),
        ("(x", BRACKETS),
        ("x)+(y", BRACKETS),
        # these pass the bracket rule and are refused by the parser
        ("()", PARSER_EMPTY),
        (" ", PARSER_EMPTY),
        (" \t\n\r\v", PARSER_EMPTY),
        ("x+()", PARSER_EMPTY),
    ],
)
def test_rejected_texts(text, message):
    raises_value_error(lambda: Velmora(text), message)


def test_square_brackets_are_not_checked_by_the_bracket_rule():
    with pytest.raises(ValueError) as info:
        Velmora("[x")
    assert str(info.value) != BRACKETS


@pytest.mark.parametrize(
    "text, prepared",
    [
        ("  a +\tb\n", "a+b"),
        ("a\r+\vb", "a+b"),
        ("s in(x)", "sin(x)"),
        ("1 000", "1000"),
        ("2 * i", "2*i"),
        ("X + Y", "X+Y"),
        ("a+b\fc", "a+b\fc"),
    ],
)
def test_whitespace_is_removed(text, prepared):
    assert Velmora(text).expression == prepared


def test_form_feed_stays_part_of_a_name():
    v = Velmora("a + b\fc")
    assert v.variables() == {"a", "b\fc"}
    assert v.get({"a": "1", "b\fc": "2"}) == "3"


@pytest.mark.parametrize(
    "text, prepared",
    [
        ("SIN(X)", "sin(x)"),
        ("2*I", "2*i"),
        ("Abc + PI", "abc+pi"),
    ],
)
def test_case_insensitive_mode_lower_cases_the_text(text, prepared):
    assert Velmora(text, case_insensitive=True).expression == prepared


def test_case_insensitive_names_are_found_only_in_lower_case():
    v = Velmora("X+1", case_insensitive=True)
    assert v.variables() == {"x"}
    assert v.get({"x": "2"}) == "3"
    raises_value_error(
        lambda: v.get({"X": "2"}),
        "The required value is not found during the calculation of the expression, "
        "variable name: 'x'",
    )


@pytest.mark.parametrize(
    "text, message",
    [
        ("x", UPPER_UNIT),
        ("2*I", UPPER_UNIT),
        ("()", UPPER_UNIT),
        ("", EMPTY),
        (")(", BRACKETS),
    ],
)
def test_uppercase_unit_in_case_insensitive_mode(text, message):
    raises_value_error(
        lambda: Velmora(text, imaginary_unit="I", case_insensitive=True), message
    )


def test_uppercase_unit_is_fine_when_case_sensitive():
    assert Velmora("2*I", imaginary_unit="I").get() == "0+i*(2)"


# --- complex detection ----------------------------------------------------------

@pytest.mark.parametrize(
    "text, kwargs, complex_",
    [
        ("2*i", {}, True),
        ("i", {}, True),
        ("(1+i)^2", {}, True),
        ("sqrt(i)", {}, True),
        ("x+i*y", {}, True),
        ("2 * i", {}, True),
        ("2i", {}, False),
        ("pi", {}, False),
        ("sin(x)", {}, False),
        ("xi", {}, False),
        ("i2", {}, False),
        ("i_1", {}, False),
        ("2*I", {}, False),
        ("2*I", {"case_insensitive": True}, True),
        ("2*j", {"imaginary_unit": "j"}, True),
        ("2*i", {"imaginary_unit": "j"}, False),
    ],
)
def test_complex_detection(text, kwargs, complex_):
    assert is_complex(text, **kwargs) is complex_


@pytest.mark.parametrize(
    "text, kwargs, values, expected",
    [
        ("x+i*y", {}, {"x": "2", "y": "3"}, "2+i*(3)"),
        ("xi+i2+i_1", {}, {"xi": "1", "i2": "2", "i_1": "3"}, "6"),
        ("2*j", {"imaginary_unit": "j"}, {}, "0+i*(2)"),
        ("2*i", {"imaginary_unit": "j"}, {"i": "5"}, "10"),
    ],
)
def test_kind_shows_in_the_result(text, kwargs, values, expected):
    assert Velmora(text, **kwargs).get(values) == expected


@pytest.mark.parametrize("text", ["i>0", "x<i", "2*i+(x>1)", "x*i<y"])
def test_comparison_in_complex_expression_is_rejected(text):
    raises_value_error(lambda: Velmora(text), COMPARISON)


@pytest.mark.parametrize("text, expected", [("x>0", "1"), ("x<y", "1"), ("y<x", "0")])
def test_comparison_in_real_expression_is_accepted(text, expected):
    assert Velmora(text).get({"x": "1", "y": "2"}) == expected


# The unit is a literal character of the detection pattern, never pattern syntax.
@pytest.mark.parametrize("unit", list(".()[]*+?\\|^$") + ["{"])
def test_pattern_characters_as_unit_raise_no_error(unit):
    v = Velmora("x-2", imaginary_unit=unit)
    assert v.get({"x": "3"}) == "1"


@pytest.mark.parametrize("unit", [".", "(", "*", "?", "\\"])
def test_pattern_characters_as_unit_do_not_match_other_text(unit):
    assert Velmora("x+1", imaginary_unit=unit).get({"x": "2"}) == "3"
    assert not is_complex("x+1", imaginary_unit=unit)


@pytest.mark.parametrize("unit", ["\xe9", "\xff", "\x80"])
@pytest.mark.parametrize("case_insensitive", [False, True])
def test_non_ascii_unit_is_accepted(unit, case_insensitive):
    v = Velmora("X+1", imaginary_unit=unit, case_insensitive=case_insensitive)
    name = "x" if case_insensitive else "X"
    assert v.get({name: "1"}) == "2"


# --- failed changes leave the object as it was -------------------------------------

VALUES = {"x": "2", "y": "3"}


def snapshot(v):
    return (
        v.precision,
        v.expression,
        v.variables(),
        v.get(VALUES),
        v.get_from_float({"x": 2.0, "y": 3.0}, 10),
        v.copy().get(VALUES),
    )


def set_property(name, value):
    return lambda v: setattr(v, name, value)


FAILED_CHANGES = [
    ("precision 9000", lambda v: v.set_precision(9000), precision_message(9000)),
    ("precision property", set_property("precision", 8193), precision_message(8193)),
    ("empty", lambda v: v.set_expression(""), EMPTY),
    ("brackets", lambda v: v.set_expression("(x"), BRACKETS),
    ("complex with <", lambda v: v.set_expression("i<x"), COMPARISON),
    ("complex with > by property", set_property("expression", "x>i"), COMPARISON),
    ("real parser error", lambda v: v.set_expression("x+"), PARSER_EMPTY),
    ("complex parser error", lambda v: v.set_expression("x*i+"), PARSER_EMPTY),
    ("parser error by property", set_property("expression", "()"), PARSER_EMPTY),
]


def real_object():
    return Velmora("x/3+y", 32)


def complex_object():
    return Velmora("x/3+i*y", 32)


def switched_to_complex():
    v = Velmora("x+1", 48)
    v.expression = "x/3+i*y"
    return v


def switched_back_to_real():
    v = Velmora("x*i", 48)
    v.expression = "x/3+y"
    return v


@pytest.mark.parametrize(
    "make",
    [real_object, complex_object, switched_to_complex, switched_back_to_real],
)
@pytest.mark.parametrize(
    "change, message", [c[1:] for c in FAILED_CHANGES], ids=[c[0] for c in FAILED_CHANGES]
)
def test_failed_change_leaves_object_unchanged(make, change, message):
    v = make()
    before = snapshot(v)
    raises_value_error(lambda: change(v), message)
    assert snapshot(v) == before


def test_object_keeps_working_after_a_series_of_failures():
    v = Velmora("1/3", 24)
    reference = Velmora("1/3", 24).get()
    for change, message in [c[1:] for c in FAILED_CHANGES]:
        raises_value_error(lambda: change(v), message)
    # a later successful change still builds at the step kept from before
    v.set_expression("1/3")
    assert v.precision == 24
    assert v.get() == reference
    v.expression = "2*i"
    assert v.precision == 24
    assert v.get() == "0+i*(2)"


def test_complex_object_is_still_complex_after_failed_real_change():
    v = Velmora("2*i")
    raises_value_error(lambda: v.set_expression("x+"), PARSER_EMPTY)
    assert v.get() == "0+i*(2)"
    raises_value_error(lambda: v.set_expression("x<1+"), PARSER_EMPTY)
    assert v.get() == "0+i*(2)"


# --- copies ---------------------------------------------------------------------------

def test_copy_is_independent_in_both_directions():
    v = Velmora("x/3", 32)
    c = v.copy()
    assert (c.precision, c.expression, c.get(VALUES)) == (v.precision, v.expression, v.get(VALUES))
    expected = v.get(VALUES)

    c.expression = "x*10"
    c.precision = 64
    assert (v.precision, v.expression, v.get(VALUES)) == (32, "x/3", expected)

    v.expression = "x-1"
    assert c.get(VALUES) == "20"
    assert c.precision == 64


def test_copy_of_complex_object_keeps_unit_mode_and_kind():
    v = Velmora("X*J + 1", 48, "j", True)
    c = v.copy()
    assert (c.precision, c.expression) == (48, "x*j+1")
    assert c.get({"x": "2"}) == v.get({"x": "2"}) == "1+i*(2)"
    assert c.variables() == {"x"}
    # unit and case mode travel with the copy
    c.expression = "3*J"
    assert c.get() == "0+i*(3)"
    raises_value_error(lambda: c.set_expression("j<1"), COMPARISON)
    assert v.get({"x": "2"}) == "1+i*(2)"


def test_copy_of_a_copy_is_independent():
    v = Velmora("x+1")
    c1 = v.copy()
    c2 = c1.copy()
    c1.expression = "x+2"
    c2.expression = "x+3"
    assert [o.get({"x": "0"}) for o in (v, c1, c2)] == ["1", "2", "3"]


def test_copy_outlives_its_source():
    v = Velmora("sqrt(x)*i", 64)
    expected = v.get({"x": "4"})
    c = v.copy()
    del v
    gc.collect()
    assert c.get({"x": "4"}) == expected
    c.precision = 16
    assert c.copy().get({"x": "4"}) == "0+i*(2)"


def test_copy_after_kind_switch_answers_like_source():
    v = Velmora("2*i")
    v.expression = "x+1"
    c = v.copy()
    assert c.get({"x": "1"}) == v.get({"x": "1"}) == "2"
    assert c.variables() == {"x"}
    c.expression = "3*i"
    assert c.get() == "0+i*(3)"
    assert v.get({"x": "1"}) == "2"


# --- variables --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "text, kwargs, names",
    [
        ("1+2", {}, set()),
        ("pi*2", {}, set()),
        ("x*x+x", {}, {"x"}),
        ("sin(x)+cos(y)+pi+e", {}, {"x", "y", "e"}),
        ("sqrt(abc_1)*z2", {}, {"abc_1", "z2"}),
        ("2*i+x", {}, {"x"}),
        ("i*j", {"imaginary_unit": "j"}, {"i"}),
        ("Ab+C*SIN(Ab)", {"case_insensitive": True}, {"ab", "c"}),
        ("Ab+ab", {}, {"Ab", "ab"}),
    ],
)
def test_variables(text, kwargs, names):
    assert Velmora(text, **kwargs).variables() == names
