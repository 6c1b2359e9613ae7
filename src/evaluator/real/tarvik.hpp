#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "evaluator/real/real_number.hpp"

namespace velmora {

// The real evaluator of one precision step: one object is one node of an expression tree over the
// decimal number type T, and the node an expression object holds is the root of the whole tree.
template <class T>
class tarvik {
 public:
    using TwoArgFunctions = std::map<std::string, T (*)(T, T)>;
    using OneArgFunctions = std::map<std::string, T (*)(T)>;

    char kind;                 // 'f' operator or call, 'n' number, 'v' variable ('e' while parsing)
    std::string id;            // operator character, function name, number text or variable name
    T value;                   // the number of a number node, zero elsewhere
    tarvik* left_child;        // owned
    tarvik* right_child;       // owned

    // Parses the whole text into a tree below this node; throws std::invalid_argument with the
    // parser's message, leaving nothing allocated.
    explicit tarvik(std::string expression);
    tarvik(const tarvik& other);
    tarvik& operator=(const tarvik&) = delete;
    ~tarvik();

    void collect_variables(std::unordered_set<std::string>* names);

    bool isThereSymbolsOutsideParentheses(const std::string& text) const;
    std::unordered_map<char, std::size_t> operations_outside_parentheses(
        const std::string& text, const std::string& operations) const;

    T calculate(const std::map<std::string, T>& values, const TwoArgFunctions& functions_two_args,
                const OneArgFunctions& functions_one_arg) const;
    T calculate(const std::map<std::string, std::string>& values,
                const TwoArgFunctions& functions_two_args,
                const OneArgFunctions& functions_one_arg) const;
    T calculate(const std::map<std::string, double>& values,
                const TwoArgFunctions& functions_two_args,
                const OneArgFunctions& functions_one_arg) const;

    T calculate_derivative(const std::string& variable, const std::map<std::string, std::string>& values,
                           const TwoArgFunctions& functions_two_args,
                           const OneArgFunctions& functions_one_arg,
                           const TwoArgFunctions& functions_two_args_d_left,
                           const TwoArgFunctions& functions_two_args_d_right) const;
    T calculate_derivative(const std::string& variable, const std::map<std::string, T>& values,
                           const TwoArgFunctions& functions_two_args,
                           const OneArgFunctions& functions_one_arg,
                           const TwoArgFunctions& functions_two_args_d_left,
                           const TwoArgFunctions& functions_two_args_d_right) const;

    // Reads a decimal text as the value of a variable; refuses texts the number library would
    // read only in part.
    static T read_value(const std::string& text);
    // Formats a value with the number library's str(digits, flags).
    static std::string to_text(const T& number, long digits, unsigned int flags);

    static const T ZERO;
    static const T ONE;
    static const TwoArgFunctions functionsTwoArgs;
    static const OneArgFunctions functionsOneArg;
    static const TwoArgFunctions functionsTwoArgsDLeft;
    static const TwoArgFunctions functionsTwoArgsDRight;

    static T _or(T a, T b);
    static T _and(T a, T b);
    static T _eq(T a, T b);
    static T _gt(T a, T b);
    static T _lt(T a, T b);
    static T _add(T a, T b);
    static T _sub(T a, T b);
    static T _truediv(T a, T b);
    static T _mul(T a, T b);
    static T _pow(T a, T b);

    static T _sin(T a);
    static T _asin(T a);
    static T _cos(T a);
    static T _acos(T a);
    static T _tan(T a);
    static T _atan(T a);
    static T _log(T a);
    static T _sqrt(T a);
    static T _exp(T a);
    static T _sign(T a);
    static T _abs(T a);

    static T _one(T a, T b);
    static T _m_one(T a, T b);
    static T _mul1(T a, T b);
    static T _mul2(T a, T b);
    static T _truediv1(T a, T b);
    static T _truediv2(T a, T b);
    static T _pow1(T a, T b);
    static T _pow2(T a, T b);
    static T _sin_d(T a, T b);
    static T _asin_d(T a, T b);
    static T _cos_d(T a, T b);
    static T _acos_d(T a, T b);
    static T _tan_d(T a, T b);
    static T _atan_d(T a, T b);
    static T _log_d(T a, T b);
    static T _sqrt_d(T a, T b);
    static T _exp_d(T a, T b);
    static T _sign_d(T a, T b);
    static T _abs_d(T a, T b);

    // Used by the shared tree algorithms.
    tarvik* new_child() const;
    static tarvik* shallow_copy(const tarvik& other);
    void finish_atom(std::string text);
    void finish_zero();  // the 0 operand of a leading sign

 private:
    struct blank_tag {};
    explicit tarvik(blank_tag);
};

}  // namespace velmora
