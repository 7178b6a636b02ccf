#include "player/mixer.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Wrapping 32.32 arithmetic: defined for any step a record may hold.
template <bool kBackward>
inline int64_t advance(int64_t x, uint64_t amount) {
    const uint64_t u = static_cast<uint64_t>(x);
    return static_cast<int64_t>(kBackward ? u - amount : u + amount);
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
// 8 bits); below frame 0 such a frame is read at frame 0, never before the data.
template <bool kBackward>
inline int64_t read_position(int64_t x) {
    if constexpr (kBackward) {
        return x < 0 ? 0 : x;
    }
    return x;
}

#if defined(__SSE2__)

constexpr float kHighWordScale = 1.0f / 65536.0f;  // 2^-16

// Two frames of constant gains in SSE registers: both frames' values and weights side by side,
// each lane computed with exactly the operations of sample_at, so the sums are the same floats.
struct SteadyPair {
    __m128 gains;  // left, right, left, right

    // Adds the frames at read positions x0 and x1 into out[0..3].
    inline void add(const int16_t* data, int64_t x0, int64_t x1, float* out) const {
        const uint64_t u0 = static_cast<uint64_t>(x0);
        const uint64_t u1 = static_cast<uint64_t>(x1);
        int32_t pair0;  // frame p and p + 1 as two 16-bit values
        int32_t pair1;
        std::memcpy(&pair0, data + (u0 >> kFrameBits), sizeof pair0);
        std::memcpy(&pair1, data + (u1 >> kFrameBits), sizeof pair1);
        const __m128i pairs =
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair0), _mm_cvtsi32_si128(pair1));
        // a0 b0 a1 b1, sign-extended to 32 bits
        const __m128 frames =
            _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16));
        const __m128 a = _mm_shuffle_ps(frames, frames, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 b = _mm_shuffle_ps(frames, frames, _MM_SHUFFLE(3, 3, 1, 1));
        // t from the fraction words f0 f0 f1 f1: the upper and lower 16 bits convert exactly
        // and are scaled exactly, so their sum is rounded once, like the scalar conversion.
        const __m128i f = _mm_unpacklo_epi64(_mm_set1_epi32(static_cast<int32_t>(u0)),
                                             _mm_set1_epi32(static_cast<int32_t>(u1)));
        const __m128 high = _mm_cvtepi32_ps(_mm_srli_epi32(f, 16));
        const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(f, _mm_set1_epi32(0xFFFF)));
        const __m128 t = _mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(kHighWordScale)),
                                    _mm_mul_ps(low, _mm_set1_ps(kFractionScale)));
        const __m128 values = _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(values, gains));
        _mm_storeu_ps(out, sum);
    }
};

#else

// Two frames of constant gains, one after the other.
struct SteadyPair {
    float left;
    float right;

    inline void add(const int16_t* data, int64_t x0, int64_t x1, float* out) const {
        const float s0 = sample_at(data, x0);
        const float s1 = sample_at(data, x1);
        out[0] += s0 * left;
        out[1] += s0 * right;
        out[2] += s1 * left;
        out[3] += s1 * right;
    }
};

#endif

SteadyPair steady_pair(float left, float right) {
#if defined(__SSE2__)
    return SteadyPair{_mm_setr_ps(left, right, left, right)};
#else
    return SteadyPair{left, right};
#endif
}

// Adds `frames` frames at constant gains, two per iteration; returns the position after them.
template <bool kBackward>
int64_t mix_steady(const int16_t* data, int64_t x, uint64_t step, float left, float right,
                   float* out, uint32_t frames) {
    const SteadyPair pair = steady_pair(left, right);
    for (uint32_t pairs = frames / 2; pairs > 0; --pairs) {
        const int64_t x0 = read_position<kBackward>(x);
        x = advance<kBackward>(x, step);
        const int64_t x1 = read_position<kBackward>(x);
        x = advance<kBackward>(x, step);
        pair.add(data, x0, x1, out);
        out += 4;
    }
    if ((frames & 1) != 0) {
        const float s = sample_at(data, read_position<kBackward>(x));
        x = advance<kBackward>(x, step);
        out[0] += s * left;
        out[1] += s * right;
    }
    return x;
}

// Adds `frames` frames while the gains move by their deltas after each frame; returns the
// position after them and leaves the reached gains in `left` and `right`.
template <bool kBackward>
int64_t mix_ramping(const int16_t* data, int64_t x, uint64_t step, float& left, float& right,
                    float left_delta, float right_delta, float* out, uint32_t frames) {
    float l = left;
    float r = right;
    for (uint32_t i = 0; i < frames; ++i) {
        const float s = sample_at(data, read_position<kBackward>(x));
        x = advance<kBackward>(x, step);
        out[0] += s * l;
        out[1] += s * r;
        l += left_delta;
        r += right_delta;
        out += 2;
    }
    left = l;
    right = r;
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
        right_moves ? static_cast<float>(voice.right_target - voice.right_current) / kRampDivisor
                    : 0.0f;
    voice.left_ramp_delta =
        left_moves ? static_cast<float>(voice.left_target - voice.left_current) / kRampDivisor
                   : 0.0f;
    voice.ramp_frames = right_moves || left_moves ? kRampFrames : 0;
    return voice.ramp_frames > 0;
}

// Mixes one pass of at most `segment` frames from position x (updated); returns its length.
// A pass ends early only where a running ramp ends.
template <bool kBackward>
uint32_t mix_pass(Voice& voice, const int16_t* data, int64_t& x, float* out,
                  uint32_t segment) {
    const uint64_t step = voice.step;
    if (!start_or_continue_ramp(voice)) {
        if (voice.left_target == 0 && voice.right_target == 0) {
            // A faded voice: adding its frames at gain 0 would change no float of the mix.
            x = advance<kBackward>(x, step * segment);
        } else {
            const float left = static_cast<float>(voice.left_target) / kGainDivisor;
            const float right = static_cast<float>(voice.right_target) / kGainDivisor;
            x = mix_steady<kBackward>(data, x, step, left, right, out, segment);
        }
        return segment;
    }
    const uint32_t ramp_left = static_cast<uint32_t>(voice.ramp_frames);
    const uint32_t pass = segment < ramp_left ? segment : ramp_left;
    float left = static_cast<float>(voice.left_current) / kGainDivisor;
    float right = static_cast<float>(voice.right_current) / kGainDivisor;
    x = mix_ramping<kBackward>(data, x, step, left, right, voice.left_ramp_delta,
                               voice.right_ramp_delta, out, pass);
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
            pass = backward ? mix_pass<true>(voice, sample.data, x, out, segment)
                            : mix_pass<false>(voice, sample.data, x, out, segment);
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
