// One complex evaluator type: the build compiles this file once per precision step, with
// VELMORA_DIGITS set to the step.
#include "evaluator/complex/tarvik_complex_impl.hpp"

namespace velmora {
template class tarvik_complex<complex_number<VELMORA_DIGITS>>;
}  // namespace velmora
