#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The shape of a decimal number text, read without converting it: what the number readers get
// wrong (texts they read only in part, exponents whose adjustment overflows) is decided from it.
namespace velmora::decimal_text {

struct Shape {
    // The whole text is [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits].
    bool well_formed = false;
    bool negative = false;
    // No digit of the mantissa is non-zero.
    bool all_zero = true;
    // The exponent part fits a 32-bit signed integer (absent counts as 0); exponent is saturated.
    bool exponent_fits = true;
    long long exponent = 0;
    // Decimal exponent of the leading significant digit, saturated; meaningful when !all_zero.
    long long magnitude = 0;
    // The significant digits, leading zeros dropped, at most max_digits of them.
    std::string digits;
};

Shape analyse(std::string_view text, std::size_t max_digits);

// A sign, then inf, INF, infinity or INFINITY, or a word that starts with nan, NAN or NaN,
// optionally followed by an exponent part: the special values the decimal reader accepts.
bool is_special_word(std::string_view text);

// The text with its exponent part (after the first e, else the first E) replaced by a small one of
// the same sign and remainder modulo 8, when it is a valid 32-bit exponent. Up to the first NUL.
std::string with_small_exponent(const std::string& text);

}  // namespace velmora::decimal_text
