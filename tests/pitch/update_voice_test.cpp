// The end of a channel's turn: auto-vibrato, note start, volume, panning and pitch, in order.
#include <gtest/gtest.h>

#include <vector>

#include "player/mixer.h"
#include "player/pitch.h"
#include "tests/mixer/voice_records.h"

namespace quillet {
namespace {

using test::constant_sample;
using test::fixed_step;
using test::SongRecords;

// A channel at full volume, envelope and fade, centred, at C-4 on the linear table.
void full_volume(Channel& channel) {
    // Each value is a factor of 1 or a neutral position: volume 64, envelope 64 and fade 65536,
    // under a global volume of 64, give V = 127.5, rounded to 128. Panning envelope 32 is the
    // middle that moves nothing, and period 4608 plays at 8363 Hz.
    channel.volume = 64;
    channel.volume_env.value = 64;
    channel.fade_volume = 65536;
    channel.panning = 128;
    channel.panning_env.value = 32;
    channel.period = 4608;
}

struct VolumeCase {
    int32_t volume, offset, envelope, fade;
    uint32_t global;
    int32_t v;
};

TEST(UpdateVoice, VoiceVolumeRoundsHalfToEven) {
    // V is volume + offset, limited to 0 to 64, times 1.9921875, scaled by envelope / 64, fade /
    // 65536 and global / 64, then rounded: 127.5 * 0.5 * 0.5 = 31.875 gives 32. The limit comes
    // before the scaling, so 40 + 30 counts as 64.
    const VolumeCase cases[] = {
        {64, 0, 64, 65536, 64, 128},   // 127.5 rounds to even
        {32, 0, 64, 65536, 64, 64},    // 63.75
        {1, 0, 64, 65536, 64, 2},      // 1.99
        {64, 0, 64, 65536, 32, 64},    // 63.75
        {64, 0, 32, 32768, 64, 32},    // 31.875
        {64, 0, 64, 1, 64, 0},         // 0.0019
        {64, 0, 64, 300, 64, 1},       // 0.58
        {40, 10, 64, 65536, 64, 100},  // 50 * 1.9921875 = 99.6
        {40, 30, 64, 65536, 64, 128},  // 70 limited to 64
        {10, -20, 64, 65536, 64, 0},   // -10 limited to 0
        {80, 0, 64, 65536, 64, 128},   // the volume itself is limited too
        {64, 0, 64, 0, 64, 0},
        {64, 0, 200, 65536, 64, 128},  // an envelope point above 64 counts as 64
        {64, 0, -64, 65536, 64, 0},    // Lxx before the first point extrapolates below 0
    };
    for (const VolumeCase& c : cases) {
        // Fresh records for each row, since update_voice changes both the channel and its voice.
        SongRecords r;
        Channel& channel = r.channels[0];
        full_volume(channel);
        channel.volume = c.volume;
        channel.volume_offset = c.offset;
        channel.volume_env.value = c.envelope;
        channel.fade_volume = c.fade;
        r.replay.global_volume = c.global;
        channel.update_flags = UPDATE_VOLUME;
        auto sample = constant_sample(4, 0);
        update_voice(r.replay, channel, *sample, Instrument{});
        EXPECT_EQ(channel.voice->mix_volume, c.v)
            << c.volume << "+" << c.offset << " env " << c.envelope << " fade " << c.fade;
    }
}

TEST(UpdateVoice, VolumeIsWrittenBackLimitedWhateverTheFlags) {
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    auto sample = constant_sample(4, 0);
    channel.volume = 90;
    channel.update_flags = 0;
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.volume, 64);
    EXPECT_EQ(channel.voice->mix_volume, 0) << "no volume flag: V untouched";
    channel.volume = -3;
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.volume, 0);
}

TEST(UpdateVoice, TargetsSplitVByTheVoicePanning) {
    // The rows fit right = V * panning / 255 and left = V * (255 - panning) / 255, each cut to a
    // whole number, so the two can add up to one less than V: at 128 they are 64.25 and 63.75,
    // giving 64 and 63.
    const struct {
        uint32_t panning;
        int32_t right, left;
    } cases[] = {
        {128, 64, 63},
        {0, 0, 128},
        {255, 128, 0},
        {64, 32, 95},
        {200, 100, 27},
    };
    for (const auto& c : cases) {
        SongRecords r;
        Channel& channel = r.channels[0];
        full_volume(channel);
        // Set on the voice while the channel stays at 128: without the panning flag the split must
        // follow the voice.
        channel.voice->panning = c.panning;
        channel.update_flags = UPDATE_VOLUME;
        auto sample = constant_sample(4, 0);
        update_voice(r.replay, channel, *sample, Instrument{});
        EXPECT_EQ(channel.voice->right_target, c.right) << c.panning;
        EXPECT_EQ(channel.voice->left_target, c.left) << c.panning;
    }
}

