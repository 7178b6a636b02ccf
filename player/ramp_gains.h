// The gains of a volume ramp, frame by frame: g[k + 1] is the float sum g[k] + delta, for the
// left and the right side, built faster than one addition after another but always the same
// floats as those additions.
#pragma once

#include <cstdint>

#include "player/mixer.h"

namespace quillet {

// Room for the gains of a whole ramp, its reached gains, and the frames that a check or a
// vector store may write beyond them.
inline constexpr uint32_t kRampGainFloats = 2 * (kRampFrames + 16);

// The gains g[0..n] (n <= kRampFrames) of both sides from `left` and `right` into `pairs`
// (left, right of frame 0, then of frame 1, ...; room for kRampGainFloats floats).
void fill_ramp_gains(float left, float right, float left_delta, float right_delta, uint32_t n, float* pairs);

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define QUILLET_RAMP_OCTETS 1

// Where one side's serial sum goes straight: from a gain g, the next `steps` additions of the
// delta each add exactly `step`, so g[j] = g + j * step for j = 0..steps (every such product
// and sum exact; the bit pattern of g[j] is that of g plus j * ulps). Steps 0: the next
// addition must be made as it is.
struct RampLine {
    float step;
    int32_t ulps;
    uint32_t steps;
};

RampLine ramp_line(float gain, float delta);

// The table written along the sides' lines with 256-bit stores (for processors with AVX).
void fill_ramp_gains_along_lines(float left, float right, float left_delta, float right_delta, uint32_t n,
                                 float* pairs);

// The same table for processors with AVX: ramps that cross few powers of two along their
// lines, the others as fill_ramp_gains writes them.
void fill_ramp_gains_octets(float left, float right, float left_delta, float right_delta, uint32_t n,
                            float* pairs);
#endif

}  // namespace quillet
