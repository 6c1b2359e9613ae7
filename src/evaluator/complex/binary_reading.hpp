#pragma once

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "evaluator/common/decimal_text.hpp"
#include "messages.hpp"

namespace velmora {

// Reads decimal text into a binary floating-point part. The number library's reader accepts texts
// without digits ("", ".", "e5") and reads others in part ("1e" as 1), and its exponent
// accumulator overflows on huge exponents; here every text must be a whole number text or one of
// its special words, and the value is handed to the reader restated as 0.digits e exponent with an
// exponent it handles, or decided here when it lies far outside the type's range.
template <class Part>
Part read_binary(const std::string& text) {
    if (text.find('\0') == std::string::npos) {
        const char* word = text.c_str();
        if (*word == '+' || *word == '-') ++word;
        for (const char* special : {"nan", "NaN", "NAN", "inf", "Inf", "INF", "infinity", "Infinity",
                                    "INFINITY"}) {
            if (std::strcmp(word, special) == 0) return Part(text.c_str());
        }
    }
    constexpr std::size_t kDigitsKept = 20000;  // the reader ignores digits past the type's own
    const decimal_text::Shape shape = decimal_text::analyse(text, kDigitsKept);
    if (!shape.well_formed) throw std::runtime_error(messages::kUnreadableBinaryText);
    if (shape.all_zero) return Part(0);
    // Far beyond the range of every step (about 6.5e8 decimal orders of magnitude).
    constexpr long long kOutOfRange = 10000000000LL;
    if (shape.magnitude > kOutOfRange) {
        const Part infinity = std::numeric_limits<Part>::infinity();
        return shape.negative ? Part(-infinity) : infinity;
    }
    if (shape.magnitude < -kOutOfRange) return Part(0);
    const std::string restated = std::string(shape.negative ? "-0." : "0.") + shape.digits + "e" +
                                 std::to_string(shape.magnitude + 1);
    return Part(restated.c_str());
}

}  // namespace velmora
