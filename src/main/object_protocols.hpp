#pragma once

// How the module's classes meet Python's object protocols where the binding layer's defaults are
// unsafe or lose data: instances made without the binding layer's __new__, __new__ given a foreign
// class, __class__ assignment, copies and pickling. Included by the module definition only.
#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>
#include <utility>

#include "messages.hpp"

// The casts below use the module's own conversions (main/casters.hpp), which include this file.
namespace velmora::protocols {

// "module.Class" of an object's type, read so that it cannot fail: a module that is missing or no
// str is left out, and characters that are not valid UTF-8 are written as escapes.
std::string type_name_of(pybind11::handle object);

// PyPy's object.__new__ makes instances of the module's classes zero-filled, without the binding
// layer's layout, which every access to them (and their deallocation) would read. Whether object,
// an instance of a registered class, is such an instance:
inline bool has_no_layout(PyObject* object) {
    const auto* instance = reinterpret_cast<const pybind11::detail::instance*>(object);
    return !instance->simple_layout && instance->nonsimple.values_and_holders == nullptr;
}

// Gives such an instance its layout, making it what the class's own __new__ makes: an object not
// yet built.
void give_layout(PyObject* object);

// The class attribute that gives a registered class an instance layout of its own, as both
// interpreters see layouts: object's own __class__ descriptor, which bypasses the class's
// __class__, then refuses a class with another native part, and PyPy, which picks a class's base
// by layout, makes a Python subclass's instances through the registered class even when a plain
// class comes first among its bases. Python subclasses keep their class's layout; a class cannot
// derive from two registered classes.
pybind11::custom_type_setup own_layout();

// Guards a registered class: under PyPy, its deallocation and its __init__ (if it has one) first
// give an instance made by object.__new__ its layout; under both interpreters, the binding layer's
// __new__ refuses classes that are not its own or derive from no registered class, and __class__
// can be assigned only a class with the same native part, such as a Python subclass.
void guard_class(pybind11::handle cls, bool has_init);

namespace detail {
// A new instance of type, a Python subclass of registered's class, owning value once it returns.
pybind11::object adopt(pybind11::handle type, const pybind11::detail::type_info* registered,
                       void* value);
// Gives copy the attributes of original, as Python's copy protocol does for ordinary classes:
// deep-copied through memo when memo is not None.
void copy_attributes(pybind11::handle original, pybind11::handle copy, pybind11::handle memo);
}  // namespace detail

// copy.copy and copy.deepcopy give an independent copy of the object's class, with a copy of a
// subclass instance's attributes; pickling is refused, the same under both interpreters (PyPy's
// default protocols would make objects without a native part).
template <class Value, class Holder>
void add_copy_protocols(pybind11::class_<Value, Holder>& cls, Holder (*copy)(Value&)) {
    namespace py = pybind11;
    const auto copy_of = [copy](py::handle self, Value& value, py::handle memo) -> py::object {
        Holder duplicate = copy(value);
        const auto* registered = py::detail::get_type_info(typeid(Value));
        if (Py_TYPE(self.ptr()) == registered->type) return py::cast(std::move(duplicate));
        py::object result = detail::adopt(py::type::handle_of(self), registered, duplicate.get());
        duplicate.release();
        detail::copy_attributes(self, result, memo);
        return result;
    };
    const auto refuse = [](const py::object& self, const py::args&) {
        throw py::type_error(messages::format_message(messages::kCannotPickle, {type_name_of(self)}));
    };
    cls.def("__copy__", [copy_of](py::handle self) { return copy_of(self, self.cast<Value&>(), py::none()); })
        .def("__deepcopy__",
             [copy_of](py::handle self, py::handle memo) { return copy_of(self, self.cast<Value&>(), memo); },
             py::arg("memo"))
        .def("__reduce__", refuse)
        .def("__reduce_ex__", refuse);
}

}  // namespace velmora::protocols
