// Mixing arithmetic: interpolation, loops, reflections, sample ends, boundary counting, volume
// ramps and the voice-pair switch, checked against exact frame values and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/mixer.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::constant_sample;
using test::fixed_step;
using test::make_sample;
using test::play_steady;
using test::SongRecords;

constexpr uint32_t kHalf = 1u << 31;
constexpr uint32_t kQuarter = 1u << 30;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int32_t kUnity = 255;  // a volume of 255 is gain 1.0: outputs are the frames exactly

struct MixBuffer {
    explicit MixBuffer(float fill = 0.0f) : floats(2 * kBlockFrames, fill) {}
    float left(uint32_t frame) const { return floats[2 * frame]; }
    float right(uint32_t frame) const { return floats[2 * frame + 1]; }
    std::vector<float> floats;
};

TEST(MixSteady, StepOneReproducesFramesAddedToTheBuffer) {
    const std::vector<int16_t> frames = {0, 1200, -32768, 32767, -5, 77, 300, -1000, 4};
    auto sample =
        make_sample(static_cast<uint32_t>(frames.size()), 0, 0, 0, [&](uint32_t i) { return frames[i]; });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, kUnity, kStepOne);
    MixBuffer mix(0.5f);
    mix_voices(r.replay, mix.floats.data(), 3, static_cast<uint32_t>(frames.size()));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mix.left(i), 0.5f) << "frames before the destination stay as they were";
    }
    for (uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(mix.left(3 + i), frames[i] + 0.5f) << i;
        EXPECT_EQ(mix.right(3 + i), frames[i] + 0.5f) << i;
    }
    EXPECT_EQ(mix.left(3 + static_cast<uint32_t>(frames.size())), 0.5f);
    EXPECT_EQ(r.voices[0].sample, nullptr) << "nine frames from 0 reach the end of nine";
}

TEST(MixSteady, StepHalfGivesEachFrameThenTheMidpoint) {
    const std::vector<int16_t> frames = {0, 100, -300, 50, 1001};
    auto sample = make_sample(5, 0, 0, 0, [&](uint32_t i) { return frames[i]; });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, 0, fixed_step(0, kHalf));
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 9);
    const float expected[] = {0, 50, 100, -100, -300, -125, 50, 525.5f, 1001};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(mix.left(i), expected[i]) << i;
        EXPECT_EQ(mix.right(i), 0.0f) << i;
    }
    EXPECT_EQ(r.voices[0].position, 4u);
    EXPECT_EQ(r.voices[0].fraction, kHalf);
}

TEST(MixSteady, GainsAreVolumeOver255AndVoicesAdd) {
    auto a = constant_sample(64, 1000);
    auto b = constant_sample(64, -200);
    SongRecords r(2);
    play_steady(r.voices[0], a.get(), 128, 64, kStepOne);
    play_steady(r.voices[3], b.get(), 0, 255, kStepOne);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 5);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(mix.left(i), 1000.0f * 128 / 255);
        EXPECT_FLOAT_EQ(mix.right(i), 1000.0f * 64 / 255 - 200.0f);
    }
}

// Loops and ends: one call of `frames` frames from a start state, then the voice's state.
struct BoundaryCase {
    const char* name;
    uint8_t loop_kind;
    uint32_t loop_start, loop_length;
    uint8_t backward;
    uint32_t position, fraction;
    uint64_t step;
    uint32_t frames;
    bool sounding;
    uint32_t end_position, end_fraction;
    uint8_t end_backward;
};

class Boundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundary, EndsInTheExpectedState) {
    const BoundaryCase& c = GetParam();
    auto sample = make_sample(
        1000, c.loop_kind, c.loop_start, c.loop_length, [](uint32_t i) { return static_cast<int16_t>(i); });
    SongRecords r;
    Voice& v = r.voices[0];
    play_steady(v, sample.get(), 100, 100, c.step, c.position, c.fraction);
    v.backward = c.backward;
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, c.frames);
    EXPECT_EQ(v.sample != nullptr, c.sounding);
    EXPECT_EQ(v.position, c.end_position);
    EXPECT_EQ(v.fraction, c.end_fraction);
    EXPECT_EQ(v.backward, c.end_backward);
}

