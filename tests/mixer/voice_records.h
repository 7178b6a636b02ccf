// Hand-built player records for mixer and pitch tests: a song with a few channels and their
// voice pairs as the loader leaves them, and samples with the loader's loop fix-up.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "player/song.h"

namespace quillet::test {

struct FreeDeleter {
    void operator()(Sample* sample) const { std::free(sample); }
};
using SamplePtr = std::unique_ptr<Sample, FreeDeleter>;

// A sample of `length` frames filled by frame(i), with the three frames of room behind it and
// the copy behind the loop end that the loader stores for forward and ping-pong loops.
template <typename Frame>
SamplePtr make_sample(uint32_t length, uint8_t loop_kind, uint32_t loop_start, uint32_t loop_length,
                      Frame frame) {
    const size_t bytes = sizeof(Sample) + (length + kSampleRoomFrames) * sizeof(int16_t);
    SamplePtr sample(static_cast<Sample*>(std::calloc(1, bytes)));
    sample->length = length;
    sample->loop_kind = loop_kind;
    sample->loop_start = loop_kind == 0 ? 0 : loop_start;
    sample->loop_length = loop_kind == 0 ? length : loop_length;
    for (uint32_t i = 0; i < length; ++i) {
        sample->data[i] = static_cast<int16_t>(frame(i));
    }
    const uint32_t loop_end = sample->loop_start + sample->loop_length;
    if (loop_kind == LOOP_FORWARD) {
        sample->data[loop_end] = sample->data[sample->loop_start];
    } else if (loop_kind == LOOP_PING_PONG) {
        sample->data[loop_end] = sample->data[loop_end - 1];
    }
    return sample;
}

inline SamplePtr constant_sample(uint32_t length, int16_t value, uint8_t loop_kind = 0,
                                 uint32_t loop_start = 0, uint32_t loop_length = 0) {
    return make_sample(length, loop_kind, loop_start, loop_length, [value](uint32_t) { return value; });
}

// A module of `channels` channels and a replay of it with zeroed records, as after load: each
// channel on the first voice of its pair, that voice at step 1.0.
struct SongRecords {
    explicit SongRecords(uint32_t channel_count = 1)
        : voices(2 * channel_count), channels(channel_count), finetunes(kSampleNumbers) {
        module.channel_count = channel_count;
        module.flags = SONG_LINEAR_FREQUENCIES;
        replay.module = &module;
        replay.voices = voices.data();
        replay.channels = channels.data();
        replay.finetunes = finetunes.data();
        replay.global_volume = 64;
        for (uint32_t i = 0; i < channel_count; ++i) {
            channels[i].voice = &voices[2 * i];
            voices[2 * i].step = kStepOne;
        }
    }
    Module module{};
    Replay replay{};
    std::vector<Voice> voices;
    std::vector<Channel> channels;
    std::vector<int8_t> finetunes;
};

// Puts `voice` on `sample` at a steady volume (no ramp pending).
inline void play_steady(Voice& voice, const Sample* sample, int32_t left, int32_t right, uint64_t step,
                        uint32_t position = 0, uint32_t fraction = 0) {
    voice.sample = sample;
    voice.left_target = voice.left_current = left;
    voice.right_target = voice.right_current = right;
    voice.ramp_left_target = static_cast<uint16_t>(left);
    voice.ramp_right_target = static_cast<uint16_t>(right);
    voice.ramp_frames = 0;
    voice.step = step;
    voice.position = position;
    voice.fraction = fraction;
    voice.backward = 0;
}

inline uint64_t fixed_step(uint32_t whole, uint32_t fraction) { return (uint64_t{whole} << 32) | fraction; }

}  // namespace quillet::test
