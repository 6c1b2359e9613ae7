"""The Python-facing surface of _velmora: module attributes, FmtFlags,
mp_real_24 and the binding of Velmora (signatures, defaults, argument
conversion, docstrings)."""

import itertools

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velmora
from _velmora import FmtFlags, Velmora, mp_real_24

U32_MAX = 2 ** 32 - 1


# --- module -----------------------------------------------------------------

def test_module_docstring_is_exact():
    expected = (
        "\n"
        "        Arbitrary-precision velmora parser and solver.\n"
        "        -----------------------\n"
        "\n"
        "        .. currentmodule:: velmora\n"
        "\n"
        "        .. autosummary::\n"
        "           :toctree: _generate\n"
        "    "
    )
    assert _velmora.__doc__ == expected
    assert len(_velmora.__doc__) == 185
    assert len(_velmora.__doc__.split("\n")) == 9


def test_module_version_and_public_names():
    assert _velmora.__version__ == "4.0.3"
    assert isinstance(_velmora.__version__, str)
    public = {name for name in dir(_velmora) if not name.startswith("_")}
    assert public == {"FmtFlags", "Velmora", "mp_real_24"}
    for cls in (FmtFlags, Velmora, mp_real_24):
        assert isinstance(cls, type)
        assert cls.__module__ == "_velmora"
        assert cls.__doc__ is None


# --- FmtFlags -----------------------------------------------------------------

FLAG_VALUES = [
    ("default", 0),
    ("fixed", 4),
    ("internal", 16),
    ("left", 32),
    ("right", 128),
    ("scientific", 256),
    ("showpoint", 1024),
    ("showpos", 2048),
    ("skipws", 4096),
    ("unitbuf", 8192),
    ("uppercase", 16384),
    ("adjustfield", 176),
    ("floatfield", 260),
]


@pytest.mark.parametrize("name, value", FLAG_VALUES)
def test_fmtflags_values_are_plain_ints(name, value):
    flag = getattr(FmtFlags, name)
    assert type(flag) is int
    assert flag == value


@pytest.mark.parametrize("name", ["boolalpha", "dec", "hex", "oct", "showbase", "basefield"])
def test_fmtflags_has_no_other_stream_flags(name):
    assert not hasattr(FmtFlags, name)


def test_fmtflags_composite_masks():
    assert FmtFlags.floatfield == FmtFlags.fixed | FmtFlags.scientific
    assert FmtFlags.adjustfield == FmtFlags.left | FmtFlags.right | FmtFlags.internal
    assert FmtFlags.fixed | FmtFlags.showpoint == 1028


@pytest.mark.parametrize(
    "op, args, expected",
    [
        ("__or__", (4, 1024), 1028),
        ("__and__", (260, 4), 4),
        ("__xor__", (260, 4), 256),
        ("__ior__", (4, 1024), 1028),
        ("__iand__", (260, 256), 256),
        ("__ixor__", (260, 260), 0),
        ("__or__", (U32_MAX, 0), U32_MAX),
        ("__invert__", (0,), U32_MAX),
        ("__invert__", (4,), U32_MAX - 4),
        ("__invert__", (U32_MAX,), 0),
    ],
)
def test_fmtflags_operators_through_the_class(op, args, expected):
    assert getattr(FmtFlags, op)(*args) == expected


@pytest.mark.parametrize(
    "op, args",
    [
        ("__or__", ("a", 1)),
        ("__and__", (1, None)),
        ("__xor__", (1.0, 1)),
        ("__ior__", (-1, 1)),
        ("__iand__", (2 ** 32, 1)),
        ("__invert__", ("a",)),
    ],
)
def test_fmtflags_operators_return_notimplemented_for_foreign_operands(op, args):
    assert getattr(FmtFlags, op)(*args) is NotImplemented


def test_fmtflags_cannot_be_instantiated():
    with pytest.raises(TypeError):
        FmtFlags()


