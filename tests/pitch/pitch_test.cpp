// Periods, frequencies and steps of both tables, the waveforms, vibrato, tremolo and tone
// portamento, checked against exact values.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/pitch.h"
#include "player/waveforms.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::constant_sample;
using test::fixed_step;
using test::SongRecords;

struct NoteCase {
    bool linear;
    int32_t note;
    int8_t finetune;
    int32_t period;
};

// The linear rows fit 7680 - 64 * note - finetune / 2 with no limit at either end, so note 270
// gives -9600. On the Amiga rows a finetune moves the period toward the neighbouring note, note +
// 1 when positive and note - 1 when negative, by |finetune| / 128 of the distance.
const NoteCase kNoteCases[] = {
    {true, 48, 0, 4608},     // C-4
    {true, 48, -128, 4672},  // one semitone lower
    {true, 48, 127, 4545},   // 127 / 2 rounds toward zero: 63
    {true, 48, -1, 4608},    // -1 / 2 is 0
    {true, 48, -3, 4609},    {true, 49, 0, 4544},
    {true, 0, 0, 7680},      {true, -1, 0, 7744},  // a semitone below note 0
    {true, -1, 7, 7741},     {true, 270, 0, -9600},
    {false, 48, 0, 1712},    {false, 48, 127, 1617},  // 1712 + 127 * (1616 - 1712) / 128, toward zero
    {false, 48, -128, 1814},                          // P(47)
    {false, 48, 64, 1664},                            // 1712 + 64 * -96 / 128
    {false, 48, -64, 1763},                           // 1712 + 64 * 102 / 128 = 1763.0
    {false, 0, 0, 27392},    {false, 2, 0, 24404},    // the single-precision 1/12 rounds this one up
    {false, 12, 0, 13696},   {false, 72, 0, 428},
    {false, 95, 0, 113},     {false, -1, 0, 0},  // taken as note 255: 13.375 * 2^-10.25 rounds to 0
};

TEST(PeriodForNote, BothTablesAndFinetunes) {
    SongRecords r;
    auto sample = constant_sample(4, 0);
    for (const NoteCase& c : kNoteCases) {
        // Both branches write the flags because all rows share one module; a flag left by a linear
        // row would put the next Amiga row on the wrong table.
        r.module.flags = c.linear ? SONG_LINEAR_FREQUENCIES : 0;
        sample->finetune = c.finetune;
        EXPECT_EQ(period_for_note(r.module, c.note, sample->finetune), c.period)
            << (c.linear ? "linear" : "amiga") << " note " << c.note << " ft " << int{c.finetune};
    }
}

TEST(PeriodForNote, AmigaTableHalvesEveryOctave) {
    SongRecords r;
    r.module.flags = 0;
    auto sample = constant_sample(4, 0);
    for (int32_t n = 0; n + 12 <= 96; ++n) {
        const int32_t p = period_for_note(r.module, n, sample->finetune);
        const int32_t q = period_for_note(r.module, n + 12, sample->finetune);
        // Both periods are rounded on their own, and doubling q doubles its rounding error, so the
        // two sides may differ by 1 but not by more.
        EXPECT_LE(std::abs(p - 2 * q), 1) << n;
    }
}

struct FrequencyCase {
    bool linear;
    int32_t period;
    int32_t offset;
    uint32_t frequency;
};

// The Amiga rows fit 14317056 / (period + offset), cut to a whole number: 14317056 / 56 gives
// 255661. The linear rows double with every 768 units less, and there the offset is subtracted, so
// 4608 with offset 64 plays like 4544. A result outside 100 to 768000 becomes 100 on either table.
const FrequencyCase kFrequencyCases[] = {
    {true, 4608, 0, 8363},   {true, 4672, 0, 7894},
    {true, 4544, 0, 8860},   {true, 4608, 64, 8860},  // a positive offset raises the linear pitch
    {true, 4608, -64, 7894}, {true, 4608 - 768, 0, 16726},
    {true, 56, 0, 508853},   {true, 4608 + 768 * 7, 0, 100},  // 65.3 Hz is below 100: plays at 100
    {true, -1000, 0, 100},                            // far above 768000: also 100, not the upper bound
    {true, 64, -64, 0},                               // period + offset 0: no new frequency
    {false, 1712, 0, 8362},  {false, 1712, 4, 8343},  // a positive offset lowers the Amiga pitch
    {false, 56, 0, 255661},  {false, 19, 0, 753529},
    {false, 18, 0, 100},      // 795392 Hz: above 768000
    {false, 17, 0, 100},      // 842179 Hz
    {false, -1712, 0, 100},   // negative: below 100
    {false, 200000, 0, 100},  // 71 Hz
    {false, 141753, 0, 101},  // 101.0001 Hz truncates to 101
    {false, 143171, 0, 100},  // 99.9997 Hz truncates to 99: 100
    {false, 10, -10, 0},
};

