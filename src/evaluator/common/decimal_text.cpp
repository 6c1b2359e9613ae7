/*
 * Reads decimal number texts without converting them. analyse checks a whole text against [sign]
 * digits [. digits] [e|E [sign] digits] and collects the sign, the significant digits and the
 * decimal exponent of the leading digit. is_special_word recognises infinity and NaN spellings,
 * and with_small_exponent shrinks a valid exponent. Shared helpers decide which letter starts the
 * exponent and whether it fits 32 bits.
 */
#include "evaluator/common/decimal_text.hpp"

#include <climits>
#include <cstring>

namespace velmora::decimal_text {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A quarter of the long long range, so adding a digit's place to a clamped exponent cannot
// overflow.
constexpr long long kSaturation = LLONG_MAX / 4;

long long saturate(long long value) {
    if (value > kSaturation) return kSaturation;
    if (value < -kSaturation) return -kSaturation;
    return value;
}

// The exponent part as the decimal reader's integer conversion takes it: [sign] digits, the whole
// rest of the text, within the 32-bit range. The value is saturated when it does not fit.
bool read_exponent(std::string_view part, long long* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    if (i == part.size()) return false;
    long long magnitude = 0;
    for (; i < part.size(); ++i) {
        if (!is_digit(part[i])) return false;
        // Accumulation stops near kSaturation, so a very long exponent gives a bounded value; the
        // remaining characters are still checked as digits.
        if (magnitude < kSaturation / 10) magnitude = magnitude * 10 + (part[i] - '0');
    }
    *value = negative ? -magnitude : magnitude;
    // The range is asymmetric: "-2147483648" fits, "2147483648" does not. The value is stored even
    // when it does not fit.
    return negative ? magnitude <= 2147483648LL : magnitude <= 2147483647LL;
}

// The first 'e' wins over any 'E': in "1E5e3" index 3 is returned.
std::size_t exponent_letter(std::string_view text) {
    std::size_t pos = text.find('e');
    if (pos == std::string_view::npos) pos = text.find('E');
    return pos;
}

}  // namespace

Shape analyse(std::string_view text, std::size_t max_digits) {
    Shape shape;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) shape.negative = text[i++] == '-';
    const std::size_t integer_begin = i;
    while (i < n && is_digit(text[i])) ++i;
    const std::size_t integer_end = i;
    std::size_t fraction_begin = i, fraction_end = i;
    if (i < n && text[i] == '.') {
        fraction_begin = ++i;
        while (i < n && is_digit(text[i])) ++i;
        fraction_end = i;
    }
    // Texts without a mantissa digit, such as "." or "-e5", stay not well formed.
    if (integer_end == integer_begin && fraction_end == fraction_begin) return shape;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // part starts at the exponent's sign, so read_exponent sees it.
        const std::size_t part = ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits_begin = i;
        while (i < n && is_digit(text[i])) ++i;
        if (i == digits_begin) return shape;
        shape.exponent_fits = read_exponent(text.substr(part, i - part), &shape.exponent);
    }
    // Trailing characters such as "1.5x" leave well_formed false, though exponent fields may
    // already be set.
    if (i != n) return shape;
    shape.well_formed = true;

    long long position = static_cast<long long>(integer_end - integer_begin);  // digits before the point
    bool leading = true;
    // Only leading zeros are skipped. In "123.45e2", '1' has place 2, giving magnitude 4. In
    // "0.05", '5' has place -2. Digits past max_digits are dropped without changing magnitude.
    auto take = [&](char c, long long place) {
        if (leading && c == '0') return;
        if (leading) {
            leading = false;
            shape.all_zero = false;
            shape.magnitude = saturate(shape.exponent + place);
        }
        if (shape.digits.size() < max_digits) shape.digits += c;
    };
    for (std::size_t k = integer_begin; k < integer_end; ++k)
        take(text[k], position - 1 - static_cast<long long>(k - integer_begin));
    for (std::size_t k = fraction_begin; k < fraction_end; ++k)
        take(text[k], -1 - static_cast<long long>(k - fraction_begin));
    return shape;
}

bool is_special_word(std::string_view text) {
    // Any NUL makes the text not special.
    if (text.find('\0') != std::string_view::npos) return false;
    std::string_view mantissa = text.substr(0, exponent_letter(text));
    if (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) mantissa.remove_prefix(1);
    if (mantissa == "inf" || mantissa == "INF" || mantissa == "infinity" || mantissa == "INFINITY")
        return true;
    // Only three letters are compared for nan, so "nanny" counts; inf words must match whole.
    std::string_view head = mantissa.substr(0, 3);
    return head == "nan" || head == "NAN" || head == "NaN";
}

std::string with_small_exponent(const std::string& text) {
    // Building from c_str cuts the text at its first NUL.
    std::string prefix(text.c_str());
    const std::size_t letter = exponent_letter(prefix);
    long long value = 0;
    if (letter == std::string::npos || !read_exponent(std::string_view(prefix).substr(letter + 1), &value))
        return prefix;
    // % truncates toward zero, keeping the sign: "1e-13" becomes "1e-5" and "2e+16" becomes "2e0".
    return prefix.substr(0, letter + 1) + std::to_string(value % 8);
}

}  // namespace velmora::decimal_text
