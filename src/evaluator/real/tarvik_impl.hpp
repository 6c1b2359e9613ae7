/*
 * Defines the members of the real evaluator node tarvik<T> over a decimal number type. The text
 * constructor gives the blank root to the shared parser, and new_child, finish_atom, finish_zero
 * and shallow_copy are the hooks the shared tree algorithms call to create and fill nodes. Copying
 * and destruction use the iterative helpers of tree_ownership.hpp. Number texts, whether literals
 * or variable values, go through read_decimal. calculate and calculate_derivative pass the tree
 * and the static tables to the shared evaluation code. Unlike the complex evaluator, this one has
 * the comparisons '>' and '<' and the sign function, and its comparisons give ZERO whenever an
 * operand is NaN.
 */
#pragma once

// Member definitions of tarvik<T>; included only by the per-step translation units, which
// instantiate the class once each.

#include <cstdint>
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
#include "evaluator/real/decimal_reading.hpp"
#include "evaluator/real/tarvik.hpp"
#include "messages.hpp"

namespace velmora {

// The private blank node: kind 'e' until it is filled, value ZERO and no children.
template <class T>
tarvik<T>::tarvik(blank_tag) : kind('e'), id(), value(ZERO), left_child(nullptr), right_child(nullptr) {}

template <class T>
tarvik<T>::tarvik(std::string expression) : tarvik(blank_tag{}) {
    // The delegated constructor has finished, so if the parser throws, the destructor releases any
    // children built so far. SignRuns::resume_left_of_run is also the mode passed in
    // operations_outside_parentheses.
    parser::parse_expression(*this, expression, parser::SignRuns::resume_left_of_run);
}

template <class T>
tarvik<T>::tarvik(const tarvik& other)
    : kind(other.kind), id(other.id), value(other.value), left_child(nullptr), right_child(nullptr) {
    // copy_children releases its own partial copies on failure, because no destructor runs for a
    // constructor that throws.
    copy_children(*this, other);
}

template <class T>
tarvik<T>::~tarvik() {
    // Both children are detached, then freed by rotation, so a deep tree frees without recursion.
    release_children(*this);
}

template <class T>
tarvik<T>* tarvik<T>::new_child() const {
    // A real node has no per-tree state to pass on, so every new node starts blank.
    return new tarvik(blank_tag{});
}

template <class T>
tarvik<T>* tarvik<T>::shallow_copy(const tarvik& other) {
    // Copies kind, id and value but no children; copy_children attaches those, and the caller owns
    // the result.
    tarvik* copy = new tarvik(blank_tag{});
    copy->kind = other.kind;
    copy->id = other.id;
    copy->value = other.value;
    return copy;
}

template <class T>
void tarvik<T>::finish_zero() {
    // The number 0 that stands as the operand of a leading sign.
    kind = 'n';
    id = "0";
    value = ZERO;
}

template <class T>
void tarvik<T>::finish_atom(std::string text) {
    // pi comes first and is read by T's own text constructor, not by read_decimal.
    if (text == "pi") {
        kind = 'n';
        id = std::move(text);
        value = T(kPiText);
        return;
    }
    if (lexicon::is_number_literal(text)) {
        try {
            // Any failure, including read_decimal's own message, is replaced by
            // std::invalid_argument naming the literal. kind and id change only after the value
            // has been read.
            value = read_decimal<T>(text);
        } catch (...) {
            throw std::invalid_argument(messages::format_message(messages::kUnknownNumber, {text}));
        }
        kind = 'n';
        id = std::move(text);
        return;
    }
    // Any text that is neither pi nor a literal must pass lexicon::check_variable_name before the
    // node becomes a variable.
    lexicon::check_variable_name(text);
    kind = 'v';
    id = std::move(text);
}

template <class T>
void tarvik<T>::collect_variables(std::unordered_set<std::string>* names) {
    // Adds names to the caller's set without clearing it.
    collect_variable_names(*this, names);
}

template <class T>
bool tarvik<T>::isThereSymbolsOutsideParentheses(const std::string& text) const {
    return parser::symbols_outside_parentheses(parser::TextIndex(text), 0, text.size());
}

template <class T>
std::unordered_map<char, std::size_t> tarvik<T>::operations_outside_parentheses(
    const std::string& text, const std::string& operations) const {
    return parser::operator_position_map(text, operations, parser::SignRuns::resume_left_of_run);
}

template <class T>
T tarvik<T>::calculate(const std::map<std::string, T>& values, const TwoArgFunctions& functions_two_args,
                       const OneArgFunctions& functions_one_arg) const {
    // The string and double overloads convert their values and then forward here.
    return evaluation::evaluate(*this, values, functions_two_args, functions_one_arg);
}

template <class T>
T tarvik<T>::calculate(const std::map<std::string, std::string>& values,
                       const TwoArgFunctions& functions_two_args,
                       const OneArgFunctions& functions_one_arg) const {
    // All value texts are read through read_decimal before evaluation starts, so an unreadable
    // value throws first.
    return calculate(evaluation::convert_values<T>(values, &tarvik::read_value), functions_two_args,
                     functions_one_arg);
}

template <class T>
T tarvik<T>::calculate(const std::map<std::string, double>& values,
                       const TwoArgFunctions& functions_two_args,
                       const OneArgFunctions& functions_one_arg) const {
    // A double keeps its binary rounding, so 0.1 passed as a double is not the decimal 0.1 that
    // read_value gives for the text "0.1".
    return calculate(evaluation::convert_values<T>(values, [](double number) { return T(number); }),
                     functions_two_args, functions_one_arg);
}

template <class T>
T tarvik<T>::calculate_derivative(const std::string& variable,
                                  const std::map<std::string, std::string>& values,
                                  const TwoArgFunctions& functions_two_args,
                                  const OneArgFunctions& functions_one_arg,
                                  const TwoArgFunctions& functions_two_args_d_left,
                                  const TwoArgFunctions& functions_two_args_d_right) const {
    // Converts the value texts through read_value, then forwards to the T-map overload.
    return calculate_derivative(variable, evaluation::convert_values<T>(values, &tarvik::read_value),
                                functions_two_args, functions_one_arg,
                                functions_two_args_d_left, functions_two_args_d_right);
}

template <class T>
T tarvik<T>::calculate_derivative(const std::string& variable, const std::map<std::string, T>& values,
                                  const TwoArgFunctions& functions_two_args,
                                  const OneArgFunctions& functions_one_arg,
                                  const TwoArgFunctions& functions_two_args_d_left,
                                  const TwoArgFunctions& functions_two_args_d_right) const {
    const evaluation::DerivativeTables<T> tables{functions_two_args, functions_one_arg,
                                                 functions_two_args_d_left, functions_two_args_d_right};
    // differentiate receives the four tables bundled together, plus this type's ZERO and ONE.
    return evaluation::differentiate(*this, variable, values, tables, ZERO, ONE);
}

template <class T>
T tarvik<T>::read_value(const std::string& text) {
    // Variable texts are read the same way as literals in the expression text.
    return read_decimal<T>(text);
}

template <class T>
std::string tarvik<T>::to_text(const T& number, long digits, unsigned int flags) {
    // Formats through number_text with the caller's digits and flags.
    return number_text(number, digits, flags);
}

// Constants and operations.

template <class T>
const T tarvik<T>::ZERO("0");
template <class T>
const T tarvik<T>::ONE("1");

namespace real_detail {
template <class T>
bool is_true(const T& a, const T& zero) { return a != zero; }
template <class T>
bool either_nan(const T& a, const T& b) {
    return (boost::multiprecision::isnan)(a) || (boost::multiprecision::isnan)(b);
}
// -1, 0 or +1 by the sign flag; a finite zero of either sign gives 0.
template <class T>
T sign_of(const T& a) {
    // is_zero is tested before the sign bit, so -0 gives 0 rather than -1.
    if (a.is_zero()) return T(std::int64_t(0));
    return (boost::multiprecision::signbit)(a) ? T(std::int64_t(-1)) : T(std::int64_t(1));
}
}  // namespace real_detail

template <class T>
T tarvik<T>::_or(T a, T b) {
    // The result is always ONE or ZERO, never an operand's own value.
    return (real_detail::is_true(a, ZERO) || real_detail::is_true(b, ZERO)) ? ONE : ZERO;
}
template <class T>
T tarvik<T>::_and(T a, T b) {
    return (real_detail::is_true(a, ZERO) && real_detail::is_true(b, ZERO)) ? ONE : ZERO;
}
template <class T>
T tarvik<T>::_eq(T a, T b) {
    // The NaN test comes first, so NaN = NaN gives ZERO.
    return (!real_detail::either_nan(a, b) && a == b) ? ONE : ZERO;
}
template <class T>
T tarvik<T>::_gt(T a, T b) {
    // An operand that is NaN makes '>' give ZERO.
    return (!real_detail::either_nan(a, b) && a > b) ? ONE : ZERO;
}
template <class T>
T tarvik<T>::_lt(T a, T b) {
    // An operand that is NaN makes '<' give ZERO.
    return (!real_detail::either_nan(a, b) && a < b) ? ONE : ZERO;
}
template <class T>
T tarvik<T>::_add(T a, T b) { return a + b; }
template <class T>
T tarvik<T>::_sub(T a, T b) { return a - b; }
template <class T>
T tarvik<T>::_truediv(T a, T b) {
    // Tested before dividing; a divisor of -0 also equals ZERO and throws.
    if (b == ZERO) throw std::invalid_argument(messages::kDivisionByZero);
    return a / b;
}
template <class T>
T tarvik<T>::_mul(T a, T b) { return a * b; }
template <class T>
T tarvik<T>::_pow(T a, T b) { return pow(a, b); }

template <class T>
T tarvik<T>::_sin(T a) { return sin(a); }
template <class T>
T tarvik<T>::_asin(T a) { return asin(a); }
template <class T>
T tarvik<T>::_cos(T a) { return cos(a); }
template <class T>
T tarvik<T>::_acos(T a) { return acos(a); }
template <class T>
T tarvik<T>::_tan(T a) { return tan(a); }
template <class T>
T tarvik<T>::_atan(T a) { return atan(a); }
template <class T>
T tarvik<T>::_log(T a) { return log(a); }
template <class T>
T tarvik<T>::_sqrt(T a) { return sqrt(a); }
template <class T>
T tarvik<T>::_exp(T a) { return exp(a); }
// Always -1, 0 or +1; see sign_of.
template <class T>
T tarvik<T>::_sign(T a) { return real_detail::sign_of(a); }
template <class T>
T tarvik<T>::_abs(T a) {
    // Negates only a value that is negative and nonzero: abs(-2.5) gives 2.5, while -0 comes back
    // unchanged, sign bit included.
    if ((boost::multiprecision::signbit)(a) && !a.is_zero()) a.backend().negate();
    return a;
}

// Derivative rules: the partial derivative by the first or second operand at (a, b).

template <class T>
T tarvik<T>::_one(T, T) { return ONE; }
// d(a - b)/db is -1, formed as ZERO - ONE.
template <class T>
T tarvik<T>::_m_one(T, T) { return ZERO - ONE; }
template <class T>
T tarvik<T>::_mul1(T, T b) { return b; }
template <class T>
T tarvik<T>::_mul2(T a, T) { return a; }
// The quotient and power rules come from operator_rules, which the complex evaluator uses too.
template <class T>
T tarvik<T>::_truediv1(T, T b) { return operator_rules::quotient_by_dividend(b, ZERO); }
template <class T>
T tarvik<T>::_truediv2(T a, T b) { return operator_rules::quotient_by_divisor(a, b, ZERO); }
template <class T>
T tarvik<T>::_pow1(T a, T b) { return operator_rules::power_by_base(a, b, ONE); }
template <class T>
T tarvik<T>::_pow2(T a, T b) { return operator_rules::power_by_exponent(a, b); }
template <class T>
T tarvik<T>::_sin_d(T a, T) { return cos(a); }
template <class T>
T tarvik<T>::_asin_d(T a, T) {
    // The square is formed once and compared exactly: a = 1 or a = -1 throws, and any other value
    // is passed on to sqrt.
    const T square = a * a;
    if (square == ONE) throw std::invalid_argument(messages::kDivisionByZeroArcsin);
    return ONE / sqrt(ONE - square);
}
// The derivative of cos is -sin(a), formed as ZERO - sin(a).
template <class T>
T tarvik<T>::_cos_d(T a, T) { return ZERO - sin(a); }
template <class T>
T tarvik<T>::_acos_d(T a, T) {
    const T square = a * a;
    if (square == ONE) throw std::invalid_argument(messages::kDivisionByZeroArccos);
    // The arccos rule is the negative of the arcsin rule and throws at the same points.
    const T quotient = ONE / sqrt(ONE - square);
    return ZERO - quotient;
}
template <class T>
T tarvik<T>::_tan_d(T a, T) {
    // The cosine is computed once; only an exactly zero value throws.
    const T cosine = cos(a);
    if (cosine == ZERO) throw std::invalid_argument(messages::kDivisionByZeroTangent);
    return ONE / (cosine * cosine);
}
template <class T>
T tarvik<T>::_atan_d(T a, T) {
    // The derivative of atan is 1 / (a*a + 1); the denominator is at least ONE here, so this rule
    // has no throw.
    const T square = a * a;
    return ONE / (square + ONE);
}
template <class T>
T tarvik<T>::_log_d(T a, T) {
    // The derivative of log, 1/a, throws at a == ZERO instead of dividing.
    if (a == ZERO) throw std::invalid_argument(messages::kDivisionByZeroLog);
    return ONE / a;
}
template <class T>
T tarvik<T>::_sqrt_d(T a, T) {
    const T root = sqrt(a);
    // A zero root, as at a = 0, would make the denominator 2*sqrt(a) zero, so it throws.
    if (root == ZERO) throw std::invalid_argument(messages::kDivisionByZeroSqrt);
    const T twice = root * 2;
    return ONE / twice;
}
template <class T>
T tarvik<T>::_exp_d(T a, T) { return exp(a); }
// sign is constant on both sides of zero; at zero it takes 0, the value abs's rule takes there.
template <class T>
T tarvik<T>::_sign_d(T, T) { return ZERO; }
// The derivative of abs is the sign: ±1 away from zero and 0 at zero.
template <class T>
T tarvik<T>::_abs_d(T a, T) { return real_detail::sign_of(a); }

// The binary operators, including the comparisons '>' and '<'.
template <class T>
const typename tarvik<T>::TwoArgFunctions tarvik<T>::functionsTwoArgs{
    {"|", &tarvik<T>::_or},  {"&", &tarvik<T>::_and},      {"=", &tarvik<T>::_eq},
    {">", &tarvik<T>::_gt},  {"<", &tarvik<T>::_lt},       {"+", &tarvik<T>::_add},
    {"-", &tarvik<T>::_sub}, {"/", &tarvik<T>::_truediv}, {"*", &tarvik<T>::_mul},
    {"^", &tarvik<T>::_pow},
};

// The one-argument functions, including sign.
template <class T>
const typename tarvik<T>::OneArgFunctions tarvik<T>::functionsOneArg{
    {"sin", &tarvik<T>::_sin},   {"asin", &tarvik<T>::_asin}, {"cos", &tarvik<T>::_cos},
    {"acos", &tarvik<T>::_acos}, {"tan", &tarvik<T>::_tan},   {"atan", &tarvik<T>::_atan},
    {"log", &tarvik<T>::_log},   {"sqrt", &tarvik<T>::_sqrt}, {"exp", &tarvik<T>::_exp},
    {"sign", &tarvik<T>::_sign}, {"abs", &tarvik<T>::_abs},
};

// Partial derivatives by the left operand. The one-argument derivative rules sit here too, called
// with (a, b) and ignoring b.
template <class T>
const typename tarvik<T>::TwoArgFunctions tarvik<T>::functionsTwoArgsDLeft{
    {"+", &tarvik<T>::_one},       {"-", &tarvik<T>::_one},       {"*", &tarvik<T>::_mul1},
    {"/", &tarvik<T>::_truediv1},  {"^", &tarvik<T>::_pow1},      {"sin", &tarvik<T>::_sin_d},
    {"asin", &tarvik<T>::_asin_d}, {"cos", &tarvik<T>::_cos_d},   {"acos", &tarvik<T>::_acos_d},
    {"tan", &tarvik<T>::_tan_d},   {"atan", &tarvik<T>::_atan_d}, {"log", &tarvik<T>::_log_d},
    {"sqrt", &tarvik<T>::_sqrt_d}, {"exp", &tarvik<T>::_exp_d},   {"sign", &tarvik<T>::_sign_d},
    {"abs", &tarvik<T>::_abs_d},
};

// Partial derivatives by the right operand, for the binary operators only.
template <class T>
const typename tarvik<T>::TwoArgFunctions tarvik<T>::functionsTwoArgsDRight{
    {"+", &tarvik<T>::_one},      {"-", &tarvik<T>::_m_one}, {"*", &tarvik<T>::_mul2},
    {"/", &tarvik<T>::_truediv2}, {"^", &tarvik<T>::_pow2},
};

}  // namespace velmora
