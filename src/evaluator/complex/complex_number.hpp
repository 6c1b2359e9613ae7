#pragma once

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/multiprecision/cpp_complex.hpp>

namespace velmora {

// Real and imaginary part each a binary floating-point number of Digits decimal digits: 0.1 is
// rounded in binary.
template <unsigned Digits>
using complex_part = boost::multiprecision::number<
    boost::multiprecision::cpp_bin_float<Digits, boost::multiprecision::digit_base_10>,
    boost::multiprecision::et_off>;

template <unsigned Digits>
using complex_number = boost::multiprecision::number<
    boost::multiprecision::complex_adaptor<
        boost::multiprecision::cpp_bin_float<Digits, boost::multiprecision::digit_base_10>>,
    boost::multiprecision::et_off>;

}  // namespace velmora
