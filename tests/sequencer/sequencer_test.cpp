// Rows and ticks: latching, the instrument reset, the volume column and key-offs.
#include <gtest/gtest.h>

#include <vector>

#include "player/effects.h"
#include "player/volume_column.h"
#include "tests/support/song_builder.h"

namespace quillet::test {
namespace {

// Note numbers in cells count from 1, so 49 is the first note of the fifth octave (4 * 12 + 1),
// while sample_map is indexed from 0, which is why the tests below subtract one from the note.
constexpr uint8_t C4 = 49;
// The linear period of C4 for a sample without relative note or finetune: 7680 - 48 * 64 = 4608.
// One semitone is 64 units, and a higher note has a smaller period.
constexpr int32_t kC4Period = 4608;

TEST(Row, NoteAndInstrumentStartTheMappedSampleAtItsDefaults) {
    SongBuilder module(1);
    // The two samples differ in volume and panning, so 48 and 200 can only come from the mapped
    // one. `other` lands in slot 0, which a lookup that ignored the map would pick.
    const size_t other = module.add_sample(10, 10);
    const size_t mapped = module.add_sample(48, 200);
    const uint8_t instrument = module.add_instrument(other);
    module.instrument(instrument).samples[3] = &module.sample(mapped);
    module.instrument(instrument).sample_map[C4 - 1] = 3;
    module.add_pattern(4, {{0, 0, Cell{C4, instrument, 0, 0, 0}}});
    TickPlayer player;
    player.start(module);
    player.tick();
    const Channel& channel = player.channel(0);
    EXPECT_EQ(channel.period, kC4Period);
    EXPECT_EQ(channel.volume, 48);
    EXPECT_EQ(channel.panning, 200);
    EXPECT_EQ(channel.voice->sample, &module.sample(mapped));
}

// Voice identity stands for a restart here: a newly started note moves the channel to another
// voice, while a reset of volume and panning leaves the pointer as it was.
TEST(Row, InstrumentAloneResetsWithoutRestartAndNoteAloneRestartsKeepingVolume) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample(40, 60));
    module.add_pattern(4,
                       {{0, 0, Cell{C4, instrument, volume_column(VOLUME_SET_16, 0), 0, 0}},
                        {1, 0, Cell{0, instrument, 0, 0, 0}},
                        {2, 0, Cell{0, 0, volume_column(VOLUME_SET_0, 8), 0, 0}},
                        {3, 0, Cell{C4, 0, 0, 0, 0}}});
    TickPlayer player;
    player.start(module);
    // At the default speed of 6 this runs the whole of row 0, where the volume column's 16 wins
    // over the sample's own 40.
    player.ticks(6);
    EXPECT_EQ(player.channel(0).volume, 16);
    Voice* voice = player.channel(0).voice;
    player.ticks(6);
    EXPECT_EQ(player.channel(0).volume, 40);
    EXPECT_EQ(player.channel(0).voice, voice);  // no restart
    // Six ticks finish row 2, which sets the volume to 8, and the seventh is the first tick of row
    // 3. The note there has no instrument beside it, so the 8 stays instead of going back to 40.
    player.ticks(7);
    EXPECT_NE(player.channel(0).voice, voice);  // restart
    EXPECT_EQ(player.channel(0).volume, 8);
}

TEST(Row, EmptySlotOrSlotSixteenPlaysTheEmptySample) {
    // Slot 5 is a valid slot that holds no sample, since add_instrument fills slot 0 alone; 16 and
    // 200 are slot numbers for which no sample may be looked up either.
    for (const uint8_t slot : {uint8_t{5}, uint8_t{16}, uint8_t{200}}) {
        SongBuilder module(1);
        const uint8_t instrument = module.add_instrument(module.add_sample());
        // Index C4 + 1 is the map entry of note C4 + 2, the one row 1 plays. Row 0 still sounds
        // through slot 0, so the null sample at the end shows that the new note replaced a
        // sounding one.
        module.instrument(instrument).sample_map[C4 + 1] = slot;
        module.add_pattern(4, {{0, 0, Cell{C4, instrument, 0, 0, 0}}, {1, 0, Cell{C4 + 2, 0, 0, 0, 0}}});
        TickPlayer player;
        player.start(module);
        player.ticks(7);
        EXPECT_EQ(player.channel(0).voice->sample, nullptr) << "slot " << int(slot);
    }
}

