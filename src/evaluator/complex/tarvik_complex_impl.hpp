/*
 * Defines the members of the complex evaluator node tarvik_complex<T>: each object is one node of
 * an expression tree over the complex type T, whose parts have type Part, and each node also holds
 * the character that names the imaginary unit. The text constructor hands the blank root to the
 * shared parser, and new_child, finish_atom, finish_zero and shallow_copy are the hooks the shared
 * tree algorithms call to create and fill nodes. Copying and destruction go through the iterative
 * helpers of tree_ownership.hpp. calculate and calculate_derivative give the tree and the static
 * tables to the shared evaluation code, first converting string or double variable values to T.
 * Each table maps an operator character or function name to a static operation or to one of its
 * partial derivatives.
 */
#pragma once

// Member definitions of tarvik_complex<T>; included only by the per-step translation units, which
// instantiate the class once each.

#include <boost/math/special_functions/hypot.hpp>

#include <ios>
#include <stdexcept>
#include <utility>

#include "evaluator/common/expression_parser.hpp"
#include "evaluator/common/lexicon.hpp"
#include "evaluator/common/number_text.hpp"
#include "evaluator/common/operator_rules.hpp"
#include "evaluator/common/pi_text.hpp"
#include "evaluator/common/tree_evaluation.hpp"
#include "evaluator/common/tree_ownership.hpp"
#include "evaluator/complex/binary_reading.hpp"
#include "evaluator/complex/tarvik_complex.hpp"
#include "messages.hpp"

