// One real evaluator type: the build compiles this file once per precision step, with
// VELMORA_DIGITS set to the step.
#include "evaluator/real/tarvik_impl.hpp"

namespace velmora {
template class tarvik<real_number<VELMORA_DIGITS>>;
}  // namespace velmora