TEST(FrequencyForPeriod, TablesAndTheHundredHertzRule) {
    SongRecords r;
    for (const FrequencyCase& c : kFrequencyCases) {
        r.module.flags = c.linear ? SONG_LINEAR_FREQUENCIES : 0;
        EXPECT_EQ(frequency_for_period(r.module, c.period, c.offset), c.frequency)
            << (c.linear ? "linear " : "amiga ") << c.period << " + " << c.offset;
    }
}

// The step is hz * 2^32 / 48000 cut to a whole number, with whole source frames in the upper 32
// bits. 96001 Hz is 2 + 1 / 48000, and 2^32 / 48000 = 89478.48 leaves the fraction 89478.
TEST(StepForFrequency, WholeAndFractionWords) {
    const struct {
        uint32_t hz;
        uint32_t whole;
        uint32_t fraction;
    } cases[] = {
        {8363, 0, 748308572},
        {48000, 1, 0},
        {24000, 0, 1u << 31},
        {100, 0, 8947848},
        {768000, 16, 0},
        {96001, 2, 89478},
        {47999, 0, 4294877817u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_for_frequency(c.hz), fixed_step(c.whole, c.fraction)) << c.hz;
    }
}

TEST(Waveforms, VibratoAndTremoloShapes) {
    // A quarter wave, 127 * sin(2 pi p / 64) rounded: p = 8 gives 89.8, so 90. The loop mirrors it
    // about position 16 and negates it from 32 on.
    const int32_t sine[] = {0, 12, 25, 37, 49, 60, 71, 81, 90, 98, 106, 112, 117, 122, 125, 126, 127};
    for (uint32_t p = 0; p <= 16; ++p) {
        EXPECT_EQ(wave_value(0, p), sine[p]) << p;
        EXPECT_EQ(wave_value(0, 32 - p), sine[p]) << p;
        EXPECT_EQ(wave_value(0, 32 + p), -sine[p]) << p;
    }
    // Ramp: -4p over the first half, then a wrap to +128 falling by 4 to +4.
    const struct {
        uint32_t p;
        int32_t value;
    } ramp[] = {
        {0, 0},
        {1, -4},
        {20, -80},
        {31, -124},
        {32, 128},
        {33, 124},
        {48, 64},
        {63, 4},
        {64, 0},
    };
    for (const auto& c : ramp) {
        EXPECT_EQ(wave_value(1, c.p), c.value) << c.p;
    }
    for (uint32_t kind : {2u, 3u}) {
        EXPECT_EQ(wave_value(kind, 0), 127);
        EXPECT_EQ(wave_value(kind, 31), 127);
        EXPECT_EQ(wave_value(kind, 32), -127);
        EXPECT_EQ(wave_value(kind, 63), -127);
    }
    // The ramp reaches 128 at position 32, one more than the peak of the sine and the square, so
    // the bound is 128 and not 127.
    for (uint32_t kind = 0; kind < 4; ++kind) {
        for (uint32_t p = 0; p < kWavePositions; ++p) {
            EXPECT_LE(std::abs(wave_value(kind, p)), 128) << kind << " " << p;
        }
    }
}

// One cycle has 256 positions and peaks at 64. Both ramps halve the position and round down: type
// 2 at 1 is -1 >> 1 = -1 but at 255 is 1 >> 1 = 0, and type 3 at 129 is (129 - 256) >> 1 = -64.
// Type 2 jumps on reaching 128, type 3 just after it.
TEST(Waveforms, AutoVibratoShapes) {
    const struct {
        uint32_t type;
        uint32_t p;
        int32_t value;
    } cases[] = {
        {0, 0, 0},     {0, 64, 64},   {0, 128, 0},    {0, 192, -64},   {0, 32, 45}, {1, 0, 64},
        {1, 127, 64},  {1, 128, -64}, {1, 255, -64},  {2, 0, 0},       {2, 1, -1},  {2, 127, -64},
        {2, 128, 64},  {2, 255, 0},   {3, 0, 0},      {3, 1, 0},       {3, 2, 1},   {3, 128, 64},
        {3, 129, -64}, {3, 255, -1},  {200, 128, 64}, {200, 129, -64},  // every higher type is the rising ramp
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auto_vibrato_value(c.type, c.p), c.value) << c.type << " at " << c.p;
    }
}

