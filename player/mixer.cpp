#include "player/mixer.h"

#include <cmath>
#include <cstring>

#include "player/boundary_divisor.h"
#include "player/ramp_gains.h"
#include "player/wide_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUILLET_WIDE_VECTORS
#define QUILLET_MIX_OCTETS 1
#endif

namespace quillet {

namespace {

// The interpolation weight t = fraction / 2^32 as the nearest float (one rounding).
constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 2^-32
constexpr float kGainDivisor = 255.0f;                  // a volume v plays at gain v / 255
constexpr float kRampDivisor = static_cast<float>(kRampFrames) * kGainDivisor;
constexpr uint32_t kFrameBits = 32;  // 32.32 positions and steps

enum LoopKind : uint8_t { LOOP_FORWARD = 1, LOOP_PING_PONG = 2 };

// A play position as one signed 32.32 number: integer frames above, fraction below. Signed,
// because a backward pass may end a hair before frame 0 until the reflection puts it back.
int64_t to_fixed(uint32_t frame) { return static_cast<int64_t>(frame) << kFrameBits; }

// The voice's play position as one 32.32 number.
int64_t position_of(const Voice& voice) { return to_fixed(voice.position) | voice.fraction; }

// Writes a 32.32 position back into the voice's integer and fraction words.
void store_position(Voice& voice, int64_t x) {
    voice.position = static_cast<uint32_t>(static_cast<uint64_t>(x) >> kFrameBits);
    voice.fraction = static_cast<uint32_t>(x);
}

// Wrapping 32.32 arithmetic: defined for any step a record may hold. A pass moves by its
// signed step: the voice's step, or its negation (modulo 2^64) moving backward.
inline int64_t advance(int64_t x, uint64_t amount) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) + amount);
}

uint64_t signed_step(uint64_t step, bool backward) { return backward ? 0 - step : step; }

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
int64_t mix_frames_singly(const int16_t* data, int64_t x, uint64_t step, Gains gains, float* out,
                          uint32_t first, uint32_t frames) {
    for (uint32_t k = first; k < frames; ++k) {
        const float s = sample_at(data, read_position(x));
        x = advance(x, step);
        out[2 * k] += s * gains.pairs[gains.stride * k];
        out[2 * k + 1] += s * gains.pairs[gains.stride * k + 1];
    }
    return x;
}

#if !QUILLET_MIX_OCTETS
// Without the octet loops nothing is kept through a voice's passes.
struct OctetRun {
    explicit OctetRun(const Sample&) {}
};
#endif

#if defined(__SSE2__)

constexpr float kHighWordScale = 1.0f / 65536.0f;  // 2^-16
constexpr uint32_t kQuadFrames = 4;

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

#if QUILLET_MIX_OCTETS

// Processors with 256-bit integer vectors mix eight frames a step. For steps up to two frames
// the pairs of eight frames lie within 17 frames from the lowest one, so two loads of eight
// pairs (from an even and from an odd frame on) and a permutation of each fetch them, in place
// of eight loads of their own; the arithmetic per frame is that of four_values.
#define QUILLET_OCTET_CODE QUILLET_WIDE_CODE
constexpr uint32_t kOctetFrames = 8;
constexpr uint64_t kOctetSpan = 17;  // frames an octet reads from its lowest index on
constexpr uint64_t kMaxOctetStep = uint64_t{2} << kFrameBits;
// The copy of the last frames of a sample (with its room) that the octets read near its end:
// the frames from kTailCopied before the end of what is held on, then zeros.
constexpr uint32_t kTailCopied = 16;
constexpr uint32_t kTailFrames = 32;
static_assert(kTailCopied - 1 + kOctetSpan <= kTailFrames, "the last octet reading the copy stays inside it");

bool has_octet_vectors() { return has_wide_vectors(); }

// Where an octet's lanes stand: frames 0 1 4 5 | 2 3 6 7 of the octet, as distances in steps from
// its lowest frame (moving backward, frame 7 is the lowest). Interleaving the values with
// themselves then gives frames 0..3 and 4..7 in order.
struct OctetLanes {
    __m256i first_half;
    __m256i second_half;
    uint64_t to_lowest;  // from frame 0 of the octet back to its lowest frame
};

