#pragma once

// The precision steps in decimal digits, ascending. This is the only list of them: the build reads
// it to compile one evaluator translation unit per step and kind, and the code expands it wherever
// it needs every step, or reads kPrecisions.
#define VELMORA_PRECISION_STEPS(X) \
    X(16) X(24) X(32) X(48) X(64) X(96) X(128) X(192) X(256) X(384) X(512) X(768) X(1024) \
    X(2048) X(3072) X(4096) X(6144) X(8192)

#include <cstddef>

namespace velmora {

#define VELMORA_STEP_ITEM(digits) digits,
inline constexpr unsigned int kPrecisions[] = {VELMORA_PRECISION_STEPS(VELMORA_STEP_ITEM)};
#undef VELMORA_STEP_ITEM
inline constexpr std::size_t kPrecisionsLength = sizeof(kPrecisions) / sizeof(kPrecisions[0]);

}  // namespace velmora
