// The gains of a volume ramp, frame by frame: g[k + 1] is the float sum g[k] + delta, for the
// left and the right side.
#pragma once

#include <cstdint>

#include "player/mixer.h"

namespace quillet {

// Room for the gains of a whole ramp, its reached gains, and the frames a check may overrun.
inline constexpr uint32_t kRampGainFloats = 2 * (kRampFrames + 4);

// The gains g[0..n] (n <= kRampFrames) of both sides from `left` and `right` into `pairs`
// (left, right of frame 0, then of frame 1, ...; room for kRampGainFloats floats), each the
// serial sum.
void fill_ramp_gains(float left, float right, float left_delta, float right_delta, uint32_t n, float* pairs);

}  // namespace quillet
