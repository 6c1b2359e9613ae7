"""The standard library's protocols on the module's objects: objects made without their
constructor, copy, pickle and dict subclasses. Under PyPy these took paths that crashed the
interpreter, so each case runs in a child interpreter."""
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