// With no instruments added, build() hands the player a null instrument table, so neither a note
// without an instrument nor a key-off on a channel that never played may read from it.
TEST(Row, ModuleWithoutInstrumentsPlaysSilently) {
    SongBuilder module(2);
    module.add_pattern(4,
                       {{0, 0, Cell{C4, 0, volume_column(VOLUME_SET_48, 0), 0, 0}},
                        {1, 1, Cell{97, 0, 0, EFFECT_SET_VOLUME, 0x20}}});
    TickPlayer player;
    player.start(module);
    // Four rows of six ticks: the whole pattern is played and mixed.
    player.ticks(24);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(player.channel(c).voice->sample, nullptr);
}

TEST(VolumeColumn, SlidesActOnEveryTickIncludingTheFirst) {
    struct Case {
        uint8_t column;
        int32_t volume, panning;
    };
    // Slides add up over the row's six ticks: 5 * 6 = 30 for volume and 3 * 6 = 18 for panning,
    // whereas the fine forms act once. Upward moves stop at 64. Set panning multiplies by 16, so 2
    // gives 32. In the last case the sample already starts at 64, so the test accepts both
    // ignoring the excess and clamping it.
    for (const Case& c : {Case{volume_column(VOLUME_SLIDE_DOWN, 5), 64 - 30, 128},
                          Case{volume_column(VOLUME_SLIDE_UP, 5), 64, 128},
                          Case{volume_column(VOLUME_FINE_DOWN, 5), 64 - 5, 128},
                          Case{volume_column(VOLUME_FINE_UP, 5), 64, 128},
                          Case{volume_column(VOLUME_SET_PANNING, 8), 64, 128},
                          Case{volume_column(VOLUME_SET_PANNING, 2), 64, 32},
                          Case{volume_column(VOLUME_PANNING_LEFT, 3), 64, 128 - 18},
                          Case{volume_column(VOLUME_PANNING_RIGHT, 3), 64, 128 + 18},
                          Case{volume_column(VOLUME_SET_64, 0), 64, 128},
                          Case{volume_column(VOLUME_SET_64, 5), 64, 128}}) {
        SongBuilder module(1);
        const uint8_t instrument = module.add_instrument(module.add_sample(64, 128));
        module.add_pattern(4, {{0, 0, Cell{C4, instrument, c.column, 0, 0}}});
        TickPlayer player;
        player.start(module);
        player.ticks(6);
        EXPECT_EQ(player.channel(0).volume, c.volume) << std::hex << int(c.column);
        EXPECT_EQ(player.channel(0).panning, c.panning) << std::hex << int(c.column);
    }
}

TEST(VolumeColumn, VibratoSpeedAndDepthAreSetAtTheFirstTickAndTheDepthVibratesAtTheOthers) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    module.add_pattern(4,
                       {{0, 0, Cell{C4, instrument, volume_column(VOLUME_VIBRATO_SPEED, 4), 0, 0}},
                        {1, 0, Cell{0, 0, volume_column(VOLUME_VIBRATO_DEPTH, 8), 0, 0}}});
    TickPlayer player;
    player.start(module);
    const Channel& channel = player.channel(0);
    // The speed must be stored on the first tick and then stay without effect: position and period
    // offset remain 0 through the whole row.
    for (int tick = 0; tick < 6; ++tick) {
        player.tick();
        EXPECT_EQ(channel.vibrato.speed, 4);
        EXPECT_EQ(channel.vibrato.pos, 0) << "Ay never vibrates, tick " << tick;
        EXPECT_EQ(channel.period_offset, 0) << tick;
    }
    player.tick();
    EXPECT_EQ(channel.vibrato.depth, 8);
    EXPECT_EQ(channel.vibrato.pos, 0) << "By sets the depth only at the first tick";
    // Starts at 1 because the row's first tick has run above. Each later tick advances the
    // position by the speed set in the row before, giving 4, 8, 12, 16 and 20.
    for (int tick = 1; tick < 6; ++tick) {
        player.tick();
        EXPECT_EQ(channel.vibrato.pos, 4 * tick) << tick;
    }
    EXPECT_GT(channel.period_offset, 0) << "a quarter wave in, the vibrato raises the period";
}

