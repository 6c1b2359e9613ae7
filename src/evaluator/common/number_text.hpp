#pragma once

#include <ios>
#include <stdexcept>
#include <string>

#include <boost/multiprecision/number.hpp>

#include "messages.hpp"

namespace velmora {

// The most digits a result text may ask for, and the most digits a value may need before the
// point in fixed notation: beyond these a text is megabytes of padding, and the binary number
// type's formatting time grows with the square of its length.
inline constexpr long kMaxDigits = 100000;

// The number library's str(digits, flags), refusing a fixed-notation text of a finite value too
// large to write out; infinities and NaN are short words in any notation.
template <class Number>
std::string number_text(const Number& number, long digits, unsigned int flags) {
    const auto format = static_cast<std::ios_base::fmtflags>(flags);
    if ((format & std::ios_base::fixed) && (boost::multiprecision::isfinite)(number)) {
        static const Number limit("1e100000");
        if (abs(number) >= limit) {
            throw std::invalid_argument(messages::format_message(
                messages::kFixedTooLong, {std::to_string(kMaxDigits)}));
        }
    }
    return number.str(digits, format);
}

}  // namespace velmora
