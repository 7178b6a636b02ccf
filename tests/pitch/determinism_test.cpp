// The floating-point parts of the pitch code (the power of two of the linear table, the Amiga
// periods, the sines) give the same integers in every build.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/pitch.h"
#include "player/waveforms.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

uint64_t mix_in(uint64_t hash, int64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash = (hash ^ ((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
    return hash;
}

TEST(PitchDeterminism, EveryLinearFrequencyAmigaPeriodAndSine) {
    test::SongRecords r;
    uint64_t hash = 14695981039346656037ull;
    r.module.flags = SONG_LINEAR_FREQUENCIES;
    for (int32_t period = -12000; period <= 12000; ++period) {
        hash = mix_in(hash, frequency_for_period(r.module, period, 0));
    }
    r.module.flags = 0;
    auto sample = test::constant_sample(4, 0);
    for (int32_t note = -1; note <= 270; ++note) {
        for (int finetune = -128; finetune <= 127; finetune += 17) {
            sample->finetune = static_cast<int8_t>(finetune);
            hash = mix_in(hash, period_for_note(r.module, note, sample->finetune));
        }
    }
    for (uint32_t p = 0; p < 256; ++p) {
        hash = mix_in(hash, wave_value(0, p));
        hash = mix_in(hash, auto_vibrato_value(0, p));
    }
    EXPECT_EQ(hash, 14230242167485712532ull);
}

}  // namespace
}  // namespace quillet