def test_fmtflags_properties_are_read_only():
    with pytest.raises(AttributeError):
        FmtFlags.fixed = 5
    assert FmtFlags.fixed == 4


# --- mp_real_24 ---------------------------------------------------------------

@pytest.mark.parametrize(
    "text, args, expected",
    [
        ("1.5", (), "1.5"),
        ("1.5", (5, FmtFlags.fixed), "1.50000"),
        ("1.5", (5, FmtFlags.scientific), "1.50000e+00"),
        ("1", (3, FmtFlags.fixed), "1.000"),
    ],
)
def test_mp_real_24_str(text, args, expected):
    assert mp_real_24(text).str(*args) == expected


def test_mp_real_24_str_keywords():
    assert mp_real_24("1").str(f=FmtFlags.fixed, digits=3) == "1.000"


@pytest.mark.parametrize(
    "call",
    [
        lambda: mp_real_24(),
        lambda: mp_real_24(1.5),
        lambda: mp_real_24(s="1"),  # the text argument has no name
        lambda: mp_real_24("1").str(1.5),
        lambda: mp_real_24("1").str(2 ** 63),
        lambda: mp_real_24("1").str(0, -1),
    ],
)
def test_mp_real_24_argument_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_mp_real_24_unreadable_text():
    with pytest.raises(RuntimeError) as info:
        mp_real_24("1x")
    assert str(info.value) == 'Unable to parse the string "1x" as a floating point value.'
    # a text without any digit is refused by a different path of the reader
    with pytest.raises(ValueError):
        mp_real_24("abc")


@pytest.mark.parametrize("digits", [-1, 10 ** 9])
def test_mp_real_24_str_digits_out_of_range(digits):
    with pytest.raises(ValueError):
        mp_real_24("2").str(digits)


# --- Velmora: construction ------------------------------------------------------

def test_velmora_constructor_signature():
    doc = Velmora.__init__.__doc__
    assert (
        "(self: _velmora.Velmora, expression: str, precision: int = 24, "
        "imaginary_unit: str = 'i', case_insensitive: bool = False) -> None"
    ) in doc


def test_velmora_defaults():
    v = Velmora("x")
    assert v.precision == 24
    assert Velmora("x", 20).precision == 24
    # 'i' is the default unit
    assert Velmora("2*i").get() == "0+i*(2)"
    # case-sensitive by default
    assert Velmora("X").variables() == {"X"}
    assert Velmora("X").expression == "X"


KWARGS = {"expression": "X*2+j", "precision": 30, "imaginary_unit": "j", "case_insensitive": True}


@pytest.mark.parametrize("order", list(itertools.permutations(KWARGS)))
def test_velmora_keywords_in_any_order(order):
    v = Velmora(**{name: KWARGS[name] for name in order})
    assert v.precision == 32
    assert v.expression == "x*2+j"
    assert v.get({"x": "4"}) == "8+i*(1)"


def test_velmora_accepts_bytes_and_bool_like_arguments():
    assert Velmora(b"x+1").get({"x": "1"}) == "2"
    assert Velmora("X+1", imaginary_unit=b"j").get({"X": "1"}) == "2"
    assert Velmora("X", case_insensitive=1).variables() == {"x"}
    assert Velmora("X", case_insensitive=None).variables() == {"X"}
    assert Velmora("x", imaginary_unit="\xff").expression == "x"


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("x", -1), {}),
        (("x", 2 ** 32), {}),
        (("x", 24.0), {}),
        (("x", "24"), {}),
        ((1,), {}),
        ((), {}),
        (("x", 24, "i", False, 1), {}),
        (("x",), {"foo": 1}),
    ],
)
def test_velmora_constructor_type_errors(args, kwargs):
    with pytest.raises(TypeError):
        Velmora(*args, **kwargs)


