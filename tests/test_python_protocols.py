"""The standard library's protocols on the module's objects: objects made without their
constructor, copy, pickle, class assignment, subclasses, dict subclasses and number conversions.
Some of these took paths that crashed the interpreter, so each case runs in a child interpreter."""
import pytest

from child_support import run_child

NOT_CONSTRUCTED = ("The _velmora.%s object was created without its constructor and cannot be "
                   "used; create it by calling the class")
CANNOT_PICKLE = "cannot pickle '_velmora.%s' object"

# ---------------------------------------------------------------- never-constructed objects

_NEVER_CONSTRUCTED_WORK = '''
import copy, pickle

def work():
    o = Velmora.__new__(Velmora)
    n = mp_real_24.__new__(mp_real_24)
    calls = {
        "set_precision": lambda: o.set_precision(24),
        "set_expression": lambda: o.set_expression("x"),
        "get_precision": lambda: o.get_precision(),
        "precision": lambda: o.precision,
        "precision =": lambda: setattr(o, "precision", 48),
        "expression": lambda: o.expression,
        "expression =": lambda: setattr(o, "expression", "y"),
        "get": lambda: o.get(),
        "get_from_float": lambda: o.get_from_float({"x": 1.0}),
        "get_derivative": lambda: o.get_derivative("x"),
        "variables": lambda: o.variables(),
        "copy": lambda: o.copy(),
        "copy.copy": lambda: copy.copy(o),
        "copy.deepcopy": lambda: copy.deepcopy(o),
        "number str": lambda: n.str(),
        "number copy.copy": lambda: copy.copy(n),
    }
    out = {name: error_of(call) for name, call in calls.items()}
    out["pickle"] = error_of(lambda: pickle.dumps(o))
    # the objects stay harmless: asked again, and finally constructed in place
    out["again"] = error_of(lambda: o.get())
    o.__init__("x*2", 48)
    n.__init__("1.5")
    out["after __init__"] = [o.get({"x": "2"}), o.precision, n.str()]
    return out
'''


def test_objects_made_without_constructor_refuse_every_call():
    result = run_child(_NEVER_CONSTRUCTED_WORK)
    after = result.pop("after __init__")
    expected_pickle = ["TypeError", CANNOT_PICKLE % "Velmora"]
    assert result.pop("pickle") == expected_pickle
    for name, error in result.items():
        cls = "mp_real_24" if name.startswith("number") else "Velmora"
        assert error == ["TypeError", NOT_CONSTRUCTED % cls], name
    assert after == ["4", 48, "1.5"]


def test_subclass_made_without_constructor_names_its_class():
    body = '''
    class Sub(Velmora):
        pass

    def work():
        return error_of(lambda: Sub.__new__(Sub).get())
    '''
    assert run_child(body) == ["TypeError", NOT_CONSTRUCTED.replace("_velmora.%s", "__main__.Sub")]


# ---------------------------------------------------------------- copy and pickle

_COPY_WORK = '''
import copy

def work():
    v = Velmora("x*y+i", 48)
    shallow, deep = copy.copy(v), copy.deepcopy(v)
    shared = copy.deepcopy([v, v])
    out = {
        "types": [type(c).__name__ for c in (shallow, deep)],
        "distinct": shallow is not v and deep is not v and shallow is not deep,
        "memo kept": shared[0] is shared[1] and shared[0] is not v,
        "values": [c.get({"x": "2", "y": "3"}) for c in (v, shallow, deep)],
        "state": [[c.expression, c.precision, sorted(c.variables())] for c in (shallow, deep)],
    }
    shallow.expression = "x-1"
    deep.precision = 8192
    out["original after changing the copies"] = [v.expression, v.precision]
    del v
    out["copies outlive the original"] = [shallow.get({"x": "5"}), deep.get({"x": "1", "y": "1"})]
    n = mp_real_24("2.5")
    out["number"] = [copy.copy(n).str(), copy.deepcopy(n).str(), copy.copy(n) is not n]
    return out
'''


def test_copy_and_deepcopy_give_independent_working_copies():
    assert run_child(_COPY_WORK) == {
        "types": ["Velmora", "Velmora"],
        "distinct": True,
        "memo kept": True,
        "values": ["6+i*(1)"] * 3,
        "state": [["x*y+i", 48, ["x", "y"]]] * 2,
        "original after changing the copies": ["x*y+i", 48],
        "copies outlive the original": ["4", "1+i*(1)"],
        "number": ["2.5", "2.5", True],
    }


