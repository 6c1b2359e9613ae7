#pragma once

#include <stdexcept>

#include "messages.hpp"

// The partial derivatives of "/" and "^" by each operand, the same for real and complex numbers.
// Each operation runs in the order written so that the rounding is the same in both evaluators.
namespace velmora::operator_rules {

// d(a/b)/da = 1/b
template <class T>
T quotient_by_dividend(const T& b, const T& zero) {
    if (b == zero) throw std::invalid_argument(messages::kDivisionByZeroLeftPath);
    return T(1) / b;
}

// d(a/b)/db = -(a/(b*b))
template <class T>
T quotient_by_divisor(const T& a, const T& b, const T& zero) {
    if (b == zero) throw std::invalid_argument(messages::kDivisionByZeroRightPath);
    const T square = b * b;
    const T quotient = a / square;
    return zero - quotient;
}

// d(a^b)/da = a^(b-1) * b
template <class T>
T power_by_base(const T& a, const T& b, const T& one) {
    const T exponent = b - one;
    const T power = pow(a, exponent);
    return power * b;
}

// d(a^b)/db = log(a) * a^b
template <class T>
T power_by_exponent(const T& a, const T& b) {
    const T logarithm = log(a);
    const T power = pow(a, b);
    return logarithm * power;
}

}  // namespace velmora::operator_rules
