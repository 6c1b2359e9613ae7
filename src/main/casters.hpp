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
            velmora::protocols::give_layout(object);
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
// it changes in between. Text runs no Python code, so an exact dict of texts is read in place. A
// dict subclass is read through dict.items, its stored items, as CPython's own iteration reads
// them, without sizing anything from an overridden __len__.
template <class Map>
class stored_items_caster
    : public map_caster<Map, typename Map::key_type, typename Map::mapped_type> {
    using base = map_caster<Map, typename Map::key_type, typename Map::mapped_type>;

    // Holds a reference to every key and value until the conversion is over.
    class Items {
     public:
        Items() = default;
        Items(const Items&) = delete;
        Items& operator=(const Items&) = delete;
        ~Items() {
            for (const auto& [key, value] : pairs_) {
                Py_DECREF(key);
                Py_DECREF(value);
            }
        }
        void add(PyObject* key, PyObject* value) {
            pairs_.emplace_back(key, value);
            Py_INCREF(key);
            Py_INCREF(value);
        }
        auto begin() const { return pairs_.begin(); }
        auto end() const { return pairs_.end(); }

     private:
        boost::container::small_vector<std::pair<PyObject*, PyObject*>, 8> pairs_;
    };

    static constexpr bool kConversionRunsCode = !std::is_same_v<typename Map::mapped_type, std::string>;

    bool add(handle key_object, handle value_object, bool convert) {
        typename base::key_conv key;
        typename base::value_conv value;
        if (!key.load(key_object, convert) || !value.load(value_object, convert)) return false;
        this->value.emplace(cast_op<typename Map::key_type&&>(std::move(key)),
                            cast_op<typename Map::mapped_type&&>(std::move(value)));
        return true;
    }

    bool load_in_place(PyObject* dict, bool convert) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &position, &key, &value)) {
            if (!add(key, value, convert)) return false;
        }
        return true;
    }

    static void read_exact(PyObject* dict, Items& items) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &position, &key, &value)) items.add(key, value);
    }

    static void read_stored(PyObject* dict, Items& items) {
        // Kept for the life of the process: never released after the interpreter is gone.
        static PyObject* const stored_items =
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyDict_Type), "items");
        if (stored_items == nullptr) throw error_already_set();
        const object view = reinterpret_borrow<object>(stored_items)(handle(dict));
        const object iterator = reinterpret_steal<object>(PyObject_GetIter(view.ptr()));
        if (!iterator) throw error_already_set();
        while (PyObject* pair = PyIter_Next(iterator.ptr())) {
            const object owned = reinterpret_steal<object>(pair);
            items.add(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1));
        }
        if (PyErr_Occurred()) throw error_already_set();
    }

 public:
    bool load(handle source, bool convert) {
        PyObject* object = source.ptr();
        if (object == nullptr || !PyDict_Check(object)) return false;
        this->value.clear();
        const bool exact = PyDict_CheckExact(object);
        if (exact && !kConversionRunsCode) return load_in_place(object, convert);
        Items items;
        if (exact) {
            read_exact(object, items);
        } else {
            read_stored(object, items);
        }
        for (const auto& [key_object, value_object] : items) {
            if (!add(key_object, value_object, convert)) return false;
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
