// The voices' passes: where each ends (a loop end, the sample's end, the end of a volume ramp),
// the gains it mixes at, and what happens at its boundary. The frames of a pass are mixed by
// the kernel of the processor's instruction set (player/mix_kernel_*.h), chosen once.
#include "player/mixer.h"

#include <cstring>

#include "player/boundary_divisor.h"
#include "player/mix_frames.h"
#include "player/mix_kernel_avx2.h"
#include "player/mix_kernel_scalar.h"
#include "player/ramp_gains.h"
#include "player/wide_vectors.h"

#if defined(__SSE2__)
#include "player/mix_kernel_sse2.h"
#endif

namespace quillet {

namespace {

using namespace mixing;

constexpr float kGainDivisor = 255.0f;  // a volume v plays at gain v / 255
constexpr float kRampDivisor = static_cast<float>(kRampFrames) * kGainDivisor;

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

uint64_t signed_step(uint64_t step, bool backward) { return backward ? 0 - step : step; }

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
template <class Kernel>
[[gnu::always_inline]] inline int64_t mix_steady(const Sample& sample, int64_t x, uint64_t step,
                                                 bool backward, const SteadyGains& gains, float* out,
                                                 uint32_t frames, uint32_t room,
                                                 typename Kernel::Memo& memo) {
    if (gains.silent) {
        // A faded voice: adding its frames at gain 0 would change no float of the mix.
        return advance(x, step * frames);
    }
    return Kernel::mix(sample, x, step, backward, Gains{gains.pairs, 0}, out, frames, room, memo);
}

// Adds `frames` frames while the gains move by their deltas after each frame (of `room` frames
// mixed in this call from `out` on); returns the position after them and leaves the reached
// gains in `left` and `right`. (Inlined into the AVX2 voice loop by its flattening; left to the
// compiler elsewhere.)
template <class Kernel>
int64_t mix_ramping(const Sample& sample, int64_t x, uint64_t step, bool backward, float& left, float& right,
                    float left_delta, float right_delta, float* out, uint32_t frames, uint32_t room,
                    typename Kernel::Memo& memo) {
    static_assert(2 * (kRampFrames + 1) + Kernel::kBeyondReached <= kRampGainFloats,
                  "the ramp table holds them");
    float pairs[kRampGainFloats];
    Kernel::fill_ramp(left, right, left_delta, right_delta, frames, pairs);
    if constexpr (Kernel::kBeyondReached > 0) {
        // Finite gains beyond the reached ones, whose products the kernel discards.
        std::memset(pairs + 2 * (frames + 1), 0, Kernel::kBeyondReached * sizeof(float));
    }
    x = Kernel::mix(sample, x, step, backward, Gains{pairs, 2}, out, frames, room, memo);
    left = pairs[2 * frames];
    right = pairs[2 * frames + 1];
    return x;
}

// Starts or continues the volume ramp at the start of a pass; true while one runs.
//
// Every ramp start gives each side a fresh stored delta: a side whose current volume already
// equals its target gets delta 0 for the whole ramp, never a delta left over from an earlier
// ramp, and when neither side differs there is nothing to ramp and the ramp ends at once.
// This is a deliberate mend. Two cases would otherwise carry a stale delta into the later
// passes of the new ramp: a ramp restarted while it runs (targets changed again within
// kRampFrames, possible only with ticks shorter than that), and a voice whose sample ended
// partway through its ramp and that then starts a hard-panned note (the silent side's target
// and current value both 0): that side would rise for the rest of the ramp and snap back to 0,
// sound on a side that must be silent. See docs/player-mends.md.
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
template <class Kernel>
uint32_t mix_ramp_pass(Voice& voice, const Sample& sample, bool backward, int64_t& x, float* out,
                       uint32_t segment, uint32_t room, typename Kernel::Memo& memo) {
    const uint64_t step = signed_step(voice.step, backward);
    const uint32_t ramp_left = static_cast<uint32_t>(voice.ramp_frames);
    const uint32_t pass = segment < ramp_left ? segment : ramp_left;
    float left = static_cast<float>(voice.left_current) / kGainDivisor;
    float right = static_cast<float>(voice.right_current) / kGainDivisor;
    x = mix_ramping<Kernel>(sample,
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
                            memo);
    voice.ramp_frames = static_cast<int16_t>(ramp_left - pass);
    if (voice.ramp_frames == 0) {
        voice.right_ramp_delta = 0.0f;
        voice.left_ramp_delta = 0.0f;
        voice.right_current = voice.right_target;
        voice.left_current = voice.left_target;
    } else {
        voice.right_current = Kernel::reached_volume(right * kGainDivisor);
        voice.left_current = Kernel::reached_volume(left * kGainDivisor);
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
bool faded_out_and_left(const Replay& replay, uint32_t index) {
    const Voice& voice = replay.voices[index];
    return replay.channels[index / 2].voice != &voice && voice.ramp_frames == 0 && voice.left_target == 0 &&
           voice.right_target == 0 && voice.left_current == 0 && voice.right_current == 0;
}

// Acts at a loop end or sample end reached at position x (moved to where the voice goes on);
// false when the voice stopped.
bool cross_boundary(Voice& voice, const Sample& sample, int64_t& x) {
    const uint32_t loop_start = sample.loop_start;
    const uint32_t loop_length = sample.loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    // A loop of length 0 cannot be played; it ends the voice like an unlooped sample.
    const uint8_t kind = loop_length == 0 ? uint8_t{LOOP_NONE} : sample.loop_kind;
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
        // No loop, and the kind stored as read (3): the voice ends here.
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
template <class Kernel>
[[gnu::always_inline]] inline void mix_voice_in(Voice& voice, float* out, uint32_t frames, uint32_t after) {
    const Sample& sample = *voice.sample;
    const uint32_t loop_end = sample.loop_start + sample.loop_length;
    // The position stays in a register through the passes and goes back into the voice at the
    // end: reading the voice's words right after writing them would stall every pass.
    int64_t x = position_of(voice);
    BoundaryDivisor divisor(voice.step);
    SteadyGains steady;
    typename Kernel::Memo memo(sample);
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
                x = mix_steady<Kernel>(sample,
                                       x,
                                       signed_step(voice.step, backward),
                                       backward,
                                       steady,
                                       out,
                                       segment,
                                       remaining + after,
                                       memo);
                pass = segment;
            } else {
                pass =
                    mix_ramp_pass<Kernel>(voice, sample, backward, x, out, segment, remaining + after, memo);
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

// Mixes one sounding voice: the passes with the frames of each mixed by one kernel.
using VoiceMixer = void (*)(Voice& voice, float* out, uint32_t frames, uint32_t after);

#if defined(__SSE2__)
using PlainKernel = Sse2Kernel;
#else
using PlainKernel = ScalarKernel;
#endif

void mix_voice_plain(Voice& voice, float* out, uint32_t frames, uint32_t after) {
    mix_voice_in<PlainKernel>(voice, out, frames, after);
}

#if QUILLET_WIDE_VECTORS
// All in code built for AVX2, the kernel inlined: a short loop's many passes then cost no calls.
QUILLET_WIDE_CODE __attribute__((flatten)) void mix_voice_wide(Voice& voice, float* out, uint32_t frames,
                                                               uint32_t after) {
    mix_voice_in<Avx2Kernel>(voice, out, frames, after);
}

// The voice mixers by instruction set, the widest the processor runs chosen at the first call.
VoiceMixer chosen_voice_mixer() {
    static const VoiceMixer kByInstructionSet[] = {mix_voice_plain, mix_voice_wide};
    static const VoiceMixer chosen = kByInstructionSet[has_wide_vectors() ? 1 : 0];
    return chosen;
}
#else
// One instruction set only: its voice mixer.
constexpr VoiceMixer chosen_voice_mixer() { return mix_voice_plain; }
#endif

}  // namespace

void trigger_voice(Replay& replay, Channel& channel, const Sample* sample) {
    Voice* voice = channel.voice;
    if (voice->sample != nullptr) {
        // The pair of channel i is voices 2i and 2i + 1: the partner differs in the lowest bit.
        const ptrdiff_t index = voice - replay.voices;
        Voice* other = &replay.voices[index ^ 1];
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

void mix_voices(Replay& replay, float* mix, uint32_t first_frame, uint32_t frames) {
    float* out = mix + 2 * static_cast<size_t>(first_frame);
    const uint32_t end = first_frame + frames;
    const uint32_t after = end < kBlockFrames ? kBlockFrames - end : 0;
    const uint32_t voice_count = 2 * replay.module->channel_count;
    const VoiceMixer mix_voice = chosen_voice_mixer();
    for (uint32_t i = 0; i < voice_count; ++i) {
        Voice& voice = replay.voices[i];
        if (voice.sample == nullptr) {
            continue;
        }
        if (faded_out_and_left(replay, i)) {
            end_voice(voice);
            continue;
        }
        mix_voice(voice, out, frames, after);
    }
}

}  // namespace quillet
