// The plain C++ mixing kernel: one frame at a time. The builds without SSE2 mix with it.
#pragma once

#include <cmath>
#include <cstdint>

#include "player/mix_frames.h"
#include "player/ramp_gains.h"

namespace quillet::mixing {

struct ScalarKernel {
    // Nothing is kept through a voice's passes.
    struct Memo {
        explicit Memo(const Sample&) {}
    };
    static constexpr uint32_t kBeyondReached = 0;

    static int64_t mix(const Sample& sample, int64_t x, uint64_t step, bool, Gains gains, float* out,
                       uint32_t frames, uint32_t, Memo&) {
        return mix_frames_singly(sample.data, x, step, gains, out, 0, frames);
    }
    static void fill_ramp(float left, float right, float left_delta, float right_delta, uint32_t n,
                          float* pairs) {
        fill_ramp_gains(left, right, left_delta, right_delta, n, pairs);
    }
    static int32_t reached_volume(float v) { return static_cast<int32_t>(std::lround(v)); }
};

}  // namespace quillet::mixing
