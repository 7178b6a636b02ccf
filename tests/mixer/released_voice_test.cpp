// A voice its channel has left: it fades to silence and then ends, while a channel's own voice
// at volume 0 goes on stepping so that it sounds from the right place when its volume returns.
#include <gtest/gtest.h>

#include <vector>

#include "player/mixer.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::constant_sample;
using test::fixed_step;
using test::play_steady;
using test::SongRecords;

// Mixes `frames` frames in slices of `slice` into a fresh buffer; returns the left sides.
std::vector<float> mix_left(Replay& replay, uint32_t frames, uint32_t slice) {
    std::vector<float> mix(2 * kBlockFrames, 0.0f), left;
    for (uint32_t done = 0; done < frames; done += slice) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        mix_voices(replay, mix.data(), 0, slice);
        for (uint32_t k = 0; k < slice; ++k) left.push_back(mix[2 * k]);
    }
    return left;
}

TEST(ReleasedVoice, EndsOnceItsFadeHasEndedAndNotBefore) {
    // A short loop, so that the fading voice crosses its loop end many times.
    auto old_sample = constant_sample(24, 1000, 1, 0, 24);
    auto new_sample = constant_sample(4000, 3000, 1, 0, 4000);
    SongRecords r;
    play_steady(r.voices[0], old_sample.get(), 128, 128, fixed_step(1, 0x40000000));
    trigger_voice(r.replay, r.channels[0], new_sample.get());
    const std::vector<float> fading = mix_left(r.replay, 100, 100);
    EXPECT_EQ(r.voices[0].sample, old_sample.get()) << "still fading after 100 of 139 frames";
    EXPECT_GT(fading[99], 3000.0f * 128 * 99 / 139 / 255) << "the old voice still sounds";
    const std::vector<float> rest = mix_left(r.replay, 100, 100);
    EXPECT_EQ(r.voices[0].sample, old_sample.get()) << "the fade ended within this slice";
    EXPECT_EQ(r.voices[0].left_current, 0);
    mix_left(r.replay, 10, 10);
    EXPECT_EQ(r.voices[0].sample, nullptr) << "silent and left by its channel: ended";
    EXPECT_EQ(r.voices[1].sample, new_sample.get());
    for (uint32_t k = 39; k < 100; ++k) EXPECT_FLOAT_EQ(rest[k], 3000.0f * 128 / 255) << k;
}

TEST(ReleasedVoice, TheChannelsOwnSilentVoiceKeepsItsPlace) {
    // Frame i holds i: the value heard after the silence tells the position reached.
    auto ramp_sample = test::make_sample(64, 1, 0, 64, [](uint32_t i) { return static_cast<int16_t>(i); });
    for (const uint32_t slice : {7u, 56u, 1000u}) {
        SongRecords r;
        Voice& v = r.voices[0];
        play_steady(v, ramp_sample.get(), 0, 0, fixed_step(3, 0));
        mix_left(r.replay, 7000, slice);  // 7000 frames at step 3 from 0: 21000 % 64 = 8
        ASSERT_EQ(v.sample, ramp_sample.get()) << slice;
        EXPECT_EQ(v.position, 8u) << slice;
        play_steady(v, ramp_sample.get(), 255, 255, fixed_step(3, 0), v.position, v.fraction);
        EXPECT_FLOAT_EQ(mix_left(r.replay, 1, 1)[0], 8.0f) << slice;
    }
}

}  // namespace
}  // namespace quillet