struct PanningCase {
    int32_t panning, envelope;
    int32_t v;
    uint32_t voice_panning;
    int32_t right, left;
};

TEST(UpdateVoice, PanningEnvelopeMovesThePanningWithinItsRoom) {
    // The voice gets panning + (envelope - 32) * room, limited to 0 to 255, where room = (128 -
    // |panning - 128|) >> 5. At 2000000000 with envelope 0 the room is -62499992, and times -32 it
    // adds 1999999744, a sum too large for a signed 32-bit integer that must still end at 255.
    const PanningCase cases[] = {
        {64, 0, 128, 0, 0, 128},  // 64 + (-32) * (64 >> 5) = 0
        {0, 64, 128, 0, 0, 128},  // no room at the edge: stays 0
        {0, 0, 128, 0, 0, 128},
        {255, 0, 128, 255, 128, 0},    // 255: room (128 - 127) >> 5 = 0
        {128, 32, 128, 128, 64, 63},   // centre value leaves it alone
        {128, 64, 128, 255, 128, 0},   // 128 + 32 * 4 = 256: full right
        {128, 0, 128, 0, 0, 128},      // 128 - 32 * 4 = 0
        {200, 48, 128, 216, 108, 19},  // (128 - 72) >> 5 = 1
        {100, 40, 60, 124, 29, 30},    // (128 - 28) >> 5 = 3: 100 + 8 * 3
        {300, 32, 128, 255, 128, 0},   // a slid-out panning is limited in what the voice gets
        {-40, 32, 128, 0, 0, 128},
        {-40, 64, 128, 0, 0, 128},          // room (128 - 168) >> 5 = -2: -40 - 64, limited to 0
        {128, 200, 128, 255, 128, 0},       // envelope values beyond 64 count as 64
        {2000000000, 0, 128, 255, 128, 0},  // far slid-out values do not overflow
        {-2000000000, 64, 128, 0, 0, 128},
    };
    for (const PanningCase& c : cases) {
        SongRecords r;
        Channel& channel = r.channels[0];
        full_volume(channel);
        channel.panning = c.panning;
        channel.panning_env.value = c.envelope;
        // V is planted here because no volume flag is set; the targets must be split again from
        // this stored value, which is 60 in one row.
        channel.voice->mix_volume = c.v;
        channel.update_flags = UPDATE_PANNING;  // V as it was
        auto sample = constant_sample(4, 0);
        update_voice(r.replay, channel, *sample, Instrument{});
        EXPECT_EQ(channel.voice->panning, c.voice_panning) << c.panning << " env " << c.envelope;
        EXPECT_EQ(channel.voice->right_target, c.right) << c.panning << " env " << c.envelope;
        EXPECT_EQ(channel.voice->left_target, c.left) << c.panning << " env " << c.envelope;
        // Writing the result back would make the envelope act on its own output at the next turn,
        // and the panning would drift.
        EXPECT_EQ(channel.panning, c.panning) << "the channel's own panning is kept";
    }
}

TEST(UpdateVoice, VolumeThenPanningUseTheSameV) {
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    channel.volume = 32;
    channel.panning = 0;
    // The old panning would send the whole V to the right, so a left target of 64 shows that the
    // final split uses the new panning.
    channel.voice->panning = 255;
    channel.update_flags = UPDATE_VOLUME | UPDATE_PANNING;
    auto sample = constant_sample(4, 0);
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.voice->mix_volume, 64);
    EXPECT_EQ(channel.voice->panning, 0u);
    EXPECT_EQ(channel.voice->right_target, 0);
    EXPECT_EQ(channel.voice->left_target, 64);
}

TEST(UpdateVoice, PitchIsAlwaysRecomputedExceptForAZeroPeriod) {
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    auto sample = constant_sample(4, 0);
    channel.update_flags = 0;
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.voice->step, fixed_step(0, 748308572));
    EXPECT_EQ(channel.update_flags & UPDATE_PITCH, UPDATE_PITCH);
    channel.period = 0;
    // A recognisable mark: frequency_for_period returns 0 here, and a step made from that would
    // make the voice stand still.
    channel.voice->step = 12345;
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.voice->step, 12345u) << "period + offset 0 keeps the step";
    r.module.flags = 0;
    channel.period = 1712;
    update_voice(r.replay, channel, *sample, Instrument{});
    EXPECT_EQ(channel.voice->step, (uint64_t{8362} << 32) / 48000);
}

