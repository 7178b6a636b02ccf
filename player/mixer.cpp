#include "player/mixer.h"

#include <cmath>
#include <cstring>

#include "player/ramp_gains.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define QUILLET_MIX_OCTETS 1
#include <immintrin.h>
#endif

namespace quillet {

namespace {

// The interpolation weight t = fraction / 2^32 as the nearest float (one rounding).
constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 2^-32
constexpr float kGainDivisor = 255.0f;                  // a volume v plays at gain v / 255
constexpr float kRampDivisor = static_cast<float>(kRampFrames) * kGainDivisor;
constexpr uint32_t kFrameBits = 32;  // 32.32 positions and steps
// The boundary count divides the distance by the step with both shifted right by 8 bits, so
// that a 64-by-32-bit division suffices; a step that vanishes under the shift is counted as
// this many units instead.
constexpr uint32_t kBoundaryShift = 8;
constexpr uint64_t kVanishedStep = 97391;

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
#define QUILLET_OCTET_CODE __attribute__((target("avx2")))
constexpr uint32_t kOctetFrames = 8;
constexpr uint64_t kOctetSpan = 17;  // frames an octet reads from its lowest index on
constexpr uint64_t kMaxOctetStep = uint64_t{2} << kFrameBits;
constexpr uint32_t kTailFrames = 64;  // the last frames of a sample and room for the octets

bool has_octet_vectors() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Mixes whole octets of frames from frame 0 on while their reads stay within the sample's
// frames and its room; returns how many frames it mixed and moves x past them.
QUILLET_OCTET_CODE uint32_t mix_octets(const Sample& sample, int64_t& position, uint64_t step, bool backward,
                                       Gains gains, float* out, uint32_t frames) {
    // Locals, not the caller's words: the stores into the mix may alias anything.
    int64_t x = position;
    const int16_t* data = sample.data;
    const float* pairs = gains.pairs;
    const uint32_t stride = gains.stride;
    const uint64_t held = uint64_t{sample.length} + kSampleRoomFrames;
    // The lanes hold frames 0 1 4 5 | 2 3 6 7 of the octet: interleaving the values with
    // themselves then gives frames 0..3 and 4..7 in order. Each lane's distance from the
    // octet's lowest frame, in steps (backward, frame 7 is the lowest):
    const uint64_t forward_step = backward ? 0 - step : step;
    auto steps = [forward_step, backward](uint64_t frame) {
        return static_cast<int64_t>((backward ? kOctetFrames - 1 - frame : frame) * forward_step);
    };
    const __m256i first_half = _mm256_setr_epi64x(steps(0), steps(1), steps(2), steps(3));
    const __m256i second_half = _mm256_setr_epi64x(steps(4), steps(5), steps(6), steps(7));
    const uint64_t to_lowest = backward ? steps(0) : 0;
    // Near the end of the data the octets read from a copy of its last frames with room
    // behind them (the frames they read beyond the data are never chosen by the permutation).
    alignas(32) int16_t tail[kTailFrames];
    uint64_t tail_first = held;  // the frame that tail[0] copies; held: no copy yet
    uint32_t k = 0;
    for (; k + kOctetFrames <= frames; k += kOctetFrames) {
        const uint64_t lowest = static_cast<uint64_t>(x) - to_lowest;
        const uint64_t base = lowest >> kFrameBits;
        const int16_t* at = data + base;
        if (base + kOctetSpan > held) {
            if (base < tail_first || base + kOctetSpan > tail_first + kTailFrames) {
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail, data + base, (held - base) * sizeof(int16_t));
                tail_first = base;
            }
            at = tail + (base - tail_first);
        }
        const __m256i fraction = _mm256_set1_epi64x(static_cast<int64_t>(lowest & 0xFFFFFFFFu));
        const __m256 a = _mm256_castsi256_ps(_mm256_add_epi64(fraction, first_half));
        const __m256 b = _mm256_castsi256_ps(_mm256_add_epi64(fraction, second_half));
        const __m256i offset = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i f = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const __m256i which = _mm256_srli_epi32(offset, 1);
        const __m256i p = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, which)),
                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, which)),
                             _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31))));
        const __m256i lo = _mm256_srai_epi32(_mm256_slli_epi32(p, 16), 16);
        const __m256i hi = _mm256_srai_epi32(p, 16);
        const __m256 high = _mm256_cvtepi32_ps(_mm256_srli_epi32(f, 16));
        const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(f, _mm256_set1_epi32(0xFFFF)));
        const __m256 t = _mm256_add_ps(_mm256_mul_ps(high, _mm256_set1_ps(kHighWordScale)),
                                       _mm256_mul_ps(low, _mm256_set1_ps(kFractionScale)));
        const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(hi, lo));
        const __m256 values = _mm256_add_ps(_mm256_cvtepi32_ps(lo), _mm256_mul_ps(t, diff));
        float* o = out + 2 * k;
        const __m256 first = _mm256_unpacklo_ps(values, values);   // frames 0..3
        const __m256 second = _mm256_unpackhi_ps(values, values);  // frames 4..7
        const __m256 first_gains = _mm256_loadu_ps(pairs + stride * k);
        const __m256 second_gains = _mm256_loadu_ps(pairs + stride * (k + 4));
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(first, first_gains)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(second, second_gains)));
        x = advance(x, step * kOctetFrames);
    }
    position = x;
    return k;
}