_PICKLE_WORK = '''
import pickle

def work():
    out = []
    for obj in (Velmora("x+1"), Velmora("x+i"), mp_real_24("1.5")):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            out.append(error_of(lambda: pickle.dumps(obj, protocol)))
    return out
'''


def test_pickling_is_refused():
    result = run_child(_PICKLE_WORK)
    per_object = len(result) // 3
    expected = ([["TypeError", CANNOT_PICKLE % "Velmora"]] * (2 * per_object) +
                [["TypeError", CANNOT_PICKLE % "mp_real_24"]] * per_object)
    assert result == expected


# ---------------------------------------------------------------- dict subclasses

_DICT_SUBCLASS_WORK = '''
import collections

class FailingItems(dict):
    __getitem__ = lambda self, key: 1 / 0
    get = __getitem__

class LyingViews(dict):
    def keys(self): return ["z"]
    def items(self): return [("z", "9")]
    def values(self): return ["9"]
    def __iter__(self): return iter(["z"])
    def __len__(self): return 0

class Plain(dict):
    pass

def work():
    out = {}
    for cls in (FailingItems, LyingViews, Plain, collections.OrderedDict):
        v = Velmora("x+y")
        out[cls.__name__] = [
            v.get(cls(x="1", y="2")),
            v.get_from_float(cls(x=1.0, y=2.5)),
            v.get_derivative("x", cls(x="1", y="2")),
            Velmora("x*i+y").get(cls(x="1", y="2")),
            error_of(lambda: v.get(cls(x=1, y="2")))[0],
        ]
    # stored items only: a default is never made up for a missing name
    d = collections.defaultdict(lambda: "5", x="1")
    out["defaultdict"] = [error_of(lambda: Velmora("x+y").get(d)), dict(d)]
    return out
'''


def test_dict_subclasses_are_read_by_their_stored_items():
    result = run_child(_DICT_SUBCLASS_WORK)
    same = ["3", "3.5", "1", "2+i*(1)", "TypeError"]
    assert result.pop("defaultdict") == [
        ["ValueError", "The required value is not found during the calculation of the expression, "
                       "variable name: 'y'"],
        {"x": "1"}]
    assert result == {"FailingItems": same, "LyingViews": same, "Plain": same,
                      "OrderedDict": same}


# ---------------------------------------------------------------- objects made by object.__new__

# CPython refuses object.__new__ for these classes; PyPy makes zero-filled objects, which must
# behave as objects made by the class's own __new__: refused at use, built by __init__, and safe
# to drop once handed to native code.
_OBJECT_NEW_WORK = '''
import copy, gc

class Sub(Velmora):
    pass

def made(cls):
    try:
        return object.__new__(cls)
    except TypeError as exc:
        return exc

def work():
    out = {}
    calls = {
        "Velmora get": (Velmora, lambda o: o.get()),
        "Velmora precision": (Velmora, lambda o: o.precision),
        "Velmora copy.copy": (Velmora, lambda o: copy.copy(o)),
        "Velmora.copy": (Velmora, lambda o: Velmora.copy(o)),
        "Sub get": (Sub, lambda o: o.get()),
        "mp_real_24 str": (mp_real_24, lambda o: o.str()),
        "FmtFlags.__or__": (FmtFlags, lambda o: FmtFlags.__or__(o, 1) is NotImplemented),
    }
    for name, (cls, call) in calls.items():
        o = made(cls)
        out[name] = ["refused at creation"] if isinstance(o, TypeError) else error_of(lambda: call(o)) or [True]
        del o
    built = {}
    for name, cls, args, use in (("Velmora", Velmora, ("x+1",), lambda o: o.get({"x": "2"})),
                                  ("Sub", Sub, ("x*3", 48), lambda o: [o.get({"x": "2"}), o.precision]),
                                  ("mp_real_24", mp_real_24, ("2.5",), lambda o: o.str())):
        o = made(cls)
        built[name] = "refused at creation" if isinstance(o, TypeError) else [o.__init__(*args), use(o)]
    out["built by __init__"] = built
    for _ in range(3):
        gc.collect()
    out["dropped"] = sum(i for i in range(1000))
    return out
'''