TEST(VolumeColumn, PanningSlidesLeaveTheStoredRangeButTheVoiceStaysWithin) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample(64, 250));
    module.add_pattern(4,
                       {{0, 0, Cell{C4, instrument, volume_column(VOLUME_PANNING_RIGHT, 15), 0, 0}},  // 340
                        {1, 0, Cell{0, 0, volume_column(VOLUME_PANNING_LEFT, 15), 0, 0}},    // 250 again
                        {2, 0, Cell{0, 0, volume_column(VOLUME_SET_PANNING, 0), 0, 0}},      // 0
                        {3, 0, Cell{0, 0, volume_column(VOLUME_PANNING_LEFT, 15), 0, 0}}});  // -90
    TickPlayer player;
    player.start(module);
    // The channel's value must not be clamped between rows: 250 + 15 * 6 = 340, and 340 - 90
    // returns to 250. Clamping to 255 after row 0 would leave 165 on row 1.
    const std::vector<int32_t> expected = {340, 250, 0, -90};
    for (int row = 0; row < 4; ++row) {
        player.ticks(6);
        EXPECT_EQ(player.channel(0).panning, expected[row]) << "row " << row;
        EXPECT_LE(player.channel(0).voice->panning, 255u);
    }
    // The channel holds -90 here, which reaches the voice as 0, the left end of its range.
    EXPECT_EQ(player.channel(0).voice->panning, 0u);
}

TEST(VolumeColumn, TonePortamentoBesideANoteSlidesToIt) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    module.add_pattern(4,
                       {{0, 0, Cell{C4, instrument, 0, 0, 0}},
                        {1, 0, Cell{C4 + 1, 0, volume_column(VOLUME_TONE_PORTA, 1), 0, 0}}});
    TickPlayer player;
    player.start(module);
    player.ticks(6);
    Voice* voice = player.channel(0).voice;
    // The first tick of row 1 only takes the note as the slide's target, 4608 - 64 = 4544;
    // movement starts on the second tick.
    player.tick();
    EXPECT_EQ(player.channel(0).period, kC4Period);  // not yet moved, not restarted
    EXPECT_EQ(player.channel(0).voice, voice);
    EXPECT_EQ(player.channel(0).porta.target, kC4Period - 64);
    player.tick();  // speed 16 * 4 per tick reaches the target at once
    EXPECT_EQ(player.channel(0).period, kC4Period - 64);
    EXPECT_EQ(player.channel(0).porta.speed, 16);
}

TEST(KeyOff, WithoutEnvelopeSilentAtOnceWithEnvelopeReleasedAndFading) {
    struct Case {
        uint8_t note, effect;
        bool envelope;
    };
    // The key-off comes as note 97, as note 98 or as the effect, each with and without an
    // envelope. Arpeggio with parameter 0 stands for a cell without an effect.
    for (const Case& c : {Case{97, EFFECT_ARPEGGIO, false},
                          Case{98, EFFECT_ARPEGGIO, false},
                          Case{97, EFFECT_ARPEGGIO, true},
                          Case{98, EFFECT_ARPEGGIO, true},
                          Case{0, EFFECT_KEY_OFF, false},
                          Case{0, EFFECT_KEY_OFF, true}}) {
        SongBuilder module(1);
        const uint8_t instrument = module.add_instrument(module.add_sample());
        Instrument& record = module.instrument(instrument);
        // Small enough that six ticks of fading leave 59536 of 65536, so the voice with an
        // envelope is still audible when its mix volume is checked.
        record.fadeout = 1000;
        if (c.envelope) {
            record.volume_points[0] = {0, 64};
            record.volume_points[1] = {4, 32};
            record.volume_point_count = 2;
            record.volume_sustain = 0;
            record.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
        }
        module.add_pattern(4,
                           {{0, 0, Cell{C4, instrument, 0, 0, 0}}, {1, 0, Cell{c.note, 0, 0, c.effect, 0}}});
        TickPlayer player;
        player.start(module);
        player.ticks(6);
        const Channel& channel = player.channel(0);
        EXPECT_EQ(channel.volume_env.value, 64);  // held at the sustain point or no envelope
        // The fade already counts on the tick of the key-off itself, hence one step of 1000 here
        // and six after five more ticks.
        player.tick();
        EXPECT_NE(channel.key_off, 0);
        EXPECT_EQ(channel.fade_volume, 65536 - 1000);
        if (c.envelope) {
            player.ticks(5);  // past the sustain point toward (4, 32)
            EXPECT_LT(channel.volume_env.value, 64);
            EXPECT_GT(channel.voice->mix_volume, 0);
            EXPECT_EQ(channel.fade_volume, 65536 - 6000);
        } else {
            EXPECT_EQ(channel.volume_env.value, 0);
            EXPECT_EQ(channel.voice->mix_volume, 0);
        }
    }
}

