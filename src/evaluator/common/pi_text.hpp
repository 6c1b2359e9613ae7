#pragma once

namespace velmora {

// "3." followed by the first 8196 decimals of pi: more than the largest precision step holds.
extern const char kPiText[];

}  // namespace velmora