def test_objects_made_by_object_new_are_refused_at_use_and_built_by_init():
    result = run_child(_OBJECT_NEW_WORK)
    built = result.pop("built by __init__")
    assert result.pop("dropped") == 499500
    for name, outcome in result.items():
        if outcome == ["refused at creation"]:
            continue
        cls = "__main__.Sub" if name.startswith("Sub") else name.split(" ")[0].split(".")[0]
        cls = cls if cls.startswith("__main__") else "_velmora." + cls
        expected = [True] if name.startswith("FmtFlags") else ["TypeError", NOT_CONSTRUCTED
                                                              .replace("_velmora.%s", cls)]
        assert outcome == expected, name
    for name, expected in (("Velmora", [None, "3"]), ("Sub", [None, ["6", 48]]),
                           ("mp_real_24", [None, "2.5"])):
        assert built[name] in ("refused at creation", expected), name


# ---------------------------------------------------------------- __new__ with a foreign class

_FOREIGN_NEW_WORK = '''
def work():
    base = Velmora.__base__
    out = {}
    for owner in (Velmora, mp_real_24, base):
        for cls in (int, object, dict):
            out["%s.__new__(%s)" % (owner.__name__, cls.__name__)] = error_of(lambda: owner.__new__(cls))
    out["own class"] = type(Velmora.__new__(Velmora)).__name__
    return out
'''


def test_new_with_a_foreign_class_raises_type_error():
    result = run_child(_FOREIGN_NEW_WORK)
    assert result.pop("own class") == "Velmora"
    for name, error in result.items():
        cls = name[name.index("(") + 1:-1]
        assert error == ["TypeError", "pybind11_object.__new__(%s): %s is not a subtype of "
                                      "pybind11_object" % (cls, cls)], name


# A Python subclass of the binding layer's base class derives from no class of the module.
_BASE_SUBCLASS_WORK = '''
class OnBase(Velmora.__base__):
    pass

class Deeper(OnBase):
    pass

def work():
    return {cls.__name__: [error_of(cls), error_of(lambda: cls.__new__(cls))] for cls in (OnBase, Deeper)}
'''


def test_subclass_of_the_binding_base_class_is_refused():
    result = run_child(_BASE_SUBCLASS_WORK)
    assert sorted(result) == ["Deeper", "OnBase"]
    for name, errors in result.items():
        assert errors == [["TypeError", "cannot create '__main__.%s' instances" % name]] * 2


# ---------------------------------------------------------------- __class__ assignment

_CLASS_ASSIGNMENT_WORK = '''
class S1(Velmora):
    pass

class S2(Velmora):
    pass

class N(mp_real_24):
    pass

def work():
    out = {}
    n, v = mp_real_24("1.5"), Velmora("x", 8192)
    f = FmtFlags.__new__(FmtFlags)
    for name, obj, cls in (("number to Velmora", n, Velmora), ("Velmora to number", v, mp_real_24),
                           ("Velmora to FmtFlags", v, FmtFlags), ("FmtFlags to Velmora", f, Velmora),
                           ("subclass to number", S1("x"), N), ("Velmora to int", v, int)):
        out[name] = [error_of(lambda: setattr(obj, "__class__", cls)), type(obj).__name__]
    out["kept"] = [n.str(), v.expression, v.precision]
    s = S1("x+1")
    s.tag = 7
    s.__class__ = S2
    out["same native part"] = [type(s).__name__, s.__class__.__name__, s.get({"x": "1"}), s.tag]
    m = N("2")
    m.__class__ = N
    out["number subclass"] = [type(m).__name__, m.str()]
    out["not a class"] = error_of(lambda: setattr(v, "__class__", 1))[0]
    return out
'''


