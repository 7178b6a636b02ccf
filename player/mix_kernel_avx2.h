// The AVX2 mixing kernel: eight frames a step for steps up to two frames, then four at a time,
// the rest one at a time. x86-64 builds carry it beside their SSE2 code; processors with AVX2
// mix with it (player/wide_vectors.h).
#pragma once

#include "player/wide_vectors.h"

#if QUILLET_WIDE_VECTORS
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "player/mix_frames.h"
#include "player/mix_kernel_sse2.h"
#include "player/ramp_gains.h"

namespace quillet::mixing {

// Processors with 256-bit integer vectors mix eight frames a step. For steps up to two frames
// the pairs of eight frames lie within 17 frames from the lowest one, so two loads of eight
// pairs (from an even and from an odd frame on) and a permutation of each fetch them, in place
// of eight loads of their own; the arithmetic per frame is that of four_values.
inline constexpr uint32_t kOctetFrames = 8;
inline constexpr uint64_t kOctetSpan = 17;  // frames an octet reads from its lowest index on
inline constexpr uint64_t kMaxOctetStep = uint64_t{2} << kFrameBits;
// The copy of the last frames of a sample (with its room) that the octets read near its end:
// the frames from kTailCopied before the end of what is held on, then zeros.
inline constexpr uint32_t kTailCopied = 16;
inline constexpr uint32_t kTailFrames = 32;
static_assert(kTailCopied - 1 + kOctetSpan <= kTailFrames, "the last octet reading the copy stays inside it");

// Where an octet's lanes stand: frames 0 1 4 5 | 2 3 6 7 of the octet, as distances in steps from
// its lowest frame (moving backward, frame 7 is the lowest). Interleaving the values with
// themselves then gives frames 0..3 and 4..7 in order.
struct OctetLanes {
    __m256i first_half;
    __m256i second_half;
    uint64_t to_lowest;  // from frame 0 of the octet back to its lowest frame
};

QUILLET_WIDE_CODE inline OctetLanes octet_lanes(uint64_t step, bool backward) {
    const uint64_t forward_step = backward ? 0 - step : step;
    auto steps = [forward_step, backward](uint64_t frame) {
        return static_cast<int64_t>((backward ? kOctetFrames - 1 - frame : frame) * forward_step);
    };
    return {_mm256_setr_epi64x(steps(0), steps(1), steps(2), steps(3)),
            _mm256_setr_epi64x(steps(4), steps(5), steps(6), steps(7)),
            backward ? static_cast<uint64_t>(steps(0)) : 0};
}

// The interpolated values of the octet whose lowest frame lies at 32.32 position `lowest`, read
// from `at` (the frame lowest >> 32 and the 16 behind it), in the lanes' order. Each lane takes
// exactly the operations of sample_at.
QUILLET_WIDE_CODE inline __m256 octet_values(const int16_t* at, uint64_t lowest, const OctetLanes& lanes) {
    const __m256i fraction = _mm256_set1_epi64x(static_cast<int64_t>(lowest & 0xFFFFFFFFu));
    const __m256 a = _mm256_castsi256_ps(_mm256_add_epi64(fraction, lanes.first_half));
    const __m256 b = _mm256_castsi256_ps(_mm256_add_epi64(fraction, lanes.second_half));
    const __m256i offset = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i f = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i which = _mm256_srli_epi32(offset, 1);
    const __m256i p =
        _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, which)),
                                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, which)),
                                             _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31))));
    const __m256i lo = _mm256_srai_epi32(_mm256_slli_epi32(p, 16), 16);
    const __m256i hi = _mm256_srai_epi32(p, 16);
    const __m256 high = _mm256_cvtepi32_ps(_mm256_srli_epi32(f, 16));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(f, _mm256_set1_epi32(0xFFFF)));
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(high, _mm256_set1_ps(kHighWordScale)),
                                   _mm256_mul_ps(low, _mm256_set1_ps(kFractionScale)));
    const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(hi, lo));
    return _mm256_add_ps(_mm256_cvtepi32_ps(lo), _mm256_mul_ps(t, diff));
}

// Near the end of the data the octets read from a copy of its last frames with room behind them
// (the frames they read beyond the data are never chosen by the permutation), made when first
// needed.
struct SampleTail {
    alignas(32) int16_t copy[kTailFrames];
    uint64_t first;  // the frame that copy[0] holds
    bool made = false;

    explicit SampleTail(uint64_t held) : first(held > kTailCopied ? held - kTailCopied : 0) {}

    // Where the octet whose lowest frame lies at `lowest` reads its frames.
    QUILLET_WIDE_CODE const int16_t* frames_at(const int16_t* data, uint64_t held, uint64_t lowest) {
        const uint64_t base = lowest >> kFrameBits;
        if (base + kOctetSpan <= held) {
            return data + base;
        }
        if (!made) {
            const __m256i zero = _mm256_setzero_si256();
            _mm256_store_si256(reinterpret_cast<__m256i*>(copy + kTailCopied), zero);
            if (held >= kTailCopied) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(copy),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + first)));
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(copy), zero);
                std::memcpy(copy, data, held * sizeof(int16_t));
            }
            made = true;
        }
        return copy + (base - first);
    }
};
static_assert(kTailCopied * sizeof(int16_t) == sizeof(__m256i), "one vector copies the last frames");

