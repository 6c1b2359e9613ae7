/*
 * Defines the _velmora Python module with three classes: FmtFlags, whose static properties give
 * iostream format flag values; the Velmora class; and the mp_real_24 number type. Each Velmora
 * construction and copy goes through native_memory's making, after collect_if_due. Each precision
 * or expression change goes through changing. Each read-only request goes through reading, which
 * first calls collect_if_overdue. Each class is given own_layout, copy protocols where it can be
 * copied, and guard_class after its methods. native_memory::prepare runs before any class is
 * registered.
 */
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <ios>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "main/casters.hpp"
#include "main/native_memory.hpp"
#include "main/object_protocols.hpp"
#include "main/velmora.hpp"
#include "messages.hpp"

namespace py = pybind11;
using velmora::Velmora;
using mp_real_24 = velmora::real_number<24>;

namespace {

constexpr const char* kModuleDoc = R"(
        Arbitrary-precision velmora parser and solver.
        -----------------------

        .. currentmodule:: velmora

        .. autosummary::
           :toctree: _generate
    )";

// The ignored argument is the class object that a static property getter receives.
template <std::ios_base::fmtflags Flag>
unsigned int flag_value(const py::object&) {
    return static_cast<unsigned int>(Flag);
}

using VelmoraClass = py::class_<Velmora, velmora::native_memory::VelmoraHolder>;
using NumberHolder = std::unique_ptr<mp_real_24>;

// The constructor's body: with its value_and_holder, it can see that a finalizer run by a
// collection built this object meanwhile, and then leaves it as it is, as a second __init__ does.
void construct(py::detail::value_and_holder& self, const std::string& expression,
               unsigned int precision, char imaginary_unit, bool case_insensitive) {
    velmora::native_memory::collect_if_due();
    // A collection started by collect_if_due can run a finalizer that builds this very object;
    // constructing again would replace its holder, so the object is left as it is.
    if (self.holder_constructed()) return;
    // The new object is made inside making and installed as the holder; false means no alias
    // instance is needed.
    py::detail::initimpl::construct<VelmoraClass>(
        self, velmora::native_memory::making([&] {
            return new Velmora(expression, precision, imaginary_unit, case_insensitive);
        }),
        false);
}

void set_precision(Velmora& velmora, unsigned int precision) {
    // The mutation runs inside changing, which is given the object being changed.
    velmora::native_memory::changing(velmora, [&] { velmora.set_precision(precision); });
}

void set_expression(Velmora& velmora, const std::string& expression) {
    velmora::native_memory::changing(velmora, [&] { velmora.set_expression(expression); });
}

velmora::native_memory::VelmoraHolder copy_velmora(Velmora& velmora) {
    velmora::native_memory::collect_if_due();
    // A due collection runs before the copy is made, as in construct.
    return velmora::native_memory::making([&] { return velmora.copy(); });
}

// A request that only reads: under PyPy it first runs the collection that the collector being off
// put off.
template <class Result, class... Args>
auto reading(Result (Velmora::*request)(Args...) const) {
    // The wrapper takes the member function's own argument types, so the argument names and
    // defaults given in the binding apply unchanged.
    return [request](const Velmora& velmora, Args... args) {
        velmora::native_memory::collect_if_overdue();
        return (velmora.*request)(std::forward<Args>(args)...);
    };
}

// Copy function for mp_real_24's copy protocols: a separate heap copy owned by a new holder.
NumberHolder copy_number(mp_real_24& number) { return std::make_unique<mp_real_24>(number); }

}  // namespace