constexpr uint32_t kPoint3 = 1288490188;  // 0.3 in units of 2^-32
const BoundaryCase kBoundaryCases[] = {
    // Forward loop S = 100, L = 50: 150.3 goes on at 100.3, 152.0 at 102.0.
    {"forward_150_3", 1, 100, 50, 0, 149, kPoint3, kStepOne, 1, true, 100, kPoint3, 0},
    {"forward_152_0", 1, 100, 50, 0, 148, 0, fixed_step(4, 0), 1, true, 102, 0, 0},
    {"forward_exact_end", 1, 100, 50, 0, 149, 0, kStepOne, 1, true, 100, 0, 0},
    {"forward_wraps_by_modulo", 1, 100, 5, 0, 103, 0, fixed_step(9, 0), 1, true, 102, 0, 0},
    {"forward_many_laps", 1, 100, 50, 0, 100, 0, kStepOne, 275, true, 125, 0, 0},
    // Ping-pong, E = 150: 150 + 1/4 turns to 149 + (3/4 - 2^-32); exactly 150 turns to
    // 150 + (1 - 2^-32).
    {"pingpong_end_quarter", 2, 100, 50, 0, 149, kQuarter, kStepOne, 1, true, 149, 3 * kQuarter - 1, 1},
    {"pingpong_end_whole", 2, 100, 50, 0, 149, 0, kStepOne, 1, true, 150, kAllOnes, 1},
    // Ping-pong, S = 100, moving backward: 99 + 3/4 turns to 100 + (1/4 - 2^-32); exactly
    // 100 turns one frame further back, to 98 + (1 - 2^-32).
    {"pingpong_start_three_quarters",
     2,
     100,
     50,
     1,
     100,
     3 * kQuarter,
     kStepOne,
     1,
     true,
     100,
     kQuarter - 1,
     0},
    {"pingpong_start_whole", 2, 100, 50, 1, 101, 0, kStepOne, 1, true, 98, kAllOnes, 0},
    // A step longer than the loop reflects at both ends in one go: 100 + 7 = 107 with S 100,
    // E 103 turns at E to 99 + (1 - 2^-32), below S, and at S back to 100 + 0, forward.
    {"pingpong_double_reflection", 2, 100, 3, 0, 100, 0, fixed_step(7, 0), 1, true, 100, 0, 0},
    // 107.25 turns at E to 98.75 - 2^-32 and at S to 101.25.
    {"pingpong_double_reflection_fraction",
     2,
     100,
     3,
     0,
     100,
     kQuarter,
     fixed_step(7, 0),
     1,
     true,
     101,
     kQuarter,
     0},
    // Unlooped, and loop kind 3 (stops at its loop end).
    {"unlooped_end", 0, 0, 0, 0, 990, 0, kStepOne, 20, false, 0, 0, 0},
    {"unlooped_not_yet", 0, 0, 0, 0, 990, 0, kStepOne, 9, true, 999, 0, 0},
    {"kind3_stops_at_loop_end", 3, 100, 50, 0, 140, 0, kStepOne, 20, false, 0, 0, 0},
    // Beyond a forward loop end the bound is the sample end; from there the loop wraps by
    // modulo: 1000 goes on at 100 + 850 mod 50, then one more frame.
    {"kind1_beyond_loop_end", 1, 100, 50, 0, 990, 0, kStepOne, 11, true, 101, 0, 0},
    // A ping-pong sample started beyond its loop reflects from the sample end as if at E, and
    // goes on reflecting until it lies inside the loop: 1000 turns to -700 + (1 - 2^-32), that
    // at S to 899, and so on down by 101 per pair of turns to 192, which turns at E to
    // 108 + (1 - 2^-32), moving backward.
    {"pingpong_beyond_loop_end", 2, 100, 50, 0, 990, 0, kStepOne, 10, true, 108, kAllOnes, 1},
    // A position past the sample end is a negative distance: left alone.
    {"past_the_end", 0, 0, 0, 0, 1001, 5, kStepOne, 10, true, 1001, 5, 0},
    // An offset exactly at the end stops the voice at once.
    {"offset_at_end", 0, 0, 0, 0, 1000, 0, kStepOne, 10, false, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Loops, Boundary, testing::ValuesIn(kBoundaryCases),
                         [](const testing::TestParamInfo<BoundaryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MixEnds, UnloopedSampleSoundsTenFramesFrom990) {
    auto sample = make_sample(1000, 0, 0, 0, [](uint32_t i) { return static_cast<int16_t>(i); });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, kUnity, kStepOne, 990);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 64);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(mix.left(i), 990.0f + i) << i;
    }
    for (uint32_t i = 10; i < 64; ++i) {
        EXPECT_EQ(mix.left(i), 0.0f) << i;
    }
    EXPECT_EQ(r.voices[0].sample, nullptr);
}