@pytest.mark.parametrize(
    "unit, message",
    [
        ("ij", "Expected a character, but multi-character string found"),
        ("", "Cannot convert empty string to a character"),
        ("\u0100", "Character code point not in range(0x100)"),
        ("\u20ac", "Character code point not in range(0x100)"),
        (None, "Cannot convert None to a character"),
    ],
)
def test_velmora_imaginary_unit_conversion_errors(unit, message):
    with pytest.raises(ValueError) as info:
        Velmora("x", imaginary_unit=unit)
    assert str(info.value) == message


@pytest.mark.parametrize("precision", [8193, 10000, U32_MAX])
def test_velmora_precision_above_maximum_is_value_error(precision):
    with pytest.raises(ValueError) as info:
        Velmora("x", precision)
    assert str(info.value) == (
        "The selected precision value %d exceeds the allowed maximum 8192" % precision
    )


def test_native_message_crosses_unchanged():
    with pytest.raises(ValueError) as info:
        Velmora("")
    assert str(info.value) == "Cannot set the expression, the string is empty"


# --- messages quoting bytes that are not UTF-8 --------------------------------

def shown(raw):
    """A text as messages quote it: valid UTF-8 kept, NUL and every other byte as \\xNN."""
    return raw.decode("utf-8", "backslashreplace").replace("\x00", "\\x00")


NOT_FOUND = ("The required value is not found during the calculation of the expression, "
             "variable name: '%s'")
UNREADABLE = 'Unable to parse the string "%s" as a floating point value.'


@pytest.mark.parametrize("call, kind, message", [
    (lambda: Velmora(b"x\xfe$"), ValueError,
     "Variable name 'x\\xfe$' contains forbidden characters: $"),
    (lambda: Velmora(b"\xc3\xa9\xc3").get(), ValueError, NOT_FOUND % "\u00e9\\xc3"),
    (lambda: Velmora(b"x\xed\xa0\x80").get(), ValueError, NOT_FOUND % "x\\xed\\xa0\\x80"),
    (lambda: Velmora(b"\xfe(x)").get({"x": "1"}), ValueError,
     "The required function is not found during the calculation of the expression, id: \\xfe"),
    (lambda: Velmora("x").get({"x": b"1\xfe"}), RuntimeError, UNREADABLE % "1\\xfe"),
    (lambda: Velmora("x").get_derivative("x", {"x": b"1e\xff"}), RuntimeError,
     UNREADABLE % "1e\\xff"),
    (lambda: mp_real_24(b"12e\xfe5"), RuntimeError, UNREADABLE % "12e\\xfe5"),
])
def test_messages_escape_bytes_that_are_not_utf8(call, kind, message):
    with pytest.raises(kind) as info:
        call()
    text = str(info.value)
    assert text == message
    # a well-formed string under both interpreters
    assert "%r" % text
    text.encode("utf-8")


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=12).map(lambda raw: bytes(b for b in raw if b >= 0x80 or b == 0) or b"\x80"))
def test_message_arguments_match_pythons_backslash_escapes(tail):
    name = b"x" + tail
    with pytest.raises(ValueError) as info:
        Velmora(name).get()
    assert str(info.value) == NOT_FOUND % shown(name)


# --- Velmora: members -------------------------------------------------------------

@pytest.mark.parametrize(
    "call",
    [
        lambda v: v.set_precision(precision=32),
        lambda v: v.set_expression(expression="y"),
        lambda v: v.set_precision(32.0),
        lambda v: v.set_precision(-1),
        lambda v: v.set_expression(None),
        lambda v: v.get({"x": 1}),
        lambda v: v.get([("x", "1")]),
        lambda v: v.get({1: "1"}),
        lambda v: v.get(digits=1.5),
        lambda v: v.get(digits=2 ** 63),
        lambda v: v.get(format=-1),
        lambda v: v.get(format=2 ** 32),
        lambda v: v.get(values={}),
        lambda v: v.get_from_float({"x": "1"}),
        lambda v: v.get_derivative(),
        lambda v: v.get_derivative(1),
    ],
)
def test_velmora_member_type_errors(call):
    v = Velmora("x+1")
    with pytest.raises(TypeError):
        call(v)
    assert v.expression == "x+1"
    assert v.precision == 24