QUILLET_OCTET_CODE OctetLanes octet_lanes(uint64_t step, bool backward) {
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
QUILLET_OCTET_CODE inline __m256 octet_values(const int16_t* at, uint64_t lowest, const OctetLanes& lanes) {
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
    QUILLET_OCTET_CODE const int16_t* frames_at(const int16_t* data, uint64_t held, uint64_t lowest) {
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

    QUILLET_OCTET_CODE const OctetLanes& lanes_for(uint64_t step, bool backward) {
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
QUILLET_OCTET_CODE inline uint32_t mix_octets(const Sample& sample, OctetRun& run, int64_t& position,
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
    // store back the values they read, unchanged (a masked store would cost more than the
    // octet); a ramp's table holds finite gains for those lanes too. Moving backward only while
    // its lowest lane stays at or above frame 0.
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

// mix_octets for callers outside the octet code.
QUILLET_OCTET_CODE uint32_t mix_octets_apart(const Sample& sample, OctetRun& run, int64_t& position,
                                             uint64_t step, bool backward, Gains gains, float* out,
                                             uint32_t frames, uint32_t room) {
    return mix_octets(sample, run, position, step, backward, gains, out, frames, room);
}

#endif

// Adds `frames` frames, several per iteration, the rest singly; returns the position after
// them. `step` is the signed step. `run` (when given) is what the octets keep through the
// voice's passes; `room` (0: `frames`) the frames of the mix from `out` on mixed in this call.
// kInOctetCode: inlined into code built for the octets, on a processor that has them.
template <bool kInOctetCode>
[[gnu::always_inline]] inline int64_t mix_frames_in(const Sample& sample, int64_t x, uint64_t step,
                                                    bool backward, Gains gains, float* out, uint32_t frames,
                                                    [[maybe_unused]] OctetRun* run,
                                                    [[maybe_unused]] uint32_t room) {
    const int16_t* data = sample.data;
    // Moving backward toward frame 0, the last frames may lie before it and be read at it.
    uint64_t travel = 0;
    if (backward &&
        (__builtin_mul_overflow(0 - step, frames - 1, &travel) || travel > static_cast<uint64_t>(x))) {
        return mix_frames_singly(data, x, step, gains, out, 0, frames);
    }
    uint32_t done = 0;
#if QUILLET_MIX_OCTETS
    if ((backward ? 0 - step : step) <= kMaxOctetStep && (kInOctetCode || has_octet_vectors())) {
        const uint32_t mixed = room > frames ? room : frames;
        OctetRun own(sample);
        OctetRun& octets = run ? *run : own;
        if constexpr (kInOctetCode) {
            done = mix_octets(sample, octets, x, step, backward, gains, out, frames, mixed);
        } else {
            done = mix_octets_apart(sample, octets, x, step, backward, gains, out, frames, mixed);
        }
    }
#endif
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

int64_t mix_frames(const Sample& sample, int64_t x, uint64_t step, bool backward, Gains gains, float* out,
                   uint32_t frames) {
    return mix_frames_in<false>(sample, x, step, backward, gains, out, frames, nullptr, 0);
}

#else

template <bool>
int64_t mix_frames_in(const Sample& sample, int64_t x, uint64_t step, bool, Gains gains, float* out,
                      uint32_t frames, OctetRun*, uint32_t) {
    return mix_frames_singly(sample.data, x, step, gains, out, 0, frames);
}

int64_t mix_frames(const Sample& sample, int64_t x, uint64_t step, bool backward, Gains gains, float* out,
                   uint32_t frames) {
    return mix_frames_in<false>(sample, x, step, backward, gains, out, frames, nullptr, 0);
}

#endif

// Constant gains as the vector loops read them: the pair four times over.
constexpr uint32_t kSteadyGainFloats = 8;

// The gains of a voice whose volume ramp has ended: its targets, which hold for the rest of a
// mix_voices call (only the sequencer changes them, between calls). Made once per call, so that
// each pass reads them from memory written long before.
struct SteadyGains {
    alignas(32) float pairs[kSteadyGainFloats];
    bool silent;  // both targets 0
};

void set_steady_gains(const Voice& voice, SteadyGains& gains) {
    const float left = static_cast<float>(voice.left_target) / kGainDivisor;
    const float right = static_cast<float>(voice.right_target) / kGainDivisor;
    for (uint32_t i = 0; i < kSteadyGainFloats; i += 2) {
        gains.pairs[i] = left;
        gains.pairs[i + 1] = right;
    }
    gains.silent = voice.left_target == 0 && voice.right_target == 0;
}

// Adds `frames` frames at constant gains (of `room` frames mixed in this call from `out` on);
// returns the position after them.
template <bool kInOctetCode>
[[gnu::always_inline]] inline int64_t mix_steady(const Sample& sample, int64_t x, uint64_t step,
                                                 bool backward, const SteadyGains& gains, float* out,
                                                 uint32_t frames, uint32_t room, OctetRun& run) {
    if (gains.silent) {
        // A faded voice: adding its frames at gain 0 would change no float of the mix.
        return advance(x, step * frames);
    }
    if constexpr (kInOctetCode) {
        return mix_frames_in<true>(sample, x, step, backward, Gains{gains.pairs, 0}, out, frames, &run, room);
    } else {
        // Without the octets nothing is kept through the passes: the one shared mix_frames.
        return mix_frames(sample, x, step, backward, Gains{gains.pairs, 0}, out, frames);
    }
}

// Adds `frames` frames while the gains move by their deltas after each frame (of `room` frames
// mixed in this call from `out` on); returns the position after them and leaves the reached
// gains in `left` and `right`.
#if QUILLET_MIX_OCTETS
constexpr uint32_t kBeyondReached = 2 * (kOctetFrames - 1);  // gains beyond the reached ones
static_assert(2 * (kRampFrames + 1) + kBeyondReached <= kRampGainFloats, "the ramp table holds them");
#endif

// (Inlined into the octet code by its flattening; left to the compiler elsewhere.)
template <bool kInOctetCode>
int64_t mix_ramping(const Sample& sample, int64_t x, uint64_t step, bool backward, float& left, float& right,
                    float left_delta, float right_delta, float* out, uint32_t frames,
                    [[maybe_unused]] uint32_t room, [[maybe_unused]] OctetRun& run) {
    float pairs[kRampGainFloats];
#if QUILLET_MIX_OCTETS
    if constexpr (kInOctetCode) {
        fill_ramp_gains_octets(left, right, left_delta, right_delta, frames, pairs);
        // The whole last octet reads up to 7 frames beyond the reached gains: finite gains there,
        // whose products it discards.
        std::memset(pairs + 2 * (frames + 1), 0, kBeyondReached * sizeof(float));
        x = mix_frames_in<true>(sample, x, step, backward, Gains{pairs, 2}, out, frames, &run, room);
        left = pairs[2 * frames];
        right = pairs[2 * frames + 1];
        return x;
    }
#endif
    fill_ramp_gains(left, right, left_delta, right_delta, frames, pairs);
    x = mix_frames(sample, x, step, backward, Gains{pairs, 2}, out, frames);
    left = pairs[2 * frames];
    right = pairs[2 * frames + 1];
    return x;
}

// Starts or continues the volume ramp at the start of a pass; true while one runs.
//
// A ramp restarted before its end (targets changed again within 139 frames, possible only
// with ticks shorter than that) gives each side a fresh delta: a side whose current volume
// already equals its target gets delta 0 for the rest of the ramp, never a delta left over
// from the earlier ramp, and when neither side differs there is nothing to ramp and the ramp
// ends at once.
bool start_or_continue_ramp(Voice& voice) {
    const bool running = voice.ramp_frames > 0;
    if (running && static_cast<uint16_t>(voice.right_target) == voice.ramp_right_target &&
        static_cast<uint16_t>(voice.left_target) == voice.ramp_left_target) {
        return true;
    }
    voice.ramp_right_target = static_cast<uint16_t>(voice.right_target);
    voice.ramp_left_target = static_cast<uint16_t>(voice.left_target);
    const bool right_moves = voice.right_target != voice.right_current;
    const bool left_moves = voice.left_target != voice.left_current;
    voice.right_ramp_delta =
        right_moves ? static_cast<float>(voice.right_target - voice.right_current) / kRampDivisor : 0.0f;
    voice.left_ramp_delta =
        left_moves ? static_cast<float>(voice.left_target - voice.left_current) / kRampDivisor : 0.0f;
    voice.ramp_frames = right_moves || left_moves ? kRampFrames : 0;
    return voice.ramp_frames > 0;
}

// Mixes one pass of at most `segment` frames from position x (updated) while the voice's
// volume ramp runs; returns its length. The pass ends early where the ramp ends.
template <bool kInOctetCode>
uint32_t mix_ramp_pass(Voice& voice, const Sample& sample, bool backward, int64_t& x, float* out,
                       uint32_t segment, uint32_t room, OctetRun& run) {
    const uint64_t step = signed_step(voice.step, backward);
    const uint32_t ramp_left = static_cast<uint32_t>(voice.ramp_frames);
    const uint32_t pass = segment < ramp_left ? segment : ramp_left;
    float left = static_cast<float>(voice.left_current) / kGainDivisor;
    float right = static_cast<float>(voice.right_current) / kGainDivisor;
    x = mix_ramping<kInOctetCode>(sample,
                                  x,
                                  step,
                                  backward,
                                  left,
                                  right,
                                  voice.left_ramp_delta,
                                  voice.right_ramp_delta,
                                  out,
                                  pass,
                                  room,
                                  run);
    voice.ramp_frames = static_cast<int16_t>(ramp_left - pass);
    if (voice.ramp_frames == 0) {
        voice.right_ramp_delta = 0.0f;
        voice.left_ramp_delta = 0.0f;
        voice.right_current = voice.right_target;
        voice.left_current = voice.left_target;
    } else {
        if constexpr (kInOctetCode) {
            voice.right_current = nearest_volume(right * kGainDivisor);
            voice.left_current = nearest_volume(left * kGainDivisor);
        } else {
            // The call costs the patch program fewer bytes.
            voice.right_current = static_cast<int32_t>(std::lround(right * kGainDivisor));
            voice.left_current = static_cast<int32_t>(std::lround(left * kGainDivisor));
        }
    }
    return pass;
}

// Mirror images at the ping-pong loop ends: 2E - x (or 2S - x) less one unit of 2^-32, and
// for a position exactly on a whole frame one more frame behind.
int64_t reflect_at_end(int64_t x, uint32_t loop_end) {
    const bool whole = static_cast<uint32_t>(x) == 0;
    return 2 * to_fixed(loop_end) - 1 - x + (whole ? to_fixed(1) : 0);
}

int64_t reflect_at_start(int64_t x, uint32_t loop_start) {
    const bool whole = static_cast<uint32_t>(x) == 0;
    return 2 * to_fixed(loop_start) - 1 - x - (whole ? to_fixed(1) : 0);
}

// Stops a voice: it sounds nothing until a trigger starts it again.
void end_voice(Voice& voice) {
    voice.sample = nullptr;
    voice.position = 0;
    voice.fraction = 0;
}

// True for voice `index` once its channel has moved to the other voice of the pair and its fade
// to silence has ended. Nothing sets its volume again (the channel drives only its own voice),
// and the next switch to it overwrites all of its state, so it can never sound again: stepping
// it on through its loop would only cost time.
bool faded_out_and_left(const Song& song, uint32_t index) {
    const Voice& voice = song.voices[index];
    return song.channels[index / 2].voice != &voice && voice.ramp_frames == 0 && voice.left_target == 0 &&
           voice.right_target == 0 && voice.left_current == 0 && voice.right_current == 0;
}

// Acts at a loop end or sample end reached at position x (moved to where the voice goes on);
// false when the voice stopped.
bool cross_boundary(Voice& voice, const Sample& sample, int64_t& x) {
    const uint32_t loop_start = sample.loop_start;
    const uint32_t loop_length = sample.loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    // A loop of length 0 cannot be played; it ends the voice like an unlooped sample.
    const uint8_t kind = loop_length == 0 ? 0 : sample.loop_kind;
    if (kind == LOOP_FORWARD) {
        int64_t frame = x >> kFrameBits;
        if (frame > loop_end) {
            frame = loop_start + (frame - loop_end) % loop_length;
        } else {
            frame -= loop_length;
        }
        x = (frame << kFrameBits) | static_cast<uint32_t>(x);
    } else if (kind == LOOP_PING_PONG) {
        bool backward = voice.backward != 0;
        x = backward ? reflect_at_start(x, loop_start) : reflect_at_end(x, loop_end);
        backward = !backward;
        // A step longer than the loop may throw the position past the other end as well.
        for (;;) {
            if (backward && x < to_fixed(loop_start)) {
                x = reflect_at_start(x, loop_start);
                backward = false;
            } else if (!backward && x >= to_fixed(loop_end)) {
                x = reflect_at_end(x, loop_end);
                backward = true;
            } else {
                break;
            }
        }
        voice.backward = backward ? 1 : 0;
    } else {
        // No loop, and loop kind 3: the voice ends here.
        end_voice(voice);
        return false;
    }
    // A loop starting at frame 0 or 1 could otherwise put the position before the data (a
    // reflection of a whole-frame position, or a jump from a hair before the loop end).
    if (x < 0) {
        x = 0;
    }
    return true;
}

// Adds `frames` frames of one sounding voice into `out` and advances it; the mix has `after`
// more frames behind them.
template <bool kInOctetCode>
[[gnu::always_inline]] inline void mix_voice_in(Voice& voice, float* out, uint32_t frames, uint32_t after) {
    const Sample& sample = *voice.sample;
    const uint32_t loop_end = sample.loop_start + sample.loop_length;
    // The position stays in a register through the passes and goes back into the voice at the
    // end: reading the voice's words right after writing them would stall every pass.
    int64_t x = position_of(voice);
    BoundaryDivisor divisor(voice.step);
    SteadyGains steady;
    OctetRun run(sample);
    bool ramp_over = false;
    uint32_t remaining = frames;
    while (remaining > 0) {
        const uint32_t frame = static_cast<uint32_t>(static_cast<uint64_t>(x) >> kFrameBits);
        // Never read past the data: a position beyond the end sounds nothing (moving forward
        // that is the negative distance below; moving backward it cannot arise from a loop).
        if (frame > sample.length) {
            break;
        }
        const bool backward = voice.backward != 0;
        int64_t distance;
        if (!backward) {
            const uint32_t bound = frame < loop_end ? loop_end : sample.length;
            distance = to_fixed(bound) - x;
        } else {
            distance = x - to_fixed(sample.loop_start);
        }
        if (distance < 0) {
            break;  // left alone for the rest of the call
        }
        const uint64_t to_boundary = divisor.frames_to(distance);
        const bool reaches = to_boundary <= remaining;
        const uint32_t segment = reaches ? static_cast<uint32_t>(to_boundary) : remaining;
        uint32_t pass = 0;
        if (segment > 0) {
            // Once no ramp runs, none starts again within the call: the targets stay as they are.
            if (!ramp_over && !start_or_continue_ramp(voice)) {
                ramp_over = true;
                set_steady_gains(voice, steady);
            }
            if (ramp_over) {
                x = mix_steady<kInOctetCode>(sample,
                                             x,
                                             signed_step(voice.step, backward),
                                             backward,
                                             steady,
                                             out,
                                             segment,
                                             remaining + after,
                                             run);
                pass = segment;
            } else {
                pass = mix_ramp_pass<kInOctetCode>(
                    voice, sample, backward, x, out, segment, remaining + after, run);
            }
            out += 2 * pass;
            remaining -= pass;
        }
        if (pass == segment && reaches && !cross_boundary(voice, sample, x)) {
            return;
        }
    }
    store_position(voice, x);
}

void mix_voice(Voice& voice, float* out, uint32_t frames, uint32_t after) {
    mix_voice_in<false>(voice, out, frames, after);
}

#if QUILLET_MIX_OCTETS
// The same, all in code built for the octets (the octets inlined): a short loop's many passes
// then cost no calls.
QUILLET_OCTET_CODE __attribute__((flatten)) void mix_voice_octets(Voice& voice, float* out, uint32_t frames,
                                                                  uint32_t after) {
    mix_voice_in<true>(voice, out, frames, after);
}
#endif

}  // namespace

void trigger_voice(Song& song, Channel& channel, const Sample* sample) {
    Voice* voice = channel.voice;
    if (voice->sample != nullptr) {
        // The pair of channel i is voices 2i and 2i + 1: the partner differs in the lowest bit.
        const ptrdiff_t index = voice - song.voices;
        Voice* other = &song.voices[index ^ 1];
        std::memcpy(static_cast<void*>(other), voice, kVoiceCopiedWords * sizeof(uint32_t));
        voice->mix_volume = 0;
        voice->right_target = 0;
        voice->left_target = 0;
        channel.voice = other;
        voice = other;
    }
    voice->sample = sample;
    voice->fraction = 0;
    voice->right_current = 0;
    voice->left_current = 0;
    voice->ramp_frames = 0;
    voice->backward = 0;
    voice->position = voice->start_offset;
    voice->start_offset = 0;
}

void mix_voices(Song& song, float* mix, uint32_t first_frame, uint32_t frames) {
    float* out = mix + 2 * static_cast<size_t>(first_frame);
    const uint32_t end = first_frame + frames;
    const uint32_t after = end < kBlockFrames ? kBlockFrames - end : 0;
    const uint32_t voice_count = 2 * song.channel_count;
    for (uint32_t i = 0; i < voice_count; ++i) {
        Voice& voice = song.voices[i];
        if (voice.sample == nullptr) {
            continue;
        }
        if (faded_out_and_left(song, i)) {
            end_voice(voice);
            continue;
        }
#if QUILLET_MIX_OCTETS
        if (has_octet_vectors()) {
            mix_voice_octets(voice, out, frames, after);
            continue;
        }
#endif
        mix_voice(voice, out, frames, after);
    }
}

}  // namespace quillet
