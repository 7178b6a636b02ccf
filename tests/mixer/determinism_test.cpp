// A busy mix (fractional steps, every loop kind, ramps, a voice switch) gives bit-identical
// floats in every build: the Windows build must not round differently from the native one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "player/mixer.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::make_sample;
using test::play_steady;
using test::SongRecords;

// Takes each float's bits lowest byte first by shifting, so the hash doesn't depend on the host's
// byte order, and even 0.0 against -0.0 changes it.
uint64_t fnv1a(const std::vector<float>& floats) {
    uint64_t hash = 14695981039346656037ull;
    for (float f : floats) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            hash = (hash ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
        }
    }
    return hash;
}

TEST(MixDeterminism, BusyMixHasAFixedBitPattern) {
    auto noise = [](uint32_t seed) {
        return [seed](uint32_t i) { return static_cast<int16_t>(((i + seed) * 2654435761u) >> 16); };
    };
    auto forward = make_sample(3000, 1, 1000, 1777, noise(1));
    auto pingpong = make_sample(2500, 2, 300, 911, noise(2));
    auto once = make_sample(5000, 0, 0, 0, noise(3));
    auto kind3 = make_sample(4000, 3, 100, 2000, noise(4));
    SongRecords r(4);
    play_steady(r.voices[0], forward.get(), 37, 90, 0x0000000175A3C1D7ull, 5, 99);
    play_steady(r.voices[2], pingpong.get(), 128, 3, 0x00000002F0E1D2C3ull, 400, 1u << 31);
    // Unlooped from frame 0 at about 0.70 frames per output frame: its 5000 frames run out after
    // some 7126, in the block with b = 6.
    play_steady(r.voices[4], once.get(), 64, 64, 0x00000000B3A2C1D0ull);
    // Loop end 2100 is 200 frames away at a step of about 3.07, so this voice stops within the
    // first call.
    play_steady(r.voices[6], kind3.get(), 0, 128, 0x0000000312345678ull, 1900);
    std::vector<float> all;
    std::vector<float> block(2 * kBlockFrames);
    for (int b = 0; b < 12; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        uint32_t first = 0;
        // The 139 frames are exactly one ramp; the single frame after them cuts the next ramp
        // short, so new targets restart it midway.
        for (uint32_t n : {470u, 139u, 1u, 414u}) {
            mix_voices(r.replay, block.data(), first, n);
            first += n;
            // Tick boundary: new targets, now and then a new note.
            Voice& v0 = *r.channels[0].voice;
            // The modulo keeps targets in 0..128: the first update gives (37 * 7 + 0 + 470) % 129
            // = 84.
            v0.left_target = (v0.left_target * 7 + 11 * b + static_cast<int32_t>(n)) % 129;
            v0.right_target = (v0.right_target * 3 + 5) % 129;
            Voice& v1 = *r.channels[1].voice;
            v1.right_target = (v1.right_target + 17) % 129;
            if (b % 5 == 2 && n == 139u) {
                // At b = 2 and 7; the new voice copies the targets just set, while v1 still names
                // the old, fading one.
                trigger_voice(r.replay, r.channels[1], pingpong.get());
                r.channels[1].voice->step += 0x01234567;
            }
        }
        all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(fnv1a(all), 3046240672411336676ull);
}

}  // namespace
}  // namespace quillet
