// The count of frames until a voice reaches a loop end or the end of its sample.
#pragma once

#include <cstdint>

namespace quillet {

// The distance (32.32) divided by the step, both shifted right by kBoundaryShift bits so that a
// 64-by-32-bit division suffices, rounded up; a step that vanishes under the shift counts as
// kVanishedStep units instead. A voice's step stays the same through a mix_voices call, so where
// the compiler has 128-bit products the division is, from the third count on, a multiplication
// by the step's reciprocal (made at the second) and at most two corrections: the same quotient
// without a divider in every pass of a short loop, and a voice that meets no boundary or one
// makes one division.
class BoundaryDivisor {
public:
    static constexpr uint32_t kBoundaryShift = 8;
    // Any value but 0 avoids dividing by zero; this one is fixed because the counts it gives
    // decide where such a voice crosses its boundary, and so what every render of it holds.
    static constexpr uint64_t kVanishedStep = 97391;

    explicit BoundaryDivisor(uint64_t step) : s_(step >> kBoundaryShift) {
        if (s_ == 0) {
            s_ = kVanishedStep;
        }
    }

    // Frames to a boundary `distance` (at least 0) away.
    uint64_t frames_to(int64_t distance) {
        // Below 2^55 + 2^56: no wrap.
        const uint64_t n = (static_cast<uint64_t>(distance) >> kBoundaryShift) + s_ - 1;
#if defined(__SIZEOF_INT128__)
        if (inverse_ == 0) {
            if (!divided_) {
                divided_ = true;
                return n / s_;
            }
            inverse_ = UINT64_MAX / s_;  // at least 2^8: s_ is below 2^56
        }
        // inverse_ / 2^64 lies less than 2 / 2^64 below 1 / s_, so the product's upper word is the
        // quotient or falls short of it by at most 2 (n is below 2^57).
        uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * inverse_) >> 64);
        uint64_t r = n - q * s_;
        for (int i = 0; i < 2; ++i) {
            if (r >= s_) {
                ++q;
                r -= s_;
            }
        }
        return q;
#else
        return n / s_;
#endif
    }

private:
    uint64_t s_;
#if defined(__SIZEOF_INT128__)
    uint64_t inverse_ = 0;  // not made yet
    bool divided_ = false;  // the first count is made
#endif
};

}  // namespace quillet
