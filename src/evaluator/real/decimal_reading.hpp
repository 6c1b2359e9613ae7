#pragma once

#include <limits>
#include <stdexcept>
#include <string>

#include "evaluator/common/decimal_text.hpp"
#include "messages.hpp"

namespace velmora {

// Reads decimal text into a decimal number type the way its own reader does, except where that
// reader goes wrong: a text it would read only in part (1,5 read as 1, a NUL ending the text) is
// refused with the reader's message, and an exponent so large that the reader's 32-bit exponent
// arithmetic would overflow gives the value's true limit, infinity or zero.
template <class T>
T read_decimal(const std::string& text) {
    if (decimal_text::is_special_word(text)) return T(text.c_str());
    // More significant digits than any step keeps, for restating an extreme text near 1.
    constexpr std::size_t kDigitsKept = 20000;
    const decimal_text::Shape shape = decimal_text::analyse(text, kDigitsKept);
    if (!shape.well_formed) {
        // Let the reader name what is wrong where it can; with a small exponent of the same
        // remainder its handling of the digits is the same, and its arithmetic cannot overflow.
        try {
            const T probe(decimal_text::with_small_exponent(text).c_str());
            (void)probe;
        } catch (const std::runtime_error& error) {
            // The reader's message quotes the text, which may hold any bytes.
            throw std::runtime_error(messages::visible(error.what()));
        }
        throw std::runtime_error(messages::format_message(messages::kUnreadableDecimalText, {text}));
    }
    // An exponent outside 32 bits is the reader's own error; a zero needs no exponent arithmetic.
    if (!shape.exponent_fits || shape.all_zero) return T(text.c_str());
    constexpr long long kSafe = 1LL << 30;  // far beyond the type's range, far within 32 bits
    if (shape.exponent <= kSafe && shape.exponent >= -kSafe && text.size() < (std::size_t(1) << 28))
        return T(text.c_str());
    if (shape.magnitude > kSafe / 4) {
        const T infinity = std::numeric_limits<T>::infinity();
        return shape.negative ? T(-infinity) : infinity;
    }
    if (shape.magnitude < -kSafe / 4) return T(0);
    // Only an enormous mantissa brings such an exponent back into range: restate it near 1.
    const std::string restated = std::string(shape.negative ? "-0." : "0.") + shape.digits + "e" +
                                 std::to_string(shape.magnitude + 1);
    return T(restated.c_str());
}

}  // namespace velmora