TEST(UpdateVoice, AutoVibratoSweepFactor) {
    // Square waveform (+64): the offset is exactly the factor that multiplies the waveform
    // before the shift, ramp * depth / sweep.
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    Instrument instrument{};
    instrument.vibrato_type = 1;
    instrument.vibrato_depth = 8;
    // The factor is ramp * 8 / 4, with the ramp read before it counts up, so the first call gives
    // 0 and the fifth the full depth of 8. The ramp stops at the sweep value, and the factor with
    // it.
    instrument.vibrato_sweep = 4;
    auto sample = constant_sample(4, 0);
    std::vector<int32_t> offsets;
    for (int i = 0; i < 7; ++i) {
        // Cleared each time because update_voice adds to the offset; otherwise the list would hold
        // running sums.
        channel.period_offset = 0;
        update_voice(r.replay, channel, *sample, instrument);
        offsets.push_back(channel.period_offset);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 2, 4, 6, 8, 8, 8}));
    EXPECT_EQ(channel.auto_vibrato_ramp, 4u);
    EXPECT_EQ(channel.auto_vibrato_pos, 0u) << "rate 0 stays in place";
}

TEST(UpdateVoice, AutoVibratoAddsToTheOffsetAndAdvances) {
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    Instrument instrument{};
    instrument.vibrato_type = 0;
    instrument.vibrato_depth = 15;
    // With the sweep left at 0 the full depth applies from the first call.
    instrument.vibrato_rate = 100;
    auto sample = constant_sample(4, 0);
    channel.auto_vibrato_pos = 200;
    channel.period_offset = 10;  // a vibrato of this tick
    update_voice(r.replay, channel, *sample, instrument);
    // Sine at 200: round(64 sin(2 pi 200 / 256)) = -63; (-63 * 15) >> 6 = -15 (rounding down).
    EXPECT_EQ(channel.period_offset, 10 - 15);
    EXPECT_EQ(channel.auto_vibrato_pos, 44u) << "200 + 100 - 256";
    EXPECT_EQ(channel.auto_vibrato_ramp, 0u) << "no sweep: the counter stays 0";
    // The offset went into the pitch: linear period 4608 with offset -5.
    EXPECT_EQ(channel.voice->step, step_for_frequency(frequency_for_period(r.module, 4608, -5)));
}

TEST(UpdateVoice, TriggerStartsTheNoteOnTheNewVoiceBeforeItsVolume) {
    SongRecords r;
    Channel& channel = r.channels[0];
    full_volume(channel);
    auto old_sample = constant_sample(64, 1, 1, 0, 64);
    auto new_sample = constant_sample(64, 2);
    Voice& a = r.voices[0];
    channel.update_flags = UPDATE_VOLUME | UPDATE_PANNING;
    update_voice(r.replay, channel, *old_sample, Instrument{});
    // Set by hand, as the first call carries no trigger flag. The old voice now has a volume and a
    // sample, and the new note has to go to another voice.
    a.sample = old_sample.get();
    channel.volume = 32;
    // No panning flag this time, so panning 128 on the new voice cannot come from this call's
    // panning step.
    channel.update_flags = UPDATE_VOLUME | UPDATE_TRIGGER;
    update_voice(r.replay, channel, *new_sample, Instrument{});
    Voice& b = r.voices[1];
    EXPECT_EQ(channel.voice, &b);
    EXPECT_EQ(b.sample, new_sample.get());
    // Had the volume been applied before the note start, this 64 would have gone to the old voice.
    // With V 64 and panning 128, the shares 32.1 and 31.9 are cut to 32 and 31.
    EXPECT_EQ(b.mix_volume, 64);
    EXPECT_EQ(b.panning, 128u) << "copied from the old voice";
    EXPECT_EQ(b.right_target, 32);
    EXPECT_EQ(b.left_target, 31);
    EXPECT_EQ(b.step, fixed_step(0, 748308572));
    // The old voice gets zero targets instead of keeping its 64 and 63, so the two notes do not go
    // on sounding together.
    EXPECT_EQ(a.mix_volume, 0);
    EXPECT_EQ(a.right_target, 0);
    EXPECT_EQ(a.left_target, 0);
}

}  // namespace
}  // namespace quillet