def test_class_assignment_needs_the_same_native_part():
    result = run_child(_CLASS_ASSIGNMENT_WORK)
    layout = "__class__ assignment: '%s' object layout differs from '%s'"
    assert result.pop("kept") == ["1.5", "x", 8192]
    assert result.pop("same native part") == ["S2", "S2", "2", 7]
    assert result.pop("number subclass") == ["N", "2"]
    assert result.pop("not a class") == "TypeError"
    assert result == {
        "number to Velmora": [["TypeError", layout % ("_velmora.Velmora", "_velmora.mp_real_24")],
                              "mp_real_24"],
        "Velmora to number": [["TypeError", layout % ("_velmora.mp_real_24", "_velmora.Velmora")],
                              "Velmora"],
        "Velmora to FmtFlags": [["TypeError", layout % ("_velmora.FmtFlags", "_velmora.Velmora")],
                                "Velmora"],
        "FmtFlags to Velmora": [["TypeError", layout % ("_velmora.Velmora", "_velmora.FmtFlags")],
                                "FmtFlags"],
        "subclass to number": [["TypeError", layout % ("__main__.N", "__main__.S1")], "S1"],
        "Velmora to int": [["TypeError", layout % ("builtins.int", "_velmora.Velmora")], "Velmora"],
    }


# object's own __class__ descriptor bypasses the classes' property; the interpreters' own check
# must see the classes' layouts apart. Under CPython an accepted assignment crashed once the object
# was used or dropped; under PyPy it left an object no method could read.
_DESCRIPTOR_CLASSES = '''
class S(Velmora): pass
class S2(Velmora): pass
class SS(Velmora): __slots__ = ()
class SS2(Velmora): __slots__ = ()
class N(mp_real_24): pass
class N2(mp_real_24): pass
class NS(mp_real_24): __slots__ = ()
class F(FmtFlags): pass
class FS(FmtFlags): __slots__ = ()
class Plain: pass

CLASSES = {cls.__name__: cls for cls in (Velmora, S, S2, SS, SS2, mp_real_24, N, N2, NS, FmtFlags,
                                         F, FS, Plain)}
'''

_DESCRIPTOR_WORK = _DESCRIPTOR_CLASSES + '''
import copy, gc

set_class = object.__dict__["__class__"].__set__

def make(name):
    cls = CLASSES[name]
    if issubclass(cls, Velmora):
        return cls("x+1", 48)
    if issubclass(cls, mp_real_24):
        return cls("1.5")
    return cls() if cls is Plain else cls.__new__(cls)

def use(o):
    if isinstance(o, Velmora):
        return [o.get({"x": "2"}), o.precision, copy.copy(o).get({"x": "1"})]
    if isinstance(o, mp_real_24):
        return [o.str(), copy.deepcopy(o).str()]
    if isinstance(o, FmtFlags):
        return FmtFlags.__or__(o, 1) is NotImplemented
    o.tag = 1
    return o.tag

def work():
    out = {}
    for target in TARGETS:
        o = make(SOURCE)
        error = error_of(lambda: set_class(o, CLASSES[target]))
        out[target] = [error and error[0], type(o).__name__, use(o)]
        del o
        gc.collect()
    return out
'''

VELMORA_FAMILY = ["Velmora", "S", "SS"]
NUMBER_FAMILY = ["mp_real_24", "N", "NS"]
FLAGS_FAMILY = ["FmtFlags", "F", "FS"]
FAMILY_USE = {"Velmora": ["3", 48, "2"], "mp_real_24": ["1.5", "1.5"], "FmtFlags": True, "Plain": 1}


def _family(name):
    for family in (VELMORA_FAMILY, NUMBER_FAMILY, FLAGS_FAMILY):
        if name in family:
            return family
    return ["Plain"]


@pytest.mark.parametrize("source", VELMORA_FAMILY + NUMBER_FAMILY + FLAGS_FAMILY + ["Plain"])
def test_class_assignment_through_object_descriptor_needs_the_same_native_part(source):
    family = _family(source)
    targets = [name for name in VELMORA_FAMILY + NUMBER_FAMILY + FLAGS_FAMILY + ["Plain"]
               if name not in family]
    result = run_child(_DESCRIPTOR_WORK + "\nSOURCE, TARGETS = %r, %r\n" % (source, targets))
    kept = [source, FAMILY_USE[family[0]]]
    assert result == {target: ["TypeError"] + kept for target in targets}


