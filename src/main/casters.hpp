#pragma once

// Argument conversions where the binding layer's defaults are unsafe for some Python objects.
// Included by the module definition only, after pybind11/stl.h.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <string>

#include "main/velmora.hpp"
#include "messages.hpp"

namespace velmora {
// "module.Class" of an object's type; the interpreters' own type names differ (PyPy leaves out
// the module).
inline std::string type_name_of(pybind11::handle object) {
    const pybind11::handle type = pybind11::type::handle_of(object);
    return pybind11::str(type.attr("__module__")).cast<std::string>() + "." +
           pybind11::str(type.attr("__qualname__")).cast<std::string>();
}
}  // namespace velmora

namespace pybind11::detail {

// An object made by __new__ alone has no native part (PyPy's copy and pickle make such objects),
// and the default conversion would hand methods uninitialised memory.
template <class T>
class constructed_caster : public type_caster_base<T> {
 public:
    bool load(handle source, bool convert) {
        static const type_info* const registered = get_type_info(typeid(T));
        PyObject* object = source.ptr();
        if (object != nullptr && PyObject_TypeCheck(object, registered->type)) {
            auto* self = reinterpret_cast<instance*>(object);
            if (!self->get_value_and_holder(registered).holder_constructed()) {
                throw type_error(velmora::messages::format_message(
                    velmora::messages::kNotConstructed, {velmora::type_name_of(source)}));
            }
        }
        return type_caster_base<T>::load(source, convert);
    }
};

template <>
class type_caster<velmora::Velmora> : public constructed_caster<velmora::Velmora> {};
template <>
class type_caster<velmora::real_number<24>> : public constructed_caster<velmora::real_number<24>> {};

// A dict subclass is read through dict.items, its stored items: PyPy's emulated dictionary
// iteration fails on a subclass whose item access fails, where CPython reads the stored items.
// An exact dict takes the binding layer's own path.
template <class Map>
class stored_items_caster
    : public map_caster<Map, typename Map::key_type, typename Map::mapped_type> {
    using base = map_caster<Map, typename Map::key_type, typename Map::mapped_type>;

 public:
    bool load(handle source, bool convert) {
        PyObject* object = source.ptr();
        if (object == nullptr || PyDict_CheckExact(object) || !PyDict_Check(object)) {
            return base::load(source, convert);
        }
        // Kept for the life of the process: never released after the interpreter is gone.
        static PyObject* const stored_items =
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyDict_Type), "items");
        if (stored_items == nullptr) throw error_already_set();
        const list pairs(reinterpret_borrow<pybind11::object>(stored_items)(source));
        this->value.clear();
        for (handle pair : pairs) {
            typename base::key_conv key;
            typename base::value_conv value;
            if (!key.load(PyTuple_GET_ITEM(pair.ptr(), 0), convert) ||
                !value.load(PyTuple_GET_ITEM(pair.ptr(), 1), convert)) {
                return false;
            }
            this->value.emplace(cast_op<typename Map::key_type&&>(std::move(key)),
                                cast_op<typename Map::mapped_type&&>(std::move(value)));
        }
        return true;
    }
};

template <>
class type_caster<std::map<std::string, std::string>>
    : public stored_items_caster<std::map<std::string, std::string>> {};
template <>
class type_caster<std::map<std::string, double>>
    : public stored_items_caster<std::map<std::string, double>> {};

}  // namespace pybind11::detail
