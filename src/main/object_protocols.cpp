#include "main/object_protocols.hpp"

#include <random>
#include <string>

namespace py = pybind11;

namespace velmora::protocols {

namespace {

// The text of type.<name> when it is a str, with what is not valid UTF-8 escaped; empty when the
// attribute is missing, no str, or fails to be read.
std::string str_attribute(PyObject* type, const char* name) {
    PyObject* value = PyObject_GetAttrString(type, name);
    std::string text;
    if (value != nullptr && PyUnicode_Check(value)) {
        PyObject* bytes = PyUnicode_AsEncodedString(value, "utf-8", "backslashreplace");
        if (bytes != nullptr) {
            text.assign(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
            Py_DECREF(bytes);
        }
    }
    Py_XDECREF(value);
    PyErr_Clear();
    return text;
}

std::string type_name(PyTypeObject* type) {
    // Whatever was pending before is kept: names are read while an error is being built.
    const py::error_scope pending;
    auto* object = reinterpret_cast<PyObject*>(type);
    std::string name = str_attribute(object, "__qualname__");
    if (name.empty()) name = type->tp_name;
    const std::string module = str_attribute(object, "__module__");
    return module.empty() ? name : module + "." + name;
}

// The binding layer's __new__ of its base class aborts the process on a class that is not its
// subclass (PyPy does not check the argument, as CPython does) or that derives from no registered
// class, such as a Python subclass of the base class itself.
newfunc bound_new = nullptr;

PyObject* checked_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    std::string refusal;
    if (!PyType_IsSubtype(type, base)) {
        refusal = messages::format_message(
            messages::kNotSubtype, {base->tp_name, type->tp_name, type->tp_name, base->tp_name});
    } else if (py::detail::all_type_info(type).empty()) {
        refusal = messages::format_message(messages::kCannotCreate, {type_name(type)});
    } else {
        return bound_new(type, args, kwargs);
    }
    PyErr_SetString(PyExc_TypeError, refusal.c_str());
    return nullptr;
}

void guard_new(PyTypeObject* type) {
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    if (bound_new == nullptr) {
        bound_new = base->tp_new;
        base->tp_new = checked_new;
    }
    // A class made before took the binding layer's own; CPython refuses base.__new__ for a class
    // whose __new__ differs from the base's.
    if (type->tp_new == bound_new) type->tp_new = checked_new;
}

#ifdef PYPY_VERSION

bool is_bound_instance(PyObject* object) {
    return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base));
}

// Allocation of a nonsimple layout can fail; at deallocation nothing can be raised.
bool try_give_layout(PyObject* object) noexcept {
    try {
        give_layout(object);
        return true;
    } catch (...) {
        return false;
    }
}

// Deallocation as the binding layer does it, once the instance has its layout. One function for
// every class: they all inherit the binding layer's.
destructor bound_dealloc = nullptr;

void guarded_dealloc(PyObject* object) {
    // Without a layout the object cannot be released safely: leak it rather than crash.
    if (has_no_layout(object) && !try_give_layout(object)) return;
    bound_dealloc(object);
}

// The binding layer's dispatcher of __init__, reached after the instance has its layout.
PyCFunctionWithKeywords bound_init = nullptr;

PyObject* guarded_init(PyObject* function, PyObject* args, PyObject* kwargs) {
    if (args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0) {
        PyObject* self = PyTuple_GET_ITEM(args, 0);
        if (is_bound_instance(self) && has_no_layout(self)) {
            try {
                give_layout(self);
            } catch (...) {
                py::detail::translate_exception(std::current_exception());
                return nullptr;
            }
        }
    }
    return bound_init(function, args, kwargs);
}

// The slot own_layout declares has done its work once the class is ready, and instances never use
// it: the class's dict is left as it would be without it.
void drop_layout_slot(PyTypeObject* type) {
    PyObject* slots = PyDict_GetItemString(type->tp_dict, "__slots__");
    if (slots == nullptr || !PyTuple_Check(slots)) return;
    const py::tuple names = py::reinterpret_borrow<py::tuple>(slots);
    for (py::handle name : names) {
        if (PyDict_DelItem(type->tp_dict, name.ptr()) != 0) throw py::error_already_set();
    }
    if (PyDict_DelItemString(type->tp_dict, "__slots__") != 0) throw py::error_already_set();
    PyType_Modified(type);
}

void guard_creation(py::handle cls, bool has_init) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    drop_layout_slot(type);
    if (bound_dealloc == nullptr) bound_dealloc = type->tp_dealloc;
    if (type->tp_dealloc == bound_dealloc) type->tp_dealloc = guarded_dealloc;

    if (!has_init) return;
    PyObject* init = cls.attr("__dict__")["__init__"].ptr();
    if (PyInstanceMethod_Check(init)) init = PyInstanceMethod_GET_FUNCTION(init);
    PyObject* capsule = PyCFunction_Check(init) ? PyCFunction_GET_SELF(init) : nullptr;
    if (capsule == nullptr || !PyCapsule_IsValid(capsule, py::detail::get_function_record_capsule_name())) {
        py::pybind11_fail("__init__ is not the binding layer's function");
    }
    auto* record = static_cast<py::detail::function_record*>(
        PyCapsule_GetPointer(capsule, py::detail::get_function_record_capsule_name()));
    auto* method = record->def;
    if (bound_init == nullptr) {
        bound_init = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(method->ml_meth));
    }
    method->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded_init));
}

#endif