TEST(MixLoops, ForwardLoopInterpolatesAcrossTheLoopEnd) {
    // S = 2, L = 3: frames 0 10 [20 30 40] with frame 5 holding a copy of frame 2.
    auto sample = make_sample(5, 1, 2, 3, [](uint32_t i) { return static_cast<int16_t>(10 * i); });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, 0, fixed_step(0, kHalf), 3);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 10);
    const float expected[] = {30, 35, 40, 30, 20, 25, 30, 35, 40, 30};
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(mix.left(i), expected[i]) << i;
    }
}

TEST(MixLoops, PingPongAtWholeFramesFollowsTheReflectionRule) {
    // A whole-sample ping-pong loop at step 1.0. Reaching the end exactly on frame 4, the
    // reflection continues one frame behind the mirror (4 + 1 - 2^-32), so that frame reads
    // the zero room behind the copy; the way back then runs through the copy of frame 3.
    auto sample = make_sample(4, 2, 0, 4, [](uint32_t i) { return static_cast<int16_t>(100 * i); });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, 0, kStepOne);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 18);
    const float expected[] = {
        0, 100, 200, 300, 0, 300, 300, 200, 100, 0, 100, 200, 300, 0, 300, 300, 200, 100};
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_EQ(mix.left(i), expected[i]) << i;
    }
}

TEST(MixLoops, PingPongInterpolatesBackward) {
    // S = 0, L = 4, step 0.75 from 2.0.
    auto sample = make_sample(4, 2, 0, 4, [](uint32_t i) { return static_cast<int16_t>(100 * i); });
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, 0, fixed_step(0, 3 * kQuarter), 2);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 6);
    // Positions 2, 2.75, 3.5; 4.25 is reflected to 3.75 - 2^-32, then 3.0 - 2^-32 and
    // 2.25 - 2^-32 follow. Frame 4 is the copy of frame 3 (300).
    const float expected[] = {200, 275, 300, 300, 300, 225};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(mix.left(i), expected[i], 1e-3) << i;
    }
    EXPECT_EQ(r.voices[0].backward, 1);
}

TEST(MixLoops, LoopNearFrameZeroNeverMovesBeforeTheData) {
    // Forward loop from frame 0 reached a hair short of its end (the boundary count works on
    // positions shifted by 8 bits): the jump back would land before frame 0 and is held at 0.
    // From 1 + (1 - 100 * 2^-32) at step 1.0 the loop end 4 is counted as 2 frames away.
    auto rising = [](uint32_t i) { return static_cast<int16_t>(100 + i); };
    auto forward = make_sample(4, 1, 0, 4, rising);
    SongRecords r;
    play_steady(r.voices[0], forward.get(), kUnity, 0, kStepOne, 1, kAllOnes - 99);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 3);
    EXPECT_EQ(r.voices[0].sample, forward.get());
    EXPECT_EQ(r.voices[0].position, 1u) << "frames 1, 2, the jump to 0, then frame 0 played";
    EXPECT_EQ(r.voices[0].fraction, 0u);
    EXPECT_EQ(mix.left(2), 100.0f);

    // A ping-pong loop from frame 0 reached backward exactly on frame 0: the reflection rule
    // would give -2 + (1 - 2^-32); the position is held at frame 0.
    auto pingpong = make_sample(8, 2, 0, 8, rising);
    SongRecords p;
    play_steady(p.voices[0], pingpong.get(), kUnity, 0, kStepOne, 2);
    p.voices[0].backward = 1;
    MixBuffer mix2;
    mix_voices(p.replay, mix2.floats.data(), 0, 4);
    const float expected[] = {102, 101, 100, 101};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mix2.left(i), expected[i]) << i;
    }
    EXPECT_EQ(p.voices[0].backward, 0);
    EXPECT_EQ(p.voices[0].position, 2u);
}

