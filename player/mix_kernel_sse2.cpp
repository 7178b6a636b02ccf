/*
 * Mixes a pass in SSE2 quads, or wholly frame by frame near frame 0.
 */
#include "player/mix_kernel_sse2.h"

#if defined(__SSE2__)

namespace quillet::mixing {

int64_t Sse2Kernel::mix(const Sample& sample, int64_t x, uint64_t step, bool backward, Gains gains,
                        float* out, uint32_t frames, uint32_t, Memo&) {
    // four_values has no clamp like read_position's, so a negative position would index outside
    // the data.
    if (reaches_before_frame_0(x, step, backward, frames)) {
        return mix_frames_singly(sample.data, x, step, gains, out, 0, frames);
    }
    return mix_quads(sample.data, x, step, gains, out, 0, frames);
}

}  // namespace quillet::mixing

#endif
