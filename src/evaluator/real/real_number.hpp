#pragma once

#include <boost/multiprecision/cpp_dec_float.hpp>

namespace velmora {

// Decimal floating point with Digits significant digits: 0.1 is held exactly.
template <unsigned Digits>
using real_number = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<Digits>,
                                                  boost::multiprecision::et_off>;

}  // namespace velmora