// What the octets of one voice use through a mix_voices call (its sample and step stay the
// same): the lanes of each direction, made when first needed, and the copy of the sample's
// last frames.
struct OctetRun {
    explicit OctetRun(const Sample& sample) : tail(uint64_t{sample.length} + kSampleRoomFrames) {}

    QUILLET_WIDE_CODE const OctetLanes& lanes_for(uint64_t step, bool backward) {
        if (!made[backward]) {
            lanes[backward] = octet_lanes(step, backward);
            made[backward] = true;
        }
        return lanes[backward];
    }

    OctetLanes lanes[2];  // moving forward, backward
    bool made[2] = {false, false};
    SampleTail tail;
};

// Mixes octets of frames from frame 0 on while their reads stay within the sample's frames and
// its room, the last one cut to the frames left where `room` (the frames of the mix from `out`
// on that are being mixed now, at least `frames`) holds it whole; returns how many frames it
// mixed and moves x past them.
QUILLET_WIDE_CODE inline uint32_t mix_octets(const Sample& sample, OctetRun& run, int64_t& position,
                                             uint64_t step, bool backward, Gains gains, float* out,
                                             uint32_t frames, uint32_t room) {
    // Locals, not the caller's words: the stores into the mix may alias anything.
    int64_t x = position;
    const int16_t* data = sample.data;
    const float* pairs = gains.pairs;
    const uint32_t stride = gains.stride;
    const uint64_t held = uint64_t{sample.length} + kSampleRoomFrames;
    const OctetLanes& lanes = run.lanes_for(step, backward);
    SampleTail& tail = run.tail;
    uint32_t k = 0;
    for (; k + kOctetFrames <= frames; k += kOctetFrames) {
        const uint64_t lowest = static_cast<uint64_t>(x) - lanes.to_lowest;
        const __m256 values = octet_values(tail.frames_at(data, held, lowest), lowest, lanes);
        float* o = out + 2 * k;
        const __m256 first = _mm256_unpacklo_ps(values, values);   // frames 0..3
        const __m256 second = _mm256_unpackhi_ps(values, values);  // frames 4..7
        const __m256 first_gains = _mm256_loadu_ps(pairs + stride * k);
        const __m256 second_gains = _mm256_loadu_ps(pairs + stride * (k + 4));
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(first, first_gains)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(second, second_gains)));
        x = advance(x, step * kOctetFrames);
    }
    const uint32_t left = frames - k;
    // The last frames as one whole octet, when the mix has room for it: the lanes past them
    // store back the values they read, unchanged, in place of a masked store; a ramp's table
    // holds finite gains for those lanes too. Moving backward only while its lowest lane stays
    // at or above frame 0.
    if (left > 0 && k + kOctetFrames <= room && (!backward || static_cast<uint64_t>(x) >= lanes.to_lowest)) {
        const uint64_t lowest = static_cast<uint64_t>(x) - lanes.to_lowest;
        const __m256 values = octet_values(tail.frames_at(data, held, lowest), lowest, lanes);
        float* o = out + 2 * k;
        const __m256i frame_of_lane = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        const __m256i frames_left = _mm256_set1_epi32(static_cast<int32_t>(left));
        const __m256 first_mask = _mm256_castsi256_ps(_mm256_cmpgt_epi32(frames_left, frame_of_lane));
        const __m256 second_mask = _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(frames_left, _mm256_add_epi32(frame_of_lane, _mm256_set1_epi32(kQuadFrames))));
        const __m256 first_gains = _mm256_loadu_ps(pairs + stride * k);
        const __m256 second_gains = _mm256_loadu_ps(pairs + stride * (k + 4));
        const __m256 first_old = _mm256_loadu_ps(o);
        const __m256 second_old = _mm256_loadu_ps(o + 8);
        const __m256 first =
            _mm256_add_ps(first_old, _mm256_mul_ps(_mm256_unpacklo_ps(values, values), first_gains));
        const __m256 second =
            _mm256_add_ps(second_old, _mm256_mul_ps(_mm256_unpackhi_ps(values, values), second_gains));
        _mm256_storeu_ps(o, _mm256_blendv_ps(first_old, first, first_mask));
        _mm256_storeu_ps(o + 8, _mm256_blendv_ps(second_old, second, second_mask));
        x = advance(x, step * left);
        k = frames;
    }
    position = x;
    return k;
}

struct Avx2Kernel {
    using Memo = OctetRun;
    // The whole last octet reads up to 7 frames beyond a ramp's reached gains.
    static constexpr uint32_t kBeyondReached = 2 * (kOctetFrames - 1);

    QUILLET_WIDE_CODE static int64_t mix(const Sample& sample, int64_t x, uint64_t step, bool backward,
                                         Gains gains, float* out, uint32_t frames, uint32_t room,
                                         Memo& memo) {
        if (reaches_before_frame_0(x, step, backward, frames)) {
            return mix_frames_singly(sample.data, x, step, gains, out, 0, frames);
        }
        uint32_t done = 0;
        if ((backward ? 0 - step : step) <= kMaxOctetStep) {
            done = mix_octets(
                sample, memo, x, step, backward, gains, out, frames, room > frames ? room : frames);
        }
        return mix_quads(sample.data, x, step, gains, out, done, frames);
    }
    static void fill_ramp(float left, float right, float left_delta, float right_delta, uint32_t n,
                          float* pairs) {
        fill_ramp_gains_octets(left, right, left_delta, right_delta, n, pairs);
    }
    static int32_t reached_volume(float v) { return nearest_volume(v); }
};

}  // namespace quillet::mixing
#endif
