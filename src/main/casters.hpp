#pragma once

// Argument conversions where the binding layer's defaults are unsafe for some Python objects.
// Included by the module definition only, after pybind11/stl.h.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "main/object_protocols.hpp"
#include "main/velmora.hpp"
#include "messages.hpp"

namespace pybind11::detail {

// An object made by __new__ alone has no native part (PyPy's copy and pickle make such objects,
// and its object.__new__ even leaves out the binding layer's layout), and the default conversion
// would hand methods uninitialised memory.
template <class T>
class constructed_caster : public type_caster_base<T> {
 public:
    bool load(handle source, bool convert) {
        static const type_info* const registered = get_type_info(typeid(T));
        PyObject* object = source.ptr();
        if (object != nullptr && PyObject_TypeCheck(object, registered->type)) {
#ifdef PYPY_VERSION
            if (velmora::protocols::has_no_layout(object)) velmora::protocols::give_layout(object);
#endif
            auto* self = reinterpret_cast<instance*>(object);
            if (!self->get_value_and_holder(registered).holder_constructed()) {
                throw type_error(velmora::messages::format_message(
                    velmora::messages::kNotConstructed, {velmora::protocols::type_name_of(source)}));
            }
        }
        return type_caster_base<T>::load(source, convert);
    }
};

template <>
class type_caster<velmora::Velmora> : public constructed_caster<velmora::Velmora> {};
template <>
class type_caster<velmora::real_number<24>> : public constructed_caster<velmora::real_number<24>> {};

// A mapping is read from its items as they stand when the call starts: converting a number can run
// Python code (__float__) that changes the dict, and PyPy's emulated iteration fails fatally when
// it changes in between. Text runs no Python code, so a dict of texts is read in place. A
// dict subclass is read through dict.items, its stored items, as CPython's own iteration reads
// them, without sizing anything from an overridden __len__.
template <class Map>
class stored_items_caster
    : public map_caster<Map, typename Map::key_type, typename Map::mapped_type> {
    using base = map_caster<Map, typename Map::key_type, typename Map::mapped_type>;

    static constexpr bool kConversionRunsCode = !std::is_same_v<typename Map::mapped_type, std::string>;

    bool add(handle key_object, handle value_object, bool convert) {
        typename base::key_conv key;
        typename base::value_conv value;
        if (!key.load(key_object, convert) || !value.load(value_object, convert)) return false;
        this->value.emplace(cast_op<typename Map::key_type&&>(std::move(key)),
                            cast_op<typename Map::mapped_type&&>(std::move(value)));
        return true;
    }

    // Calls visit(key, value) for each stored item until it returns false; runs no Python code
    // of the dict's own.
    template <class Visit>
    static bool for_each_item(PyObject* dict, Visit&& visit) {
        if (PyDict_CheckExact(dict)) {
            Py_ssize_t position = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(dict, &position, &key, &value)) {
                if (!visit(key, value)) return false;
            }
            return true;
        }
        // Kept for the life of the process: never released after the interpreter is gone.
        static PyObject* const stored_items =
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyDict_Type), "items");
        if (stored_items == nullptr) throw error_already_set();
        const object view = reinterpret_borrow<object>(stored_items)(handle(dict));
        const object iterator = reinterpret_steal<object>(PyObject_GetIter(view.ptr()));
        if (!iterator) throw error_already_set();
        while (PyObject* pair = PyIter_Next(iterator.ptr())) {
            const object owned = reinterpret_steal<object>(pair);
            if (!visit(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1))) return false;
        }
        if (PyErr_Occurred()) throw error_already_set();
        return true;
    }

 public:
    bool load(handle source, bool convert) {
        PyObject* object = source.ptr();
        if (object == nullptr || !PyDict_Check(object)) return false;
        this->value.clear();
        const auto convert_item = [&](handle key, handle value) { return add(key, value, convert); };
        if (!kConversionRunsCode) return for_each_item(object, convert_item);
        // References held until the conversion is over.
        boost::container::small_vector<std::pair<pybind11::object, pybind11::object>, 8> items;
        for_each_item(object, [&](PyObject* key, PyObject* value) {
            items.emplace_back(reinterpret_borrow<pybind11::object>(key),
                               reinterpret_borrow<pybind11::object>(value));
            return true;
        });
        for (const auto& [key, value] : items) {
            if (!convert_item(key, value)) return false;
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
