// The SSE2 mixing kernel: four frames a step, the rest one at a time. The patch program mixes
// with it, and so does every x86 build on a processor without AVX2.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "player/mix_frames.h"
#include "player/ramp_gains.h"

namespace quillet::mixing {

inline constexpr float kHighWordScale = 1.0f / 65536.0f;  // 2^-16
inline constexpr uint32_t kQuadFrames = 4;

// The positions of four frames as 64-bit lanes, two per register, moved four steps at a time
// (the same wrapping arithmetic as advance).
struct QuadPositions {
    __m128i first;   // frames k, k + 1
    __m128i second;  // frames k + 2, k + 3
    __m128i stride;  // four steps, in both lanes

    static QuadPositions from(int64_t x, uint64_t step) {
        const int64_t x1 = advance(x, step);
        const int64_t x2 = advance(x1, step);
        const int64_t x3 = advance(x2, step);
        const int64_t four = static_cast<int64_t>(step * kQuadFrames);
        return {_mm_set_epi64x(x1, x), _mm_set_epi64x(x3, x2), _mm_set1_epi64x(four)};
    }

    void move() {
        first = _mm_add_epi64(first, stride);
        second = _mm_add_epi64(second, stride);
    }
};

// The interpolated values of the four frames at `positions`, which move on past them. Each
// lane takes exactly the operations of sample_at, so each value is the same float.
inline __m128 four_values(const int16_t* data, QuadPositions& positions) {
    const __m128 first = _mm_castsi128_ps(positions.first);
    const __m128 second = _mm_castsi128_ps(positions.second);
    alignas(16) uint32_t index[kQuadFrames];  // the upper words
    _mm_store_si128(reinterpret_cast<__m128i*>(index),
                    _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128i f = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    positions.move();
    int32_t pairs[kQuadFrames];  // frame p and p + 1 as two 16-bit values
    for (uint32_t k = 0; k < kQuadFrames; ++k) {
        std::memcpy(&pairs[k], data + index[k], sizeof pairs[k]);
    }
    const __m128i p = _mm_setr_epi32(pairs[0], pairs[1], pairs[2], pairs[3]);
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(p, 16), 16);  // sign-extended
    const __m128i b = _mm_srai_epi32(p, 16);
    // t from the fraction words: the upper and lower 16 bits convert exactly and are scaled
    // exactly, so their sum is rounded once, like the scalar conversion of the whole word.
    const __m128 high = _mm_cvtepi32_ps(_mm_srli_epi32(f, 16));
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(f, _mm_set1_epi32(0xFFFF)));
    const __m128 t = _mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(kHighWordScale)),
                                _mm_mul_ps(low, _mm_set1_ps(kFractionScale)));
    const __m128 diff = _mm_cvtepi32_ps(_mm_sub_epi32(b, a));
    return _mm_add_ps(_mm_cvtepi32_ps(a), _mm_mul_ps(t, diff));
}

// Adds the frames from `done` to `frames` four at a time from position x, the rest singly;
// returns the position after them.
[[gnu::always_inline]] inline int64_t mix_quads(const int16_t* data, int64_t x, uint64_t step, Gains gains,
                                                float* out, uint32_t done, uint32_t frames) {
    const uint32_t whole = frames - (frames - done) % kQuadFrames;
    QuadPositions positions = QuadPositions::from(x, step);
    const float* pairs = gains.pairs;
    const uint32_t stride = gains.stride;
    for (uint32_t k = done; k < whole; k += kQuadFrames) {
        const __m128 values = four_values(data, positions);
        float* o = out + 2 * k;
        const __m128 first = _mm_unpacklo_ps(values, values);  // frames k, k + 1
        const __m128 second = _mm_unpackhi_ps(values, values);
        const __m128 first_gains = _mm_loadu_ps(pairs + stride * k);
        const __m128 second_gains = _mm_loadu_ps(pairs + stride * (k + 2));
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(first, first_gains)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(second, second_gains)));
    }
    x = advance(x, step * (whole - done));
    return mix_frames_singly(data, x, step, gains, out, whole, frames);
}

// Moving backward toward frame 0, the last frames of a pass may lie before it and be read at
// it: such a pass goes one frame at a time.
[[gnu::always_inline]] inline bool reaches_before_frame_0(int64_t x, uint64_t step, bool backward,
                                                          uint32_t frames) {
    uint64_t travel = 0;
    return backward &&
           (__builtin_mul_overflow(0 - step, frames - 1, &travel) || travel > static_cast<uint64_t>(x));
}

struct Sse2Kernel {
    // Nothing is kept through a voice's passes.
    struct Memo {
        explicit Memo(const Sample&) {}
    };
    static constexpr uint32_t kBeyondReached = 0;

    static int64_t mix(const Sample& sample, int64_t x, uint64_t step, bool backward, Gains gains, float* out,
                       uint32_t frames, uint32_t room, Memo& memo);
    static void fill_ramp(float left, float right, float left_delta, float right_delta, uint32_t n,
                          float* pairs) {
        fill_ramp_gains(left, right, left_delta, right_delta, n, pairs);
    }
    // The library's rounding: the same integers as the inline rounding of the AVX2 kernel
    // (docs/performance.md says why the two differ).
    static int32_t reached_volume(float v) { return static_cast<int32_t>(std::lround(v)); }
};

}  // namespace quillet::mixing
