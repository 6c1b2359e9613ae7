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

// The binding layer's conversion of a number argument, except that a KeyboardInterrupt, SystemExit
// or MemoryError raised by the object's __float__, __index__ or __int__ reaches the caller: the
// binding layer clears whatever these raise and reports a mismatch, its TypeError, and a Ctrl-C
// pressed during the conversion would be lost. The rest, down to which method is tried when, is
// the binding layer's own (pybind11 2.10).
template <class T>
class number_caster {
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(long));
    // The binding layer reads any integer as a long or unsigned long and checks the range after.
    using wide = std::conditional_t<std::is_floating_point_v<T>, double,
                                    std::conditional_t<std::is_signed_v<T>, long, unsigned long>>;

    // Clears what a conversion raised, unless it must reach the caller.
    static void clear_failure() {
        if (PyErr_Occurred() != nullptr &&
            (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit) ||
             PyErr_ExceptionMatches(PyExc_MemoryError))) {
            throw error_already_set();
        }
        PyErr_Clear();
    }

    static bool has_index(PyObject* object) {
#ifdef PYPY_VERSION
        // PyPy's PyIndex_Check calls __index__.
        return hasattr(object, "__index__");
#else
        return PyIndex_Check(object);
#endif
    }

 public:
    bool load(handle source, bool convert) {
        PyObject* const given = source.ptr();
        if (given == nullptr) return false;
        wide number;
        if constexpr (std::is_floating_point_v<T>) {
            if (!convert && !PyFloat_Check(given)) return false;
            number = PyFloat_AsDouble(given);
        } else {
            if (PyFloat_Check(given) || (!convert && !PyLong_Check(given) && !has_index(given))) return false;
            handle integer = source;
#ifdef PYPY_VERSION
            // PyPy's PyLong_As* do not call __index__.
            object index;
            if (!PyLong_Check(given)) {
                index = reinterpret_steal<object>(PyNumber_Index(given));
                if (!index) {
                    clear_failure();
                    if (!convert) return false;
                } else {
                    integer = index;
                }
            }
#endif
            if constexpr (std::is_signed_v<T>) {
                number = PyLong_AsLong(integer.ptr());
            } else {
                number = as_unsigned<unsigned long>(integer.ptr());
            }
        }
        const bool failed = number == static_cast<wide>(-1) && PyErr_Occurred() != nullptr;
        if (failed || (std::is_integral_v<T> && number != static_cast<wide>(static_cast<T>(number)))) {
            clear_failure();
            if (failed && convert && PyNumber_Check(given) != 0) {
                const auto converted = reinterpret_steal<object>(
                    std::is_floating_point_v<T> ? PyNumber_Float(given) : PyNumber_Long(given));
                clear_failure();
                return load(converted, false);
            }
            return false;
        }
        value = static_cast<T>(number);
        return true;
    }

    static handle cast(T source, return_value_policy, handle) {
        if constexpr (std::is_floating_point_v<T>) {
            return PyFloat_FromDouble(source);
        } else if constexpr (std::is_signed_v<T>) {
            return PyLong_FromSsize_t(source);
        } else {
            return PyLong_FromSize_t(source);
        }
    }

    PYBIND11_TYPE_CASTER(T, const_name<std::is_integral_v<T>>("int", "float"));
};

// The number types of the module's arguments.
template <>
class type_caster<double> : public number_caster<double> {};
template <>
class type_caster<long> : public number_caster<long> {};
template <>
class type_caster<unsigned int> : public number_caster<unsigned int> {};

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