TEST(MixBoundary, VanishingStepCountsWith97391) {
    // Step 100 * 2^-32 shifts to 0: the frame before the end (distance 2^32, shifted 2^24) is
    // counted as ceil(2^24 / 97391) = 173 frames, after which the voice stops.
    auto sample = constant_sample(1000, 500);
    SongRecords r;
    play_steady(r.voices[0], sample.get(), kUnity, 0, 100, 999);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 200);
    EXPECT_NEAR(mix.left(172), 500.0f, 0.01);
    EXPECT_EQ(mix.left(173), 0.0f);
    EXPECT_EQ(r.voices[0].sample, nullptr);
}

TEST(MixBoundary, SegmentsSplitAcrossCallsGiveTheSameFrames) {
    auto sample = make_sample(
        300, 2, 50, 200, [](uint32_t i) { return static_cast<int16_t>((i * 7919) % 20000 - 10000); });
    const uint64_t step = fixed_step(1, 0x2E8BA2E9);  // about 1.18
    SongRecords whole;
    SongRecords parts;
    play_steady(whole.voices[0], sample.get(), 90, 40, step, 10);
    play_steady(parts.voices[0], sample.get(), 90, 40, step, 10);
    MixBuffer a;
    MixBuffer b;
    mix_voices(whole.replay, a.floats.data(), 0, 1024);
    for (uint32_t first = 0, n = 1; first < 1024; first += n, n = n % 97 + 13) {
        mix_voices(parts.replay, b.floats.data(), first, std::min(n, 1024 - first));
    }
    EXPECT_EQ(a.floats, b.floats);
    EXPECT_EQ(whole.voices[0].position, parts.voices[0].position);
    EXPECT_EQ(whole.voices[0].fraction, parts.voices[0].fraction);
    EXPECT_EQ(whole.voices[0].backward, parts.voices[0].backward);
}

TEST(MixRamp, RightFrom64To0Over139Frames) {
    auto sample = constant_sample(4000, 1000, 1, 0, 4000);
    SongRecords r;
    Voice& v = r.voices[0];
    play_steady(v, sample.get(), 0, 64, kStepOne);
    v.right_target = 0;
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 200);
    // Frame k uses the right gain (64 - 64 k / 139) / 255.
    const struct {
        uint32_t k;
        float right;
    } expected[] = {
        {0, 250.98039f},
        {1, 249.17478f},
        {2, 247.36916f},
        {69, 126.39300f},
        {100, 70.41896f},
        {137, 3.61123f},
        {138, 1.80561f},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(mix.right(e.k), e.right, 2e-3) << e.k;
    }
    for (uint32_t k = 0; k < 139; ++k) {
        EXPECT_NEAR(mix.right(k), 1000.0 * (64.0 - 64.0 * k / 139) / 255, 2e-3) << k;
        EXPECT_EQ(mix.left(k), 0.0f) << k;
    }
    for (uint32_t k = 139; k < 200; ++k) {
        EXPECT_EQ(mix.right(k), 0.0f) << k;
    }
    EXPECT_EQ(v.right_current, 0);
    EXPECT_EQ(v.ramp_frames, 0);
    EXPECT_EQ(v.right_ramp_delta, 0.0f);
}

