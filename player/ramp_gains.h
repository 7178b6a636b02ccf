// The gains of a volume ramp, frame by frame: g[k + 1] is the float sum g[k] + delta, for the
// left and the right side, built faster than one addition after another but always the same
// floats as those additions.
#pragma once

#include <cstdint>

#include "player/units.h"

namespace quillet {

// Room for the gains of a whole ramp, its reached gains, and the frames that a check may write
// beyond them.
inline constexpr uint32_t kRampGainFloats = 2 * (kRampFrames + 8);

// The gains g[0..n] (n <= kRampFrames) of both sides from `left` and `right` into `pairs`
// (left, right of frame 0, then of frame 1, ...; room for kRampGainFloats floats).
void fill_ramp_gains(float left, float right, float left_delta, float right_delta, uint32_t n, float* pairs);

// std::lround of a ramp's reached volume (gain * 255, |v| below 2^23), without a call: the
// fraction v - trunc(v) is exact, so comparing it with one half rounds halves away from zero
// exactly as lround does.
inline int32_t nearest_volume(float v) {
    int32_t whole = static_cast<int32_t>(v);
    const float fraction = v - static_cast<float>(whole);
    if (fraction >= 0.5f) {
        ++whole;
    } else if (fraction <= -0.5f) {
        --whole;
    }
    return whole;
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define QUILLET_RAMP_OCTETS 1
// The same table with 256-bit vectors, for processors with AVX2.
void fill_ramp_gains_octets(float left, float right, float left_delta, float right_delta, uint32_t n,
                            float* pairs);
#endif

}  // namespace quillet