TEST(KeyOff, InstrumentOnAKeyOffRowResetsAndReleasesAgain) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    module.instrument(instrument).fadeout = 500;
    module.add_pattern(4,
                       {{0, 0, Cell{C4, instrument, 0, 0, 0}},
                        {1, 0, Cell{97, 0, 0, 0, 0}},
                        {2, 0, Cell{97, instrument, 0, 0, 0}}});
    TickPlayer player;
    player.start(module);
    // Rows 0 and 1 in full, then the first tick of row 2. By the end of row 1 the count is 1 and
    // the fade has lost 6 * 500. The instrument resets both before the new key-off applies,
    // leaving one release and one step; without the reset they would be 2 and 65536 - 3500.
    player.ticks(13);
    EXPECT_EQ(player.channel(0).key_off, 1);
    EXPECT_EQ(player.channel(0).fade_volume, 65536 - 500);
    EXPECT_EQ(player.channel(0).volume_env.value, 0);
}

TEST(KeyOff, TheCountSaturatesSoThatManyKeyOffsNeverSoundTheNoteAgain) {
    // 256 key-offs after the note: a count that wrapped would read as "not released", and the
    // sustain point would hold the note at full volume again.
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    Instrument& record = module.instrument(instrument);
    record.volume_points[0] = {0, 64};
    // Lies beyond the 256 ticks played after the note, so the released envelope is still on its
    // way down when it is checked.
    record.volume_points[1] = {300, 0};
    record.volume_point_count = 2;
    record.volume_sustain = 0;
    record.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    // The note needs a pattern of its own, because the 256 key-offs fill the other one completely.
    module.add_pattern(1, {{0, 0, Cell{C4, instrument, 0, 0, 0}}});
    std::vector<CellAt> key_offs;
    for (uint32_t row = 0; row < 256; ++row) key_offs.push_back({row, 0, Cell{97, 0, 0, 0, 0}});
    module.add_pattern(256, key_offs);
    // At speed 1 a row lasts one tick, so the run below is one tick for the note and one for each
    // key-off.
    module.orders({0, 1}).speed(1);
    TickPlayer player;
    player.start(module);
    player.ticks(1 + 256);
    const Channel& channel = player.channel(0);
    EXPECT_EQ(channel.key_off, 255);
    EXPECT_LT(channel.volume_env.value, 64) << "released: past the sustain point";
}

TEST(Channels, MemoriesSurviveTheSongLoop) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    module.add_pattern(1, {{0, 0, Cell{C4, instrument, 0, EFFECT_PORTA_UP, 0x12}}});
    module.add_pattern(1, {{0, 0, Cell{0, 0, 0, EFFECT_EXTENDED, 0x42}}});
    module.orders({0, 1}).speed(1);
    TickPlayer player;
    player.start(module);
    // Two orders of one tick each give the order positions 0, 1, 0, 1, 0, so the song has looped
    // twice. Order 0 sets the portamento memory again on the fifth tick, but the waveform control
    // was last set on the fourth, so it has to outlive the loop.
    player.ticks(5);
    EXPECT_EQ(player.replay().order_index, 0u);
    EXPECT_EQ(player.channel(0).porta.up_memory, 0x12);
    EXPECT_EQ(player.channel(0).wave_control, 0x02);
}

}  // namespace
}  // namespace quillet::test