PYBIND11_MODULE(_velmora, m) {
    m.doc() = kModuleDoc;
    velmora::native_memory::prepare();

    // Through the number caster for unsigned int, the static properties return plain Python ints;
    // "default" is 0, meaning no flag is set.
    py::class_<unsigned int> flags(m, "FmtFlags", velmora::protocols::own_layout());
    flags
        .def("__or__", [](unsigned int a, unsigned int b) { return a | b; }, py::is_operator())
        .def("__and__", [](unsigned int a, unsigned int b) { return a & b; }, py::is_operator())
        .def("__xor__", [](unsigned int a, unsigned int b) { return a ^ b; }, py::is_operator())
        .def("__ior__", [](unsigned int a, unsigned int b) { return a | b; }, py::is_operator())
        .def("__iand__", [](unsigned int a, unsigned int b) { return a & b; }, py::is_operator())
        .def("__ixor__", [](unsigned int a, unsigned int b) { return a ^ b; }, py::is_operator())
        .def("__invert__", [](unsigned int a) { return ~a; }, py::is_operator())
        .def_property_readonly_static("default", [](const py::object&) { return 0u; })
        .def_property_readonly_static("fixed", &flag_value<std::ios_base::fixed>)
        .def_property_readonly_static("internal", &flag_value<std::ios_base::internal>)
        .def_property_readonly_static("left", &flag_value<std::ios_base::left>)
        .def_property_readonly_static("right", &flag_value<std::ios_base::right>)
        .def_property_readonly_static("scientific", &flag_value<std::ios_base::scientific>)
        .def_property_readonly_static("showpoint", &flag_value<std::ios_base::showpoint>)
        .def_property_readonly_static("showpos", &flag_value<std::ios_base::showpos>)
        .def_property_readonly_static("skipws", &flag_value<std::ios_base::skipws>)
        .def_property_readonly_static("unitbuf", &flag_value<std::ios_base::unitbuf>)
        .def_property_readonly_static("uppercase", &flag_value<std::ios_base::uppercase>)
        .def_property_readonly_static("adjustfield", &flag_value<std::ios_base::adjustfield>)
        .def_property_readonly_static("floatfield", &flag_value<std::ios_base::floatfield>);
    velmora::protocols::guard_class(flags, false);

    VelmoraClass velmora(m, "Velmora", velmora::protocols::own_layout());
    // With is_new_style_constructor, construct receives the value_and_holder; precision defaults
    // to 24 and the imaginary unit to 'i'.
    velmora
        .def("__init__", &construct, py::detail::is_new_style_constructor(), py::arg("expression"),
             py::arg("precision") = 24, py::arg("imaginary_unit") = 'i',
             py::arg("case_insensitive") = false)
        .def("get_precision", &Velmora::get_precision)
        .def("set_precision", &set_precision)
        .def_property("precision", &Velmora::get_precision, &set_precision,
                      "Precision with which the calculations will be performed.")
        .def("get_expression", &Velmora::get_expression)
        .def("set_expression", &set_expression)
        .def_property("expression", &Velmora::get_expression, &set_expression,
                      "Velmora expression that is ready for calculations.")
        .def("copy", &copy_velmora, "Create copy of the Velmora object.")
        .def("variables", reading(&Velmora::variables), "Parsed variables from the expression.")
        .def("get",
             reading(py::overload_cast<const std::map<std::string, std::string>&, long, unsigned int>(
                 &Velmora::get, py::const_)),
             py::arg("variables_to_values") = std::map<std::string, std::string>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the parsed velmora string using the passed string values of "
             "the variables.")
        .def("get_derivative", reading(&Velmora::get_derivative), py::arg("variable"),
             py::arg("variables_to_values") = std::map<std::string, std::string>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the partial derivative of the velmora.")
        .def("get_from_float",
             reading(py::overload_cast<const std::map<std::string, double>&, long, unsigned int>(
                 &Velmora::get, py::const_)),
             py::arg("variables_to_values") = std::map<std::string, double>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the parsed velmora string using the passed real values of "
             "the variables.");
    // The copy protocols use copy_velmora too, so those copies also run collect_if_due and making.
    velmora::protocols::add_copy_protocols(velmora, &copy_velmora);
    velmora::protocols::guard_class(velmora, true);

    py::class_<mp_real_24, NumberHolder> number(m, "mp_real_24", velmora::protocols::own_layout());
    number
        .def(py::init([](const std::string& text) {
            // The text is read by the 24-digit evaluator, and the result is moved into a heap
            // number that NumberHolder owns.
            return new mp_real_24(velmora::tarvik<mp_real_24>::read_value(text));
        }))
        .def(
            "str",
            [](const mp_real_24& number, long digits, unsigned int flags) {
                // The digit count is checked before any formatting; digits and flags both default
                // to 0.
                velmora::check_digits(digits);
                return velmora::tarvik<mp_real_24>::to_text(number, digits, flags);
            },
            py::arg("digits") = 0, py::arg("f") = 0u,
            "Returns the number formatted as a string, with at least precision digits.");
    velmora::protocols::add_copy_protocols(number, &copy_number);
    velmora::protocols::guard_class(number, true);

    m.attr("__version__") = "4.0.3";
}