# Python subclasses with the same native part still swap classes, through the descriptor too.
_SAME_NATIVE_PART_WORK = _DESCRIPTOR_CLASSES + '''
def work():
    out = {}
    for source, target, make, use in (
            (S, S2, lambda: S("x*2"), lambda o: o.get({"x": "3"})),
            (SS, SS2, lambda: SS("x*2"), lambda o: o.get({"x": "3"})),
            (N, N2, lambda: N("2.5"), lambda o: o.str())):
        for how, assign in (("attribute", lambda o, cls: setattr(o, "__class__", cls)),
                            ("descriptor", object.__dict__["__class__"].__set__)):
            o = make()
            assign(o, target)
            out["%s to %s by %s" % (source.__name__, target.__name__, how)] = [type(o).__name__, use(o)]
    return out
'''


def test_class_assignment_between_subclasses_of_one_class_keeps_working():
    result = run_child(_SAME_NATIVE_PART_WORK)
    expected = {"S to S2": ["S2", "6"], "SS to SS2": ["SS2", "6"], "N to N2": ["N2", "2.5"]}
    assert result == {"%s by %s" % (pair, how): outcome for pair, outcome in expected.items()
                      for how in ("attribute", "descriptor")}


# The same mixing through inheritance: an instance would hold two native parts, and the descriptor
# could then move it to a class that reads only one of them.
_TWO_NATIVE_BASES_WORK = _DESCRIPTOR_CLASSES + '''
def work():
    return {" and ".join(cls.__name__ for cls in bases):
                (error_of(lambda: type("Both", bases, {})) or ["created"])[0]
            for bases in ((Velmora, mp_real_24), (mp_real_24, Velmora), (S, N), (Velmora, FmtFlags),
                          (NS, F))}
'''


def test_a_class_cannot_derive_from_two_native_classes():
    result = run_child(_TWO_NATIVE_BASES_WORK)
    assert result == dict.fromkeys(result, "TypeError")


# ---------------------------------------------------------------- a plain class as first base

# PyPy gave such a subclass the plain class's way of making instances, object.__new__, which
# refused the constructor's arguments.
_PLAIN_FIRST_BASE_WORK = '''
import copy, gc

class Mixin:
    def twice(self, text):
        return text * 2

class MV(Mixin, Velmora):
    pass

class MN(Mixin, mp_real_24):
    pass

def work():
    v = MV("x+1", 48)
    v.tag = [1]
    n = MN("2.5")
    n.tag = [2]
    out = {
        "MV": [v.twice(v.get({"x": "1"})), v.precision, type(v.copy()).__name__] +
              [[type(c).__name__, c.twice(c.get({"x": "2"})), c.precision, c.tag]
               for c in (copy.copy(v), copy.deepcopy(v))],
        "MN": [n.twice(n.str())] + [[type(c).__name__, c.twice(c.str()), c.tag]
                                    for c in (copy.copy(n), copy.deepcopy(n))],
    }
    u = MV.__new__(MV)
    out["MV.__new__, then __init__"] = [error_of(u.get)[0], u.__init__("x*3"), u.get({"x": "2"})]
    # each object holds about 2 MiB of native memory, which a leak would keep
    text = "+".join(["x"] * 250)
    before = rss_peak_kib()
    for _ in range(100):
        m = MV(text, 8192)
        copy.copy(m), copy.deepcopy(m), MN("1.5")
    del m
    gc.collect()
    out["peak growth MiB"] = (rss_peak_kib() - before) // 1024
    return out
'''


def test_subclass_with_a_plain_first_base_is_built_and_freed():
    result = run_child(_PLAIN_FIRST_BASE_WORK)
    growth = result.pop("peak growth MiB", None)
    assert result == {
        "MV": ["22", 48, "Velmora", ["MV", "33", 48, [1]], ["MV", "33", 48, [1]]],
        "MN": ["2.52.5", ["MN", "2.52.5", [2]], ["MN", "2.52.5", [2]]],
        "MV.__new__, then __init__": ["TypeError", None, "6"],
    }
    assert growth < 128


# ---------------------------------------------------------------- conversions that raise