namespace velmora {

// The blank node: kind 'e' until it is filled, value ZERO and no children. The unnamed int is
// never read and only selects this overload over the (string, char) constructor.
template <class T>
tarvik_complex<T>::tarvik_complex(char unit, int)
    : kind('e'), id(), value(ZERO), left_child(nullptr), right_child(nullptr), imaginary_unit(unit) {}

template <class T>
tarvik_complex<T>::tarvik_complex(std::string expression, char unit) : tarvik_complex(unit, 0) {
    // The delegated constructor has already finished, so if the parser throws, the destructor
    // still runs and releases any children built so far. The same SignRuns::resume_after_sign mode
    // is passed in operations_outside_parentheses; the real evaluator uses resume_left_of_run in
    // both places.
    parser::parse_expression(*this, expression, parser::SignRuns::resume_after_sign);
}

template <class T>
tarvik_complex<T>::tarvik_complex(const tarvik_complex& other)
    : kind(other.kind),
      id(other.id),
      value(other.value),
      left_child(nullptr),
      right_child(nullptr),
      imaginary_unit(other.imaginary_unit) {
    // The children start null so that copy_children can attach new copies below them. If copying
    // fails, copy_children releases what it made and rethrows. No destructor runs for a
    // constructor that throws, which is why the cleanup has to happen inside copy_children.
    copy_children(*this, other);
}

template <class T>
tarvik_complex<T>::~tarvik_complex() {
    // Detaches both children, then frees each subtree by rotation, so the stack does not grow with
    // tree depth. Each node freed that way has no children left, so its own destructor does
    // nothing more.
    release_children(*this);
}

template <class T>
tarvik_complex<T>* tarvik_complex<T>::new_child() const {
    // The new node takes this node's imaginary unit, so nodes built below a root share its unit.
    return new tarvik_complex(imaginary_unit, 0);
}

template <class T>
tarvik_complex<T>* tarvik_complex<T>::shallow_copy(const tarvik_complex& other) {
    // Copies kind, id, value and the unit but no children; copy_children attaches those
    // afterwards. The caller owns the returned node.
    tarvik_complex* copy = new tarvik_complex(other.imaginary_unit, 0);
    copy->kind = other.kind;
    copy->id = other.id;
    copy->value = other.value;
    return copy;
}

template <class T>
void tarvik_complex<T>::finish_zero() {
    // The number 0 that the parser uses as the operand of a leading sign.
    kind = 'n';
    id = "0";
    value = ZERO;
}

template <class T>
void tarvik_complex<T>::finish_atom(std::string text) {
    // The checks run in this order: pi, then the unit letter, then a number literal, then a
    // variable name. With unit 'i', the text "i" becomes the number 0+1i, while "ii" reaches the
    // variable check. pi is read by T's own text constructor, not by read_binary.
    if (text == "pi") {
        kind = 'n';
        value = T(kPiText, "0.0");
    } else if (text.size() == 1 && text[0] == imaginary_unit) {
        kind = 'n';
        value = T("0.0", "1.0");
    } else if (lexicon::is_number_literal(text)) {
        try {
            // The literal becomes the real part, with a zero imaginary part. Any exception from
            // reading it is rethrown as std::invalid_argument naming the text. kind is set only
            // after that succeeds, so a node whose literal fails stays 'e'.
            value = T(read_binary<Part>(text), Part(0));
        } catch (...) {
            throw std::invalid_argument(messages::format_message(messages::kUnknownNumber, {text}));
        }
        kind = 'n';
    } else {
        // Any other text must pass lexicon::check_variable_name before the node becomes a
        // variable.
        lexicon::check_variable_name(text);
        kind = 'v';
    }
    // The text is moved only at the end, so the branches above and the error message can still
    // read it. Every branch keeps the original text as id.
    id = std::move(text);
}

template <class T>
void tarvik_complex<T>::collect_variables(std::unordered_set<std::string>* names) {
    // Adds names to the caller's set without clearing it; the walk is iterative.
    collect_variable_names(*this, names);
}

template <class T>
bool tarvik_complex<T>::isThereSymbolsOutsideParentheses(const std::string& text) const {
    // Scans the whole text, from position 0 to its end.
    return parser::symbols_outside_parentheses(parser::TextIndex(text), 0, text.size());
}

template <class T>
std::unordered_map<char, std::size_t> tarvik_complex<T>::operations_outside_parentheses(
    const std::string& text, const std::string& operations) const {
    return parser::operator_position_map(text, operations, parser::SignRuns::resume_after_sign);
}

template <class T>
T tarvik_complex<T>::calculate(const std::map<std::string, T>& values,
                               const TwoArgFunctions& functions_two_args,
                               const OneArgFunctions& functions_one_arg) const {
    // The other two calculate overloads convert their values and then forward here.
    return evaluation::evaluate(*this, values, functions_two_args, functions_one_arg);
}

template <class T>
T tarvik_complex<T>::calculate(const std::map<std::string, std::string>& values,
                               const TwoArgFunctions& functions_two_args,
                               const OneArgFunctions& functions_one_arg) const {
    // Each value text is read through read_binary, the same reader used for literals. The whole
    // map is converted before calculate is entered, so an unreadable value throws before any
    // evaluation starts.
    return calculate(evaluation::convert_values<T>(values, &tarvik_complex::read_value),
                     functions_two_args, functions_one_arg);
}

template <class T>
T tarvik_complex<T>::calculate(const std::map<std::string, double>& values,
                               const TwoArgFunctions& functions_two_args,
                               const OneArgFunctions& functions_one_arg) const {
    // The double becomes the real part, with a zero imaginary part.
    return calculate(
        evaluation::convert_values<T>(values, [](double number) { return T(Part(number), Part(0)); }),
        functions_two_args, functions_one_arg);
}

template <class T>
T tarvik_complex<T>::calculate_derivative(const std::string& variable,
                                          const std::map<std::string, std::string>& values,
                                          const TwoArgFunctions& functions_two_args,
                                          const OneArgFunctions& functions_one_arg,
                                          const TwoArgFunctions& functions_two_args_d_left,
                                          const TwoArgFunctions& functions_two_args_d_right) const {
    // Converts the value texts as the string calculate overload does, then forwards to the T-map
    // overload.
    return calculate_derivative(variable, evaluation::convert_values<T>(values, &tarvik_complex::read_value),
                                functions_two_args, functions_one_arg, functions_two_args_d_left,
                                functions_two_args_d_right);
}

template <class T>
T tarvik_complex<T>::calculate_derivative(const std::string& variable,
                                          const std::map<std::string, T>& values,
                                          const TwoArgFunctions& functions_two_args,
                                          const OneArgFunctions& functions_one_arg,
                                          const TwoArgFunctions& functions_two_args_d_left,
                                          const TwoArgFunctions& functions_two_args_d_right) const {
    // Bundles the four tables into one object; differentiate also receives this type's ZERO and
    // ONE.
    const evaluation::DerivativeTables<T> tables{functions_two_args, functions_one_arg,
                                                 functions_two_args_d_left, functions_two_args_d_right};
    return evaluation::differentiate(*this, variable, values, tables, ZERO, ONE);
}

template <class T>
T tarvik_complex<T>::read_value(const std::string& text) {
    // The whole text is read as the real part, and the imaginary part is always zero.
    return T(read_binary<Part>(text), Part(0));
}

template <class T>
std::string tarvik_complex<T>::to_text(const Part& part, long digits, unsigned int flags) {
    // Formats a single Part, not a whole complex value.
    return number_text(part, digits, flags);
}

// Constants and operations. A number counts as zero when both parts equal zero; a NaN part never
// does.

template <class T>
const T tarvik_complex<T>::ZERO("0.0", "0.0");
template <class T>
const T tarvik_complex<T>::ONE("1.0", "0.0");

// A NaN part makes a compare unequal to ZERO, so such an operand counts as true. For example,
// (NaN, 0) | 0 gives ONE.
template <class T>
T tarvik_complex<T>::_or(T a, T b) { return (a != ZERO || b != ZERO) ? ONE : ZERO; }
template <class T>
T tarvik_complex<T>::_and(T a, T b) { return (a != ZERO && b != ZERO) ? ONE : ZERO; }
// Equality of complex values requires both parts to be equal, so an operand with a NaN part never
// gives ONE.
template <class T>
T tarvik_complex<T>::_eq(T a, T b) { return a == b ? ONE : ZERO; }
template <class T>
T tarvik_complex<T>::_add(T a, T b) { return a + b; }
template <class T>
T tarvik_complex<T>::_sub(T a, T b) { return a - b; }
template <class T>
T tarvik_complex<T>::_truediv(T a, T b) {
    // The test runs before dividing, so a zero divisor throws instead of reaching the library. A
    // divisor whose parts are negative zeros also equals ZERO and throws.
    if (b == ZERO) throw std::invalid_argument(messages::kDivisionByZero);
    return a / b;
}
template <class T>
T tarvik_complex<T>::_mul(T a, T b) { return a * b; }
template <class T>
T tarvik_complex<T>::_pow(T a, T b) { return pow(a, b); }

template <class T>
T tarvik_complex<T>::_sin(T a) { return sin(a); }
template <class T>
T tarvik_complex<T>::_asin(T a) { return asin(a); }
template <class T>
T tarvik_complex<T>::_cos(T a) { return cos(a); }
template <class T>
T tarvik_complex<T>::_acos(T a) { return acos(a); }
template <class T>
T tarvik_complex<T>::_tan(T a) { return tan(a); }
template <class T>
T tarvik_complex<T>::_atan(T a) { return atan(a); }
template <class T>
T tarvik_complex<T>::_log(T a) { return log(a); }
template <class T>
T tarvik_complex<T>::_sqrt(T a) { return sqrt(a); }
template <class T>
T tarvik_complex<T>::_exp(T a) { return exp(a); }
// The modulus; boost::math::hypot throws std::overflow_error for an infinite part.
template <class T>
T tarvik_complex<T>::_abs(T a) {
    // The modulus is returned as a complex value with a zero imaginary part.
    return T(boost::math::hypot(a.real(), a.imag()), Part(0));
}

// Derivative rules, each operation in the stated order so that their rounding is fixed.

template <class T>
T tarvik_complex<T>::_one(T, T) { return ONE; }
// The partial derivative of a - b by b: -1, formed as ZERO - ONE.
template <class T>
T tarvik_complex<T>::_m_one(T, T) { return ZERO - ONE; }
template <class T>
T tarvik_complex<T>::_mul1(T, T b) { return b; }
template <class T>
T tarvik_complex<T>::_mul2(T a, T) { return a; }
// operator_rules holds the quotient and power rules used by both evaluators; the constants are
// passed in because those rules are generic.
template <class T>
T tarvik_complex<T>::_truediv1(T, T b) { return operator_rules::quotient_by_dividend(b, ZERO); }
template <class T>
T tarvik_complex<T>::_truediv2(T a, T b) { return operator_rules::quotient_by_divisor(a, b, ZERO); }
template <class T>
T tarvik_complex<T>::_pow1(T a, T b) { return operator_rules::power_by_base(a, b, ONE); }
template <class T>
T tarvik_complex<T>::_pow2(T a, T b) { return operator_rules::power_by_exponent(a, b); }
template <class T>
T tarvik_complex<T>::_sin_d(T a, T) { return cos(a); }
template <class T>
T tarvik_complex<T>::_cos_d(T a, T) {
    // The derivative of cos is the negative of sin(a).
    const T difference = sin(a) - ZERO;
    return -difference;
}
// ONE / sqrt(ONE - a*a), with ONE - a*a formed as the negation of a*a - ONE.
template <class T>
T tarvik_complex<T>::inverse_root_of_one_minus_square(const T& a, const char* message) {
    // Only a*a exactly equal to ONE throws, for example a = 1 or a = -1; the caller supplies the
    // message, arcsin's or arccos's.
    if (a * a == ONE) throw std::invalid_argument(message);
    const T square = a * a;
    const T difference = -(square - ONE);
    return ONE / sqrt(difference);
}
template <class T>
T tarvik_complex<T>::_asin_d(T a, T) {
    return inverse_root_of_one_minus_square(a, messages::kDivisionByZeroArcsin);
}
template <class T>
T tarvik_complex<T>::_acos_d(T a, T) {
    // The arccos rule is the negative of the arcsin rule, including its throw at a*a == ONE with
    // the arccos message.
    const T difference = inverse_root_of_one_minus_square(a, messages::kDivisionByZeroArccos) - ZERO;
    return -difference;
}
template <class T>
T tarvik_complex<T>::_tan_d(T a, T) {
    // Only a cosine that is exactly zero throws.
    if (cos(a) == ZERO) throw std::invalid_argument(messages::kDivisionByZeroTangent);
    return ONE / (cos(a) * cos(a));
}
template <class T>
T tarvik_complex<T>::_atan_d(T a, T) {
    const T square = a * a;
    return ONE / (square + ONE);
}
template <class T>
T tarvik_complex<T>::_log_d(T a, T) {
    if (a == ZERO) throw std::invalid_argument(messages::kDivisionByZeroLog);
    return ONE / a;
}
template <class T>
T tarvik_complex<T>::_sqrt_d(T a, T) {
    // A zero root, for example a = 0, would make the denominator 2*sqrt(a) zero, so it throws
    // before dividing.
    if (sqrt(a) == ZERO) throw std::invalid_argument(messages::kDivisionByZeroSqrt);
    const T twice = sqrt(a) * 2;
    return ONE / twice;
}
template <class T>
T tarvik_complex<T>::_exp_d(T a, T) { return exp(a); }
template <class T>
T tarvik_complex<T>::_abs_d(T, T) {
    // Any derivative taken through abs throws, whatever the argument.
    throw std::invalid_argument(messages::kAbsDerivative);
}

// The binary operators. Unlike the real evaluator's table, this one has no '>' or '<'.
template <class T>
const typename tarvik_complex<T>::TwoArgFunctions tarvik_complex<T>::functionsTwoArgs{
    {"|", &tarvik_complex<T>::_or},      {"&", &tarvik_complex<T>::_and},
    {"=", &tarvik_complex<T>::_eq},      {"+", &tarvik_complex<T>::_add},
    {"-", &tarvik_complex<T>::_sub},     {"/", &tarvik_complex<T>::_truediv},
    {"*", &tarvik_complex<T>::_mul},     {"^", &tarvik_complex<T>::_pow},
};

// The one-argument functions; unlike the real table, there is no sign.
template <class T>
const typename tarvik_complex<T>::OneArgFunctions tarvik_complex<T>::functionsOneArg{
    {"sin", &tarvik_complex<T>::_sin},   {"asin", &tarvik_complex<T>::_asin},
    {"cos", &tarvik_complex<T>::_cos},   {"acos", &tarvik_complex<T>::_acos},
    {"tan", &tarvik_complex<T>::_tan},   {"atan", &tarvik_complex<T>::_atan},
    {"log", &tarvik_complex<T>::_log},   {"sqrt", &tarvik_complex<T>::_sqrt},
    {"exp", &tarvik_complex<T>::_exp},   {"abs", &tarvik_complex<T>::_abs},
};

// Partial derivatives by the left operand. The one-argument functions keep their derivative rules
// here too, keyed by name, called with (a, b) and ignoring b.
template <class T>
const typename tarvik_complex<T>::TwoArgFunctions tarvik_complex<T>::functionsTwoArgsDLeft{
    {"+", &tarvik_complex<T>::_one},         {"-", &tarvik_complex<T>::_one},
    {"*", &tarvik_complex<T>::_mul1},        {"/", &tarvik_complex<T>::_truediv1},
    {"^", &tarvik_complex<T>::_pow1},        {"sin", &tarvik_complex<T>::_sin_d},
    {"asin", &tarvik_complex<T>::_asin_d},   {"cos", &tarvik_complex<T>::_cos_d},
    {"acos", &tarvik_complex<T>::_acos_d},   {"tan", &tarvik_complex<T>::_tan_d},
    {"atan", &tarvik_complex<T>::_atan_d},   {"log", &tarvik_complex<T>::_log_d},
    {"sqrt", &tarvik_complex<T>::_sqrt_d},   {"exp", &tarvik_complex<T>::_exp_d},
    {"abs", &tarvik_complex<T>::_abs_d},
};

// Partial derivatives by the right operand, for the binary operators only; d(a - b)/db is -1.
template <class T>
const typename tarvik_complex<T>::TwoArgFunctions tarvik_complex<T>::functionsTwoArgsDRight{
    {"+", &tarvik_complex<T>::_one},      {"-", &tarvik_complex<T>::_m_one},
    {"*", &tarvik_complex<T>::_mul2},     {"/", &tarvik_complex<T>::_truediv2},
    {"^", &tarvik_complex<T>::_pow2},
};

}  // namespace velmora