TEST(MixRamp, RampCarriesOverCallsAndRoundsTheReachedVolume) {
    auto sample = constant_sample(4000, 1000, 1, 0, 4000);
    SongRecords r;
    Voice& v = r.voices[0];
    play_steady(v, sample.get(), 0, 0, kStepOne);
    v.left_target = 128;
    v.right_target = 100;
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 50);
    EXPECT_EQ(v.ramp_frames, kRampFrames - 50);
    EXPECT_EQ(v.left_current, 46) << "128 * 50 / 139 = 46.04";
    EXPECT_EQ(v.right_current, 36) << "100 * 50 / 139 = 35.97";
    EXPECT_EQ(v.ramp_left_target, 128);
    mix_voices(r.replay, mix.floats.data(), 50, 200);
    // The second call starts from the rounded volumes 46 and 36 and keeps the deltas.
    for (uint32_t k = 0; k < 139; ++k) {
        const double left = k < 50 ? 128.0 * k / 139 : 46 + 128.0 * (k - 50) / 139;
        const double right = k < 50 ? 100.0 * k / 139 : 36 + 100.0 * (k - 50) / 139;
        EXPECT_NEAR(mix.left(k), 1000.0 * left / 255, 0.01) << k;
        EXPECT_NEAR(mix.right(k), 1000.0 * right / 255, 0.01) << k;
    }
    EXPECT_EQ(v.ramp_frames, 0);
    EXPECT_EQ(v.left_current, 128);
    EXPECT_EQ(v.right_current, 100);
    for (uint32_t k = 139; k < 250; ++k) {
        EXPECT_FLOAT_EQ(mix.left(k), 1000.0f * 128 / 255) << k;
        EXPECT_FLOAT_EQ(mix.right(k), 1000.0f * 100 / 255) << k;
    }
}

TEST(MixRamp, RestartGivesAnUnchangedSideNoLeftoverDelta) {
    // A ramp up on both sides is cut short by a new right target while the left target is set
    // to where the left side stands: for the rest of the new ramp the left gain stays put,
    // also in later passes, and only the right side moves.
    auto sample = constant_sample(4000, 1000, 1, 0, 4000);
    SongRecords r;
    Voice& v = r.voices[0];
    play_steady(v, sample.get(), 0, 0, kStepOne);
    v.left_target = 128;
    v.right_target = 128;
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 50);
    ASSERT_EQ(v.left_current, 46);
    v.left_target = 46;
    v.right_target = 0;
    mix_voices(r.replay, mix.floats.data(), 50, 20);
    mix_voices(r.replay, mix.floats.data(), 70, 200);
    for (uint32_t k = 50; k < 270; ++k) {
        EXPECT_FLOAT_EQ(mix.left(k), 1000.0f * 46 / 255) << k;
    }
    EXPECT_NEAR(mix.right(50), 1000.0 * 46 / 255, 0.05);
    EXPECT_EQ(mix.right(50 + 139), 0.0f);
    EXPECT_EQ(v.left_current, 46);
    EXPECT_EQ(v.right_current, 0);
}

TEST(MixRamp, FadedVoiceKeepsMovingAndEndsWithItsSample) {
    auto sample = constant_sample(500, 1000);
    SongRecords r;
    play_steady(r.voices[0], sample.get(), 0, 0, fixed_step(0, kHalf), 100, 7);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 301);
    EXPECT_EQ(r.voices[0].position, 250u);
    EXPECT_EQ(r.voices[0].fraction, kHalf + 7);
    for (float f : mix.floats) {
        EXPECT_EQ(f, 0.0f);
    }
    mix_voices(r.replay, mix.floats.data(), 0, 600);
    EXPECT_EQ(r.voices[0].sample, nullptr);
}

TEST(TriggerVoice, IdleVoiceStartsInPlaceAtItsOffset) {
    auto sample = constant_sample(100, 1);
    SongRecords r;
    Voice& v = r.voices[0];
    v.start_offset = 40;
    v.fraction = 9;
    v.right_current = 5;
    v.left_current = 6;
    v.ramp_frames = 3;
    v.backward = 1;
    trigger_voice(r.replay, r.channels[0], sample.get());
    EXPECT_EQ(r.channels[0].voice, &v);
    EXPECT_EQ(v.sample, sample.get());
    EXPECT_EQ(v.position, 40u);
    EXPECT_EQ(v.start_offset, 0u);
    EXPECT_EQ(v.fraction, 0u);
    EXPECT_EQ(v.right_current, 0);
    EXPECT_EQ(v.left_current, 0);
    EXPECT_EQ(v.ramp_frames, 0);
    EXPECT_EQ(v.backward, 0);
}

