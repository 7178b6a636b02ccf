// Every frame the mixer adds is the per-frame formula with the gains of a frame-by-frame ramp,
// bit for bit, whichever way the frames are grouped: voices at random positions (some close to
// the sample's end), fractions and steps (below and above two frames), in both directions,
// with and without a ramp, mixed into random floats, for calls of 1..1024 frames that reach no
// boundary. The formula here is the one written out frame after frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "player/mixer.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::make_sample;
using test::SongRecords;

constexpr uint32_t kLength = 20000;
constexpr float kGain = 255.0f;
constexpr float kRamp = static_cast<float>(kRampFrames) * kGain;

float frame_value(const int16_t* data, uint64_t x) {
    const int32_t a = data[x >> 32];
    const int32_t b = data[(x >> 32) + 1];
    const float t = static_cast<float>(static_cast<uint32_t>(x)) * (1.0f / 4294967296.0f);
    return static_cast<float>(a) + t * static_cast<float>(b - a);
}

TEST(MixFormula, EveryFrameIsTheFormulaWithTheSerialRampGains) {
    std::mt19937 rng(4242);
    auto sample = make_sample(kLength, 2, 0, kLength, [&](uint32_t) { return rng(); });
    for (int round = 0; round < 3000; ++round) {
        SongRecords records(1);
        Voice& v = records.voices[0];
        v.sample = sample.get();
        const bool backward = rng() % 2 == 1;
        const uint32_t frames = rng() % 4 == 0 ? 1 + rng() % 16 : 1 + rng() % 1024;
        const uint64_t max_step = rng() % 2 == 0 ? uint64_t{2} << 32 : uint64_t{4} << 32;
        v.step = rng() % 8 == 0 ? max_step : (uint64_t{rng()} << 32 | rng()) % max_step;
        const uint64_t travel = v.step * (frames + 1) + (uint64_t{1} << 32);
        const uint64_t room = (uint64_t{kLength} << 32) - travel - (uint64_t{1} << 32);
        uint64_t x = ((uint64_t{rng()} << 32 | rng()) % room);
        const bool near_end = rng() % 4 == 0;  // as close to the data's end as the call allows
        if (backward) {
            x = near_end ? room + travel - rng() % (uint64_t{8} << 32) : x + travel;
        } else if (near_end) {
            x = room;
        }
        v.position = static_cast<uint32_t>(x >> 32);
        v.fraction = static_cast<uint32_t>(x);
        v.backward = backward ? 1 : 0;
        v.left_current = static_cast<int32_t>(rng() % 256);
        v.right_current = static_cast<int32_t>(rng() % 256);
        v.left_target = rng() % 3 == 0 ? v.left_current : static_cast<int32_t>(rng() % 256);
        v.right_target = rng() % 3 == 0 ? v.right_current : static_cast<int32_t>(rng() % 256);

        std::vector<float> mix(2 * kBlockFrames);
        for (float& f : mix) f = static_cast<float>(static_cast<int32_t>(rng())) / 65536.0f;
        std::vector<float> want = mix;
        const bool ramp = v.left_target != v.left_current || v.right_target != v.right_current;
        float l = static_cast<float>(v.left_current) / kGain;
        float r = static_cast<float>(v.right_current) / kGain;
        const float ld = static_cast<float>(v.left_target - v.left_current) / kRamp;
        const float rd = static_cast<float>(v.right_target - v.right_current) / kRamp;
        uint64_t at = x;
        for (uint32_t k = 0; k < frames; ++k) {
            const bool ramping = ramp && k < static_cast<uint32_t>(kRampFrames);
            const float gl = ramping ? l : static_cast<float>(v.left_target) / kGain;
            const float gr = ramping ? r : static_cast<float>(v.right_target) / kGain;
            const float s = frame_value(sample->data, at);
            want[2 * k] += s * gl;
            want[2 * k + 1] += s * gr;
            l += ld;
            r += rd;
            at = backward ? at - v.step : at + v.step;
        }
        mix_voices(records.replay, mix.data(), 0, frames);
        ASSERT_EQ(std::memcmp(mix.data(), want.data(), mix.size() * sizeof(float)), 0)
            << "round " << round << ": " << frames << " frames, step " << v.step
            << (backward ? " backward" : " forward") << (ramp ? " ramping" : "");
        EXPECT_EQ((uint64_t{v.position} << 32) | v.fraction, at) << "round " << round;
    }
}

}  // namespace
}  // namespace quillet
