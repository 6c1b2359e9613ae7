#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <ios>
#include <map>
#include <string>

#include "main/velmora.hpp"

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

template <std::ios_base::fmtflags Flag>
unsigned int flag_value(const py::object&) {
    return static_cast<unsigned int>(Flag);
}

}  // namespace

PYBIND11_MODULE(_velmora, m) {
    m.doc() = kModuleDoc;

    py::class_<unsigned int>(m, "FmtFlags")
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

    py::class_<Velmora>(m, "Velmora")
        .def(py::init<const std::string&, unsigned int, char, bool>(), py::arg("expression"),
             py::arg("precision") = 24, py::arg("imaginary_unit") = 'i',
             py::arg("case_insensitive") = false)
        .def("get_precision", &Velmora::get_precision)
        .def("set_precision", &Velmora::set_precision)
        .def_property("precision", &Velmora::get_precision, &Velmora::set_precision,
                      "Precision with which the calculations will be performed.")
        .def("get_expression", &Velmora::get_expression)
        .def("set_expression", &Velmora::set_expression)
        .def_property("expression", &Velmora::get_expression, &Velmora::set_expression,
                      "Velmora expression that is ready for calculations.")
        .def("copy", &Velmora::copy, py::return_value_policy::take_ownership,
             "Create copy of the Velmora object.")
        .def("variables", &Velmora::variables, "Parsed variables from the expression.")
        .def("get",
             py::overload_cast<const std::map<std::string, std::string>&, long, unsigned int>(
                 &Velmora::get, py::const_),
             py::arg("variables_to_values") = std::map<std::string, std::string>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the parsed velmora string using the passed string values of "
             "the variables.")
        .def("get_derivative", &Velmora::get_derivative, py::arg("variable"),
             py::arg("variables_to_values") = std::map<std::string, std::string>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the partial derivative of the velmora.")
        .def("get_from_float",
             py::overload_cast<const std::map<std::string, double>&, long, unsigned int>(
                 &Velmora::get, py::const_),
             py::arg("variables_to_values") = std::map<std::string, double>(),
             py::arg("digits") = 0, py::arg("format") = 0u,
             "Calculate the value of the parsed velmora string using the passed real values of "
             "the variables.");

    py::class_<mp_real_24>(m, "mp_real_24")
        .def(py::init([](const std::string& text) {
            return new mp_real_24(velmora::tarvik<mp_real_24>::read_value(text));
        }))
        .def(
            "str",
            [](const mp_real_24& number, long digits, unsigned int flags) {
                velmora::check_digits(digits);
                return velmora::tarvik<mp_real_24>::to_text(number, digits, flags);
            },
            py::arg("digits") = 0, py::arg("f") = 0u,
            "Returns the number formatted as a string, with at least precision digits.");

    m.attr("__version__") = "4.0.3";
}