// object.__class__, whose getter and setter do the work once a class is accepted.
py::handle object_class_descriptor() {
    // Kept for the life of the process: never released after the interpreter is gone.
    static const py::handle descriptor =
        py::object(py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__dict__")["__class__"])
            .release();
    return descriptor;
}

// Same registered native types in the same order: the binding layer reads the instance alike.
bool same_native_part(PyTypeObject* a, PyTypeObject* b) {
    return py::detail::all_type_info(a) == py::detail::all_type_info(b);
}

void add_class_assignment_check(py::handle cls) {
    const py::cpp_function getter(
        [](py::handle self) { return object_class_descriptor().attr("__get__")(self); });
    const py::cpp_function setter([](py::handle self, py::handle new_class) {
        // A foreign native part would be read, and finally freed, as this class's.
        if (PyType_Check(new_class.ptr()) &&
            !same_native_part(reinterpret_cast<PyTypeObject*>(new_class.ptr()), Py_TYPE(self.ptr()))) {
            throw py::type_error(messages::format_message(
                messages::kClassLayoutDiffers,
                {type_name(reinterpret_cast<PyTypeObject*>(new_class.ptr())), type_name_of(self)}));
        }
        object_class_descriptor().attr("__set__")(self, new_class);
    });
    const py::object property = py::module_::import("builtins").attr("property")(getter, setter);
    // Assigning __class__ on a class would assign the class's own class: it goes in the dict.
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (PyDict_SetItemString(type->tp_dict, "__class__", property.ptr()) != 0) throw py::error_already_set();
    PyType_Modified(type);
}

}  // namespace

std::string type_name_of(py::handle object) { return type_name(Py_TYPE(object.ptr())); }

py::custom_type_setup own_layout() {
    // Numbered in the order the classes are registered: a different number for each.
    static Py_ssize_t classes = 0;
    const Py_ssize_t number = ++classes;
#ifdef PYPY_VERSION
    // PyPy tells layouts apart by the slots the classes declare, not by instance size, and reads
    // an extension type's slots from its dict when the type is made ready. A Python class that
    // declared the same slot would pass for the class: its name is not one a program can know.
    const std::string slot = "_velmora_layout_" + std::to_string(number) + "_" +
                             std::to_string(std::random_device{}());
    // Made here, before the binding layer starts building the type.
    py::dict dict;
    dict["__slots__"] = py::make_tuple(slot);
    // PyPy gives the type a dict of its own: the reference handed over here is never released.
    return py::custom_type_setup(
        [dict](PyHeapTypeObject* heap_type) { heap_type->ht_type.tp_dict = dict.inc_ref().ptr(); });
#else
    // CPython accepts two classes when it can trace both back to one base through bases whose
    // instance size and offsets are the same as theirs.
    return py::custom_type_setup([number](PyHeapTypeObject* heap_type) {
        heap_type->ht_type.tp_basicsize += number * static_cast<Py_ssize_t>(sizeof(void*));
    });
#endif
}

void give_layout(PyObject* object) {
    // A class with no registered base (the binding layer's own base class) has no layout to give.
    if (py::detail::all_type_info(Py_TYPE(object)).empty()) return;
    reinterpret_cast<py::detail::instance*>(object)->allocate_layout();
}

void guard_class(py::handle cls, bool has_init) {
    guard_new(reinterpret_cast<PyTypeObject*>(cls.ptr()));
#ifdef PYPY_VERSION
    guard_creation(cls, has_init);
#else
    (void)has_init;
#endif
    add_class_assignment_check(cls);
}

namespace detail {

py::object adopt(py::handle type, const py::detail::type_info* registered, void* value) {
    auto* instance = reinterpret_cast<py::detail::instance*>(
        py::detail::make_new_instance(reinterpret_cast<PyTypeObject*>(type.ptr())));
    auto result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(instance));
    auto holder = instance->get_value_and_holder(registered);
    holder.value_ptr() = value;
    try {
        registered->init_instance(instance, nullptr);
    } catch (...) {
        holder.value_ptr() = nullptr;
        throw;
    }
    return result;
}

void copy_attributes(py::handle original, py::handle copy, py::handle memo) {
    const bool deep = !memo.is_none();
    // Set first, as the copy module does, so that attributes referring back reach the copy.
    if (deep) memo[py::module_::import("builtins").attr("id")(original)] = copy;
    py::object state;
    if (py::hasattr(original, "__getstate__")) {
        state = original.attr("__getstate__")();
    } else {
        // As object.__getstate__ of newer interpreters: the instance dict and the set slots.
        py::object dict = py::getattr(original, "__dict__", py::none());
        if (!dict.is_none() && py::len(dict) == 0) dict = py::none();
        py::dict slots;
        const py::list names = py::module_::import("copyreg").attr("_slotnames")(py::type::handle_of(original));
        for (py::handle name : names) {
            if (py::hasattr(original, name)) slots[name] = original.attr(name);
        }
        state = py::len(slots) == 0 ? dict : py::object(py::make_tuple(dict, slots));
    }
    if (state.is_none()) return;
    if (deep) state = py::module_::import("copy").attr("deepcopy")(state, memo);
    if (py::hasattr(copy, "__setstate__")) {
        copy.attr("__setstate__")(state);
        return;
    }
    py::object slots = py::none();
    if (py::isinstance<py::tuple>(state) && py::len(state) == 2) {
        slots = state[py::int_(1)];
        state = state[py::int_(0)];
    }
    if (py::bool_(state)) copy.attr("__dict__").attr("update")(state);
    if (py::bool_(slots)) {
        for (py::handle item : slots.attr("items")()) py::setattr(copy, item[py::int_(0)], item[py::int_(1)]);
    }
}

}  // namespace detail

}  // namespace velmora::protocols