# A value's __float__ or an integer argument's __index__ may be interrupted (a Ctrl-C arrives while
# it runs) or run out of memory: the caller must see that, not the binding layer's TypeError.
_RAISING_CONVERSION_WORK = '''
import builtins, signal

# Ctrl-C needs Python's own handler and an unblocked signal; a background job or a supervisor may
# have handed the child neither.
signal.signal(signal.SIGINT, signal.default_int_handler)
signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})

class Number:
    def __init__(self, fail):
        self.fail = fail
    def __float__(self):
        self.fail()
    __index__ = __float__

def work():
    v = Velmora("x+1", 48)
    n = mp_real_24("1.5")
    calls = {
        "get_from_float value": lambda r: v.get_from_float({"x": r}),
        "get_from_float digits": lambda r: v.get_from_float({"x": 1.0}, r),
        "get digits": lambda r: v.get({"x": "1"}, r),
        "get format": lambda r: v.get({"x": "1"}, 0, r),
        "get_derivative digits": lambda r: v.get_derivative("x", {"x": "1"}, r),
        "constructor precision": lambda r: Velmora("x", r),
        "set_precision": lambda r: v.set_precision(r),
        "precision =": lambda r: setattr(v, "precision", r),
        "mp_real_24.str digits": lambda r: n.str(r),
        "mp_real_24.str flags": lambda r: n.str(0, r),
        "FmtFlags operator": lambda r: FmtFlags.__or__(1, r),
    }
    out = {}
    for name, call in calls.items():
        if KIND == "Ctrl-C":
            raised, fail = None, lambda: signal.raise_signal(signal.SIGINT)
        else:
            raised = getattr(builtins, KIND)("raised by the conversion")
            def fail(raised=raised):
                raise raised
        try:
            out[name] = ["returned", call(Number(fail)) is NotImplemented]
        except BaseException as exc:
            out[name] = ["raised", "the same" if exc is raised else type(exc).__name__]
    out["object kept"] = [v.precision, v.get({"x": "1"}), n.str()]
    return out
'''


@pytest.mark.parametrize("kind, outcome", [
    ("KeyboardInterrupt", ["raised", "the same"]),
    ("SystemExit", ["raised", "the same"]),
    ("MemoryError", ["raised", "the same"]),
    ("Ctrl-C", ["raised", "KeyboardInterrupt"]),
    # other failures are a mismatch, as before; an operator then returns NotImplemented
    ("ValueError", ["raised", "TypeError"]),
])
def test_interrupts_and_memory_errors_raised_by_a_conversion_reach_the_caller(kind, outcome):
    result = run_child(_RAISING_CONVERSION_WORK + "\nKIND = %r\n" % kind)
    kept = result.pop("object kept", None)
    operator = result.pop("FmtFlags operator", None)
    assert result == dict.fromkeys(result, outcome)
    assert operator == (["returned", True] if kind == "ValueError" else outcome)
    assert kept == [48, "2", "1.5"]


# ---------------------------------------------------------------- mappings that change or lie

_CHANGING_DICT_WORK = '''
import threading, time

def work():
    out = {}
    for name, change in (("clear", lambda d: d.clear()), ("pop", lambda d: d.pop("y")),
                         ("add", lambda d: d.update(z=1.0))):
        d = {}
        class F:
            def __float__(self, d=d, change=change):
                change(d)
                return 1.0
        d["x"] = F()
        d["y"] = 2.0
        try:
            out[name] = Velmora("x+y").get_from_float(d)
        except Exception as exc:
            out[name] = [type(exc).__name__, str(exc)]
    # another thread pops a key while __float__ waits
    d = {}
    started, popped = threading.Event(), threading.Event()
    class Waiting:
        def __float__(self):
            started.set()
            popped.wait(10)
            return 1.0
    d["x"] = Waiting()
    d["y"] = 2.0
    def popper():
        started.wait(10)
        d.pop("y")
        popped.set()
    thread = threading.Thread(target=popper)
    thread.start()
    out["other thread"] = Velmora("x+y").get_from_float(d)
    thread.join()
    return out
'''


def test_dict_changed_while_its_values_convert_is_read_as_it_stood():
    assert run_child(_CHANGING_DICT_WORK) == {"clear": "3", "pop": "3", "add": "3",
                                              "other thread": "3"}


_LYING_LEN_WORK = '''
def work():
    before = rss_peak_kib()
    out = []
    # PyPy itself sizes its native copy of the argument from __len__ (8 bytes an item) before any
    # extension sees it: the sizes stay below where that shows, or above where PyPy skips it.
    for size in (10 ** 6, 2 ** 40, sys.maxsize):
        class D(dict):
            __len__ = lambda self, size=size: size
        out.append([Velmora("x+y").get(D(x="1", y="2")),
                    Velmora("x+y").get_from_float(D(x=1.0, y=2.0))])
    return {"results": out, "peak growth MiB": (rss_peak_kib() - before) // 1024}
'''


