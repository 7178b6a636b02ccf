// Voices in arbitrary states (any position within the sample, any fraction, steps from zero to
// the fastest, every loop kind, short loops, ramps under way) never read outside their data and
// its room (the sanitized build checks each access). After every call a sounding voice whose
// step survives the boundary shift lies within its sample. (A step below 2^-24 frame is counted
// as 97391 units and so reaches its "boundary" far short of it; a ping-pong reflection of such a
// position may land beyond the sample, where the voice is left alone.)
#include <gtest/gtest.h>

#include <random>

#include "player/mixer.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::make_sample;
using test::SamplePtr;
using test::SongRecords;

constexpr uint32_t kVoices = 8;

uint64_t random_step(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0: return rng() % 512;                 // vanishing under the boundary shift
        case 1: return uint64_t{rng() % 17} << 32;  // whole frames
        case 2: return (uint64_t{rng() % 17} << 32) | (rng() & 0xFFFF0000u);
        default: return (uint64_t{rng() % 17} << 32) | rng();
    }
}

TEST(MixRandom, VoicesStayInsideTheirSamples) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t length = rng() % 4 == 0 ? 1 + rng() % 8 : 1 + rng() % 3000;
        uint8_t kind = static_cast<uint8_t>(rng() % 4);
        const uint32_t loop_start = rng() % length;
        const uint32_t loop_length = 1 + rng() % (length - loop_start);
        SamplePtr sample = make_sample(
            length, kind, loop_start, loop_length, [&](uint32_t) { return static_cast<int16_t>(rng()); });
        SongRecords r(kVoices / 2);
        for (Voice& v : r.voices) {
            v.sample = sample.get();
            v.position = rng() % (length + 1);
            v.fraction = rng() % 3 == 0 ? 0 : rng();
            v.step = random_step(rng);
            v.backward = kind == 2 ? static_cast<uint8_t>(rng() % 2) : 0;
            v.right_target = static_cast<int32_t>(rng() % 129);
            v.left_target = static_cast<int32_t>(rng() % 129);
            v.right_current = static_cast<int32_t>(rng() % 129);
            v.left_current = static_cast<int32_t>(rng() % 129);
            v.ramp_frames = static_cast<int16_t>(rng() % (kRampFrames + 1));
        }
        bool vanished[kVoices] = {};
        std::vector<float> mix(2 * kBlockFrames);
        for (int call = 0; call < 12; ++call) {
            const uint32_t first = rng() % kBlockFrames;
            const uint32_t frames = 1 + rng() % (kBlockFrames - first);
            for (uint32_t i = 0; i < kVoices; ++i) {
                vanished[i] = vanished[i] || (r.voices[i].step >> 8) == 0;
            }
            mix_voices(r.replay, mix.data(), first, frames);
            for (uint32_t i = 0; i < kVoices; ++i) {
                const Voice& v = r.voices[i];
                if (v.sample != nullptr && !vanished[i]) {
                    ASSERT_LE(v.position, length) << "round " << round << " kind " << int{kind} << " loop "
                                                  << loop_start << "+" << loop_length << " of " << length;
                }
            }
            if (rng() % 3 == 0) {
                Voice& v = r.voices[rng() % kVoices];
                v.right_target = static_cast<int32_t>(rng() % 129);
                v.step = random_step(rng);
            }
        }
    }
}

}  // namespace
}  // namespace quillet