def test_property_setters_reject_wrong_types():
    v = Velmora("x+1")
    with pytest.raises(TypeError):
        v.precision = "32"
    with pytest.raises(TypeError):
        v.expression = 5
    assert (v.precision, v.expression) == (24, "x+1")


def test_properties_call_the_setters():
    v = Velmora("x+1")
    v.precision = 30
    assert v.precision == 32
    assert v.get_precision() == 32
    v.expression = "y * 2"
    assert v.expression == "y*2"
    assert v.get_expression() == "y*2"
    v.set_precision(100)
    v.set_expression("z")
    assert (v.precision, v.expression) == (128, "z")


def test_get_defaults_and_keywords():
    v = Velmora("1/3")
    assert v.get() == v.get({}, 0, 0)
    assert v.get(digits=5) == v.get({}, 5, 0) == "0.33333"
    assert v.get(digits=5, format=FmtFlags.fixed) == "0.33333"
    assert v.get(format=FmtFlags.fixed) == v.get({}, 0, FmtFlags.fixed)
    assert Velmora("x").get(variables_to_values={"x": "7"}) == "7"


def test_value_maps():
    v = Velmora("x+1")

    class Values(dict):
        pass

    assert v.get(Values(x="1")) == "2"
    assert v.get_from_float({"x": 1}) == "2"
    assert v.get_from_float({"x": 0.5}) == "1.5"
    assert v.get_from_float(variables_to_values={"x": 2.0}, digits=3) == "3"


@pytest.mark.parametrize(
    "member, text",
    [
        ("copy", "Create copy of the Velmora object."),
        ("variables", "Parsed variables from the expression."),
        (
            "get",
            "Calculate the value of the parsed velmora string using the passed "
            "string values of the variables.",
        ),
        ("get_derivative", "Calculate the value of the partial derivative of the velmora."),
        (
            "get_from_float",
            "Calculate the value of the parsed velmora string using the passed "
            "real values of the variables.",
        ),
    ],
)
def test_method_docstrings(member, text):
    doc = getattr(Velmora, member).__doc__
    assert doc.startswith(member + "(")
    assert text in doc


@pytest.mark.parametrize(
    "member, signature",
    [
        ("get", "variables_to_values: Dict[str, str] = {}, digits: int = 0, format: int = 0) -> str"),
        (
            "get_derivative",
            "variable: str, variables_to_values: Dict[str, str] = {}, digits: int = 0, "
            "format: int = 0) -> str",
        ),
        (
            "get_from_float",
            "variables_to_values: Dict[str, float] = {}, digits: int = 0, format: int = 0) -> str",
        ),
    ],
)
def test_method_signatures_show_defaults(member, signature):
    assert signature in getattr(Velmora, member).__doc__


def test_property_docstrings_and_undocumented_members():
    assert Velmora.precision.__doc__ == "Precision with which the calculations will be performed."
    assert Velmora.expression.__doc__ == "Velmora expression that is ready for calculations."
    assert (
        "Returns the number formatted as a string, with at least precision digits."
        in mp_real_24.str.__doc__
    )
    # members without a docstring show only the generated signature line
    for member in ("get_precision", "set_precision", "get_expression", "set_expression"):
        doc = getattr(Velmora, member).__doc__
        assert doc.strip().count("\n") == 0
        assert doc.startswith(member + "(")


def test_variables_is_a_method_returning_a_set():
    v = Velmora("x*y+x")
    assert callable(v.variables)
    assert not isinstance(v.variables, (set, frozenset))
    result = v.variables()
    assert type(result) is set
    assert result == {"x", "y"}
    assert Velmora("1+2").variables() == set()


def test_copy_returns_a_new_velmora():
    v = Velmora("x+1")
    c = v.copy()
    assert type(c) is Velmora
    assert c is not v
    c.expression = "x+2"
    assert v.expression == "x+1"
    assert c.get({"x": "1"}) == "3"