def test_dict_subclass_with_lying_len_is_read_without_sizing_from_it():
    result = run_child(_LYING_LEN_WORK)
    assert result["results"] == [["3", "3"]] * 3
    assert result["peak growth MiB"] < 64


# ---------------------------------------------------------------- copies of subclass instances

_SUBCLASS_COPY_WORK = '''
import copy

class S(Velmora):
    pass

class Slotted(Velmora):
    __slots__ = ("label",)

class Stated(Velmora):
    def __getstate__(self):
        return {"restored": self.expression}
    def __setstate__(self, state):
        self.__dict__.update(state)

class N(mp_real_24):
    pass

def work():
    out = {}
    s = S("x+1", 48)
    s.tag = [1, 2]
    s.me = s
    shallow, deep = copy.copy(s), copy.deepcopy(s)
    out["types"] = [type(shallow).__name__, type(deep).__name__]
    out["shallow"] = [shallow.tag is s.tag, shallow.me is s, shallow.get({"x": "1"}), shallow.precision]
    out["deep"] = [deep.tag == s.tag, deep.tag is s.tag, deep.me is deep, deep.get({"x": "1"}),
                   deep.precision]
    shallow.expression = "x-1"
    out["independent"] = [s.expression, deep.expression, shallow.expression]
    pair = copy.deepcopy([s, s])
    out["memo"] = [pair[0] is pair[1], type(pair[0]).__name__]
    slotted = Slotted("x")
    slotted.label = "a"
    out["slots"] = [copy.copy(slotted).label, copy.deepcopy(slotted).label]
    out["state hooks"] = copy.deepcopy(Stated("x*2")).restored
    n = N("2.5")
    n.unit = "m"
    out["number"] = [type(copy.copy(n)).__name__, copy.copy(n).unit, copy.deepcopy(n).str()]
    out["copy() keeps the class the Parts give it"] = type(s.copy()).__name__
    return out
'''


def test_copies_of_subclass_instances_keep_class_and_attributes():
    assert run_child(_SUBCLASS_COPY_WORK) == {
        "types": ["S", "S"],
        "shallow": [True, True, "2", 48],
        "deep": [True, False, True, "2", 48],
        "independent": ["x+1", "x+1", "x-1"],
        "memo": [True, "S"],
        "slots": ["a", "a"],
        "state hooks": "x*2",
        "number": ["N", "m", "2.5"],
        "copy() keeps the class the Parts give it": "Velmora",
    }


# ---------------------------------------------------------------- type names in messages

_TYPE_NAME_WORK = '''
import pickle

class Raising:
    def __str__(self):
        raise ZeroDivisionError

def work():
    out = {}
    for name, module in (("surrogate", "\\ud800"), ("raising __str__", Raising()), ("no str", 5)):
        cls = type("M", (Velmora,), {})
        cls.__module__ = module
        out[name] = [error_of(lambda: cls.__new__(cls).get()), error_of(lambda: pickle.dumps(cls("x")))]
    cls = type("M", (Velmora,), {})
    del cls.__module__
    out["missing"] = error_of(lambda: cls.__new__(cls).get())[0]
    return out
'''


def test_type_names_in_messages_cannot_fail():
    result = run_child(_TYPE_NAME_WORK)
    assert result.pop("missing") == "TypeError"
    assert result == {
        "surrogate": [["TypeError", NOT_CONSTRUCTED.replace("_velmora.%s", "\\ud800.M")],
                      ["TypeError", CANNOT_PICKLE.replace("_velmora.%s", "\\ud800.M")]],
        "raising __str__": [["TypeError", NOT_CONSTRUCTED.replace("_velmora.%s", "M")],
                            ["TypeError", CANNOT_PICKLE.replace("_velmora.%s", "M")]],
        "no str": [["TypeError", NOT_CONSTRUCTED.replace("_velmora.%s", "M")],
                   ["TypeError", CANNOT_PICKLE.replace("_velmora.%s", "M")]],
    }