TEST(VibratoStep, SineSpeed8Depth8) {
    Channel channel{};
    channel.vibrato.speed = 8;
    channel.vibrato.depth = 8;
    // Each offset is (wave * depth) >> 6. The shift rounds down, so the negative half goes one
    // further: 90 * 8 = 720 gives 11, but -720 gives -12.
    const int32_t offsets[] = {0, 11, 15, 11, 0, -12, -16, -12, 0, 11};
    for (int32_t expected : offsets) {
        channel.period_offset = 1000;  // replaced, not added to
        channel.update_flags = 0;
        vibrato_step(channel);
        EXPECT_EQ(channel.period_offset, expected);
        EXPECT_EQ(channel.update_flags, UPDATE_PITCH);
    }
    EXPECT_EQ(channel.vibrato.pos, 16) << "ten steps of 8, modulo 64";
}

TEST(VibratoStep, WaveformFromTheLowNibbleAtThePositionBeforeTheStep) {
    Channel channel{};
    channel.wave_control = 0x21;  // vibrato ramp, tremolo square
    // Position 20 is used for the offset and only then moved to 35; stepping first would give 27
    // in the first call in place of -19.
    channel.vibrato.pos = 20;
    channel.vibrato.speed = 15;
    channel.vibrato.depth = 15;
    vibrato_step(channel);
    EXPECT_EQ(channel.period_offset, -19) << "(-80 * 15) >> 6";
    EXPECT_EQ(channel.vibrato.pos, 35);
    vibrato_step(channel);
    EXPECT_EQ(channel.period_offset, (116 * 15) >> 6) << "ramp at 35 is 256 - 140";
    EXPECT_EQ(channel.vibrato.pos, 50 % 64);
}

TEST(TremoloStep, DepthFifteenOnVolume32SwingsVBetween0And128) {
    SongRecords r;
    auto sample = constant_sample(4, 0);
    Instrument instrument{};
    Channel& channel = r.channels[0];
    channel.tremolo.speed = 1;
    channel.tremolo.depth = 15;
    channel.wave_control = 0x01;  // the vibrato nibble does not matter
    channel.volume_env.value = 64;
    channel.fade_volume = 65536;
    channel.panning = 128;
    int32_t low = 1000, high = -1000, v_low = 1000, v_high = -1000;
    for (int i = 0; i < 64; ++i) {
        channel.volume = 32;
        // Cleared on every tick because update_voice raises the pitch flag too, and the check
        // below wants the tremolo's flag alone.
        channel.update_flags = 0;
        tremolo_step(channel);
        EXPECT_EQ(channel.update_flags, UPDATE_VOLUME);
        low = std::min(low, channel.volume_offset);
        high = std::max(high, channel.volume_offset);
        update_voice(r.replay, channel, *sample, instrument);
        v_low = std::min(v_low, channel.voice->mix_volume);
        v_high = std::max(v_high, channel.voice->mix_volume);
        EXPECT_EQ(channel.volume, 32) << "the offset is not written into the volume";
    }
    // Tremolo shifts by 5 where vibrato shifts by 6: (-127 * 15) >> 5 = -60 and (127 * 15) >> 5 =
    // 59. Around volume 32 that asks for -28 and 91, which update_voice limits to 0 and 64, hence
    // V 0 and 128.
    EXPECT_EQ(low, -60);
    EXPECT_EQ(high, 59);
    EXPECT_EQ(v_low, 0);
    EXPECT_EQ(v_high, 128);
    EXPECT_EQ(channel.tremolo.pos, 0);
}

TEST(TonePortaStep, MovesBySpeedTimesFourAndStopsAtTheTarget) {
    const struct {
        int32_t from, target;
        uint8_t speed;
        // One step is speed * 4, so speed 10 moves 40: from 920 the next step would reach 880 and
        // is cut off at 900. Speed 255 moves 1020, more than a byte holds, and still may not pass
        // a target 1 away.
        int32_t steps[4];
    } cases[] = {
        {1000, 900, 10, {960, 920, 900, 900}},
        {800, 900, 10, {840, 880, 900, 900}},
        {900, 900, 5, {900, 900, 900, 900}},
        {100, 99, 255, {99, 99, 99, 99}},
    };
    for (const auto& c : cases) {
        Channel channel{};
        channel.period = c.from;
        channel.porta.target = c.target;
        channel.porta.speed = c.speed;
        for (int32_t expected : c.steps) {
            channel.update_flags = 0;
            tone_porta_step(channel);
            EXPECT_EQ(channel.period, expected) << c.from << " -> " << c.target;
            // The flag is raised even when the period already sits on its target, as in the 900 to
            // 900 case.
            EXPECT_EQ(channel.update_flags, UPDATE_PITCH);
        }
    }
}

}  // namespace
}  // namespace quillet
