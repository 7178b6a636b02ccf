// What every mixing kernel shares: 32.32 play positions, the interpolated value of a frame, the
// gains of a pass, and frames mixed one at a time.
//
// A kernel is a struct with one signature for all of them (player/mix_kernel_*.h):
//   Memo                what it keeps through one voice's passes in a mix_voices call, made
//                       from the voice's sample;
//   mix(sample, x, step, backward, gains, out, frames, room, memo)
//                       adds `frames` frames from 32.32 position x moving by the signed
//                       `step` (backward: moving toward the loop start) at `gains` into `out`,
//                       where `room` frames from `out` on are being mixed in this call, and
//                       returns the position after them;
//   fill_ramp(left, right, left_delta, right_delta, n, pairs)
//                       the gains of a ramp (player/ramp_gains.h);
//   kBeyondReached      floats of a ramp's table that mix reads beyond its reached gains;
//   reached_volume(v)   a ramp's reached volume v rounded as std::lround rounds it.
// Each gives the same floats as mix_frames_singly frame for frame.
#pragma once

#include <cstdint>

#include "player/song.h"

namespace quillet::mixing {

// The interpolation weight t = fraction / 2^32 as the nearest float (one rounding).
inline constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 2^-32
inline constexpr uint32_t kFrameBits = 32;                     // 32.32 positions and steps

// Wrapping 32.32 arithmetic: defined for any step a record may hold. A pass moves by its
// signed step: the voice's step, or its negation (modulo 2^64) moving backward.
inline int64_t advance(int64_t x, uint64_t amount) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) + amount);
}

// The linearly interpolated sample value at position x (x >= 0).
inline float sample_at(const int16_t* data, int64_t x) {
    const uint64_t u = static_cast<uint64_t>(x);
    const uint32_t index = static_cast<uint32_t>(u >> kFrameBits);
    const float t = static_cast<float>(static_cast<uint32_t>(u)) * kFractionScale;
    const int16_t* frame = data + index;
    const int32_t a = frame[0];
    const int32_t b = frame[1];
    return static_cast<float>(a) + t * static_cast<float>(b - a);
}

// The position to read frame values at: moving backward, the last frame before the loop start
// may lie a tiny fraction of a frame below it (the boundary count works on values shifted by
// 8 bits); below frame 0 such a frame is read at frame 0, never before the data. (Moving
// forward a frame that is read never lies below 0.)
inline int64_t read_position(int64_t x) { return x < 0 ? 0 : x; }

// The gains of a pass: left, right of frame 0, then of frame 1, ... (a ramp's table, stride
// 2), or one pair for every frame (stride 0), given four times for the vector loops.
struct Gains {
    const float* pairs;
    uint32_t stride;
};

// Adds the frames from `first` to `frames` one at a time; returns the position after them.
inline int64_t mix_frames_singly(const int16_t* data, int64_t x, uint64_t step, Gains gains, float* out,
                                 uint32_t first, uint32_t frames) {
    for (uint32_t k = first; k < frames; ++k) {
        const float s = sample_at(data, read_position(x));
        x = advance(x, step);
        out[2 * k] += s * gains.pairs[gains.stride * k];
        out[2 * k + 1] += s * gains.pairs[gains.stride * k + 1];
    }
    return x;
}

}  // namespace quillet::mixing
