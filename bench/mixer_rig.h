// The mixer's benchmark cases, shared by the Google Benchmark program and the plain timing
// program that also runs on Windows: 32 channels of noise at about 0.17 frame per output frame,
// forward and ping-pong loops, data as a 16-bit and as a widened 8-bit sample would hold it,
// at steady volumes or inside a volume ramp all the time, and faded voices.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "player/mixer.h"
#include "player/pitch.h"
#include "player/units.h"

namespace quillet::bench {

inline constexpr uint32_t kChannels = 32;
inline constexpr uint32_t kSampleFrames = 1 << 16;
inline constexpr uint32_t kBaseFrequency = 8363;  // C-4 of an untuned sample
inline constexpr uint32_t kWidenedByteShift = 8;  // 8-bit data is held as value * 256

struct MixCase {
    const char* name;
    uint8_t loop_kind;  // 1 forward, 2 ping-pong
    uint32_t loop_start;
    uint32_t loop_length;  // 0: the whole sample
    int32_t volume;        // 0: faded voices
    bool eight_bit;
    bool ramping;  // new targets before every 139-frame slice
};

inline constexpr MixCase kMixCases[] = {
    {"steady_16bit", 1, 0, 0, 100, false, false},
    {"steady_8bit", 1, 0, 0, 100, true, false},
    {"ramping_16bit", 1, 0, 0, 100, false, true},
    {"ramping_8bit", 1, 0, 0, 100, true, true},
    {"pingpong16_16bit", 2, 1000, 16, 100, false, false},
    {"pingpong256_16bit", 2, 1000, 256, 100, false, false},
    {"pingpong16384_8bit", 2, 1000, 16384, 100, true, false},
    {"pingpong256_ramping_16bit", 2, 1000, 256, 100, false, true},
    {"pingpong256_ramping_8bit", 2, 1000, 256, 100, true, true},
    {"faded", 1, 0, 0, 0, false, false},
};

struct FreeDeleter {
    void operator()(Sample* sample) const { std::free(sample); }
};
using SamplePtr = std::unique_ptr<Sample, FreeDeleter>;

inline SamplePtr noise_sample(const MixCase& c) {
    const uint32_t loop_length = c.loop_length == 0 ? kSampleFrames : c.loop_length;
    const size_t bytes = sizeof(Sample) + (kSampleFrames + kSampleRoomFrames) * sizeof(int16_t);
    SamplePtr sample(static_cast<Sample*>(std::calloc(1, bytes)));
    sample->length = kSampleFrames;
    sample->loop_kind = c.loop_kind;
    sample->loop_start = c.loop_start;
    sample->loop_length = loop_length;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < kSampleFrames; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint16_t value = static_cast<uint16_t>(x >> 16);
        sample->data[i] = static_cast<int16_t>(
            c.eight_bit ? static_cast<uint16_t>((value >> kWidenedByteShift) << kWidenedByteShift) : value);
    }
    const uint32_t end = c.loop_start + loop_length;
    sample->data[end] = c.loop_kind == 2 ? sample->data[end - 1] : sample->data[c.loop_start];
    return sample;
}

struct Rig {
    explicit Rig(const MixCase& c)
        : mix_case(c),
          sample(noise_sample(c)),
          voices(2 * kChannels),
          channels(kChannels),
          mix(2 * kBlockFrames) {
        module.channel_count = kChannels;
        replay.module = &module;
        replay.voices = voices.data();
        replay.channels = channels.data();
        for (uint32_t i = 0; i < kChannels; ++i) {
            Voice& v = voices[2 * i];
            channels[i].voice = &v;
            v.sample = sample.get();
            v.step = step_for_frequency(kBaseFrequency + i);
            v.position = c.loop_start + i * 7;
            v.left_target = v.left_current = c.volume;
            v.right_target = v.right_current = c.volume / 2;
        }
    }

    // Mixes one slice (a block, or one ramp's length while ramping); returns its voice-frames.
    uint64_t mix_slice() {
        uint32_t frames = kBlockFrames;
        if (mix_case.ramping) {
            flip ^= 1;
            for (Voice& v : voices) {
                v.left_target = flip ? 20 : 120;
                v.right_target = flip ? 110 : 30;
            }
            frames = kRampFrames;
        }
        mix_voices(replay, mix.data(), 0, frames);
        return uint64_t{kChannels} * frames;
    }

    MixCase mix_case;
    SamplePtr sample;
    std::vector<Voice> voices;
    std::vector<Channel> channels;
    std::vector<float> mix;
    Module module{};
    Replay replay{};
    int32_t flip = 0;
};

}  // namespace quillet::bench