TEST(TriggerVoice, SoundingVoiceHandsOverToItsPartner) {
    auto old_sample = constant_sample(100, 1, 1, 0, 100);
    auto new_sample = constant_sample(100, 2);
    SongRecords r(2);
    Channel& channel = r.channels[1];
    Voice& a = r.voices[2];
    play_steady(a, old_sample.get(), 70, 58, fixed_step(0, 748308572), 33, 1234);
    a.mix_volume = 128;
    a.panning = 115;
    a.start_offset = 12;
    a.right_ramp_delta = 0.25f;
    a.left_ramp_delta = -0.5f;
    trigger_voice(r.replay, channel, new_sample.get());
    Voice& b = r.voices[3];
    EXPECT_EQ(channel.voice, &b);
    // Copied: mix_volume through left_ramp_delta.
    EXPECT_EQ(b.mix_volume, 128);
    EXPECT_EQ(b.panning, 115u);
    EXPECT_EQ(b.right_target, 58);
    EXPECT_EQ(b.left_target, 70);
    EXPECT_EQ(b.step, fixed_step(0, 748308572));
    EXPECT_EQ(b.ramp_right_target, 58);
    EXPECT_EQ(b.ramp_left_target, 70);
    EXPECT_EQ(b.right_ramp_delta, 0.25f);
    EXPECT_EQ(b.left_ramp_delta, -0.5f);
    // Then started: the copied start offset is the new position.
    EXPECT_EQ(b.position, 12u);
    EXPECT_EQ(b.start_offset, 0u);
    EXPECT_EQ(b.sample, new_sample.get());
    EXPECT_EQ(b.right_current, 0);
    // The old voice keeps playing toward silence.
    EXPECT_EQ(a.sample, old_sample.get());
    EXPECT_EQ(a.position, 33u);
    EXPECT_EQ(a.fraction, 1234u);
    EXPECT_EQ(a.mix_volume, 0);
    EXPECT_EQ(a.right_target, 0);
    EXPECT_EQ(a.left_target, 0);
    EXPECT_EQ(a.right_current, 58);
    EXPECT_EQ(r.voices[0].sample, nullptr) << "other channels' voices are untouched";
    // A second note switches back.
    trigger_voice(r.replay, channel, old_sample.get());
    EXPECT_EQ(channel.voice, &a);
}

TEST(TriggerVoice, NewNoteCrossfadesTheOldVoice) {
    auto old_sample = constant_sample(4000, 1000, 1, 0, 4000);
    auto new_sample = constant_sample(4000, 3000, 1, 0, 4000);
    SongRecords r;
    play_steady(r.voices[0], old_sample.get(), 128, 128, kStepOne);
    trigger_voice(r.replay, r.channels[0], new_sample.get());
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 300);
    const struct {
        uint32_t k;
        float value;
    } expected[] = {
        {0, 501.96078f},
        {1, 509.18324f},
        {50, 863.08365f},
        {138, 1498.65990f},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(mix.left(e.k), e.value, 0.01) << e.k;
        EXPECT_NEAR(mix.right(e.k), e.value, 0.01) << e.k;
    }
    for (uint32_t k = 0; k < 139; ++k) {
        const double old_part = 1000.0 * (128 - 128.0 * k / 139) / 255;
        const double new_part = 3000.0 * (128.0 * k / 139) / 255;
        EXPECT_NEAR(mix.left(k), old_part + new_part, 0.01) << k;
    }
    for (uint32_t k = 139; k < 300; ++k) {
        EXPECT_FLOAT_EQ(mix.left(k), 3000.0f * 128 / 255) << k;
    }
    EXPECT_EQ(r.voices[0].sample, old_sample.get()) << "faded, still mixed at gain 0";
    EXPECT_EQ(r.voices[0].left_current, 0);
    EXPECT_EQ(r.voices[1].left_current, 128);
}

TEST(TriggerVoice, EmptySampleSilencesTheChannelWithTheFade) {
    auto old_sample = constant_sample(4000, 1000, 1, 0, 4000);
    SongRecords r;
    play_steady(r.voices[0], old_sample.get(), 128, 0, kStepOne);
    trigger_voice(r.replay, r.channels[0], &empty_sample);
    MixBuffer mix;
    mix_voices(r.replay, mix.floats.data(), 0, 200);
    EXPECT_EQ(r.voices[1].sample, nullptr) << "length 0 stops at once";
    for (uint32_t k = 0; k < 139; ++k) {
        EXPECT_NEAR(mix.left(k), 1000.0 * (128 - 128.0 * k / 139) / 255, 0.01) << k;
    }
    EXPECT_EQ(mix.left(139), 0.0f);
}

}  // namespace
}  // namespace quillet