#endif

// Adds `frames` frames, several per iteration, the rest singly; returns the position after
// them. `step` is the signed step.
int64_t mix_frames(const Sample& sample, int64_t x, uint64_t step, bool backward, Gains gains, float* out,
                   uint32_t frames) {
    const int16_t* data = sample.data;
    // Moving backward toward frame 0, the last frames may lie before it and be read at it.
    uint64_t travel = 0;
    if (backward &&
        (__builtin_mul_overflow(0 - step, frames - 1, &travel) || travel > static_cast<uint64_t>(x))) {
        return mix_frames_singly(data, x, step, gains, out, 0, frames);
    }
    uint32_t done = 0;
#if QUILLET_MIX_OCTETS
    if ((backward ? 0 - step : step) <= kMaxOctetStep && has_octet_vectors()) {
        done = mix_octets(sample, x, step, backward, gains, out, frames);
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

#else

int64_t mix_frames(const Sample& sample, int64_t x, uint64_t step, bool, Gains gains, float* out,
                   uint32_t frames) {
    return mix_frames_singly(sample.data, x, step, gains, out, 0, frames);
}

#endif

// Constant gains as the vector loops read them: the pair four times over.
constexpr uint32_t kSteadyGainFloats = 8;

// Adds `frames` frames at constant gains; returns the position after them.
int64_t mix_steady(const Sample& sample, int64_t x, uint64_t step, bool backward, float left, float right,
                   float* out, uint32_t frames) {
    const float pairs[kSteadyGainFloats] = {left, right, left, right, left, right, left, right};
    return mix_frames(sample, x, step, backward, Gains{pairs, 0}, out, frames);
}

// Adds `frames` frames while the gains move by their deltas after each frame; returns the
// position after them and leaves the reached gains in `left` and `right`.
int64_t mix_ramping(const Sample& sample, int64_t x, uint64_t step, bool backward, float& left, float& right,
                    float left_delta, float right_delta, float* out, uint32_t frames) {
    float pairs[kRampGainFloats];
#if QUILLET_RAMP_OCTETS
    if (has_octet_vectors()) {
        fill_ramp_gains_octets(left, right, left_delta, right_delta, frames, pairs);
    } else {
        fill_ramp_gains(left, right, left_delta, right_delta, frames, pairs);
    }
#else
    fill_ramp_gains(left, right, left_delta, right_delta, frames, pairs);
#endif
    x = mix_frames(sample, x, step, backward, Gains{pairs, 2}, out, frames);
    left = pairs[2 * frames];
    right = pairs[2 * frames + 1];
    return x;
}

// Frames until the voice reaches a boundary `distance` (32.32) away: the ceiling of the
// shifted quotient.
uint64_t frames_to_boundary(int64_t distance, uint64_t step) {
    const uint64_t d = static_cast<uint64_t>(distance) >> kBoundaryShift;
    uint64_t s = step >> kBoundaryShift;
    if (s == 0) {
        s = kVanishedStep;
    }
    return (d + s - 1) / s;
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

// Mixes one pass of at most `segment` frames from position x (updated); returns its length.
// A pass ends early only where a running ramp ends.
uint32_t mix_pass(Voice& voice, const Sample& sample, bool backward, int64_t& x, float* out,
                  uint32_t segment) {
    const uint64_t step = signed_step(voice.step, backward);
    if (!start_or_continue_ramp(voice)) {
        if (voice.left_target == 0 && voice.right_target == 0) {
            // A faded voice: adding its frames at gain 0 would change no float of the mix.
            x = advance(x, step * segment);
        } else {
            const float left = static_cast<float>(voice.left_target) / kGainDivisor;
            const float right = static_cast<float>(voice.right_target) / kGainDivisor;
            x = mix_steady(sample, x, step, backward, left, right, out, segment);
        }
        return segment;
    }
    const uint32_t ramp_left = static_cast<uint32_t>(voice.ramp_frames);
    const uint32_t pass = segment < ramp_left ? segment : ramp_left;
    float left = static_cast<float>(voice.left_current) / kGainDivisor;
    float right = static_cast<float>(voice.right_current) / kGainDivisor;
    x = mix_ramping(
        sample, x, step, backward, left, right, voice.left_ramp_delta, voice.right_ramp_delta, out, pass);
    voice.ramp_frames = static_cast<int16_t>(ramp_left - pass);
    if (voice.ramp_frames == 0) {
        voice.right_ramp_delta = 0.0f;
        voice.left_ramp_delta = 0.0f;
        voice.right_current = voice.right_target;
        voice.left_current = voice.left_target;
    } else {
        voice.right_current = static_cast<int32_t>(std::lround(right * kGainDivisor));
        voice.left_current = static_cast<int32_t>(std::lround(left * kGainDivisor));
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

// Acts at a loop end or sample end reached at position x; false when the voice stopped.
bool cross_boundary(Voice& voice, const Sample& sample, int64_t x) {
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
        voice.sample = nullptr;
        voice.position = 0;
        voice.fraction = 0;
        return false;
    }
    // A loop starting at frame 0 or 1 could otherwise put the position before the data (a
    // reflection of a whole-frame position, or a jump from a hair before the loop end).
    if (x < 0) {
        x = 0;
    }
    store_position(voice, x);
    return true;
}

// Adds `frames` frames of one sounding voice into `out` and advances it.
void mix_voice(Voice& voice, float* out, uint32_t frames) {
    const Sample& sample = *voice.sample;
    const uint32_t loop_end = sample.loop_start + sample.loop_length;
    uint32_t remaining = frames;
    while (remaining > 0) {
        // Never read past the data: a position beyond the end sounds nothing (moving forward
        // that is the negative distance below; moving backward it cannot arise from a loop).
        if (voice.position > sample.length) {
            return;
        }
        int64_t x = position_of(voice);
        const bool backward = voice.backward != 0;
        int64_t distance;
        if (!backward) {
            const uint32_t bound = voice.position < loop_end ? loop_end : sample.length;
            distance = to_fixed(bound) - x;
        } else {
            distance = x - to_fixed(sample.loop_start);
        }
        if (distance < 0) {
            return;  // left alone for the rest of the call
        }
        const uint64_t to_boundary = frames_to_boundary(distance, voice.step);
        const bool reaches = to_boundary <= remaining;
        const uint32_t segment = reaches ? static_cast<uint32_t>(to_boundary) : remaining;
        uint32_t pass = 0;
        if (segment > 0) {
            pass = mix_pass(voice, sample, backward, x, out, segment);
            out += 2 * pass;
            remaining -= pass;
        }
        if (pass == segment && reaches) {
            if (!cross_boundary(voice, sample, x)) {
                return;
            }
        } else {
            store_position(voice, x);
        }
    }
}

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
    const uint32_t voice_count = 2 * song.channel_count;
    for (uint32_t i = 0; i < voice_count; ++i) {
        Voice& voice = song.voices[i];
        if (voice.sample != nullptr) {
            mix_voice(voice, out, frames);
        }
    }
}

}  // namespace quillet
