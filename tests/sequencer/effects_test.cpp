// Effect commands over small hand-built modules, one tick per rendered block.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "player/effects.h"
#include "tests/support/song_builder.h"

namespace quillet::test {
namespace {

// Note numbers in cells count from 1, with 0 meaning no note, so the replay's own index for C4 is
// 48. The periods below are linear ones at 64 units per semitone: the octave from 4608 to 3840 is
// 12 * 64 = 768, and a higher note has a smaller period.
constexpr uint8_t C4 = 49, C5 = 61;
constexpr int32_t kC4Period = 4608, kC5Period = 3840;

// The arguments are not in Cell's order: volume comes last here because few tests use it, but
// third in the record.
Cell note(uint8_t n, uint8_t instrument, Effect effect = Effect{}, uint8_t param = 0, uint8_t volume = 0) {
    return Cell{n, instrument, volume, effect, param};
}
Cell fx(Effect effect, uint8_t param, uint8_t volume = 0) { return Cell{0, 0, volume, effect, param}; }

// One channel, one instrument (sample volume 32), the given cells in a 16-row pattern.
struct OneChannel {
    // Two channels, although the notes go on channel 0. The second lets a test put another effect
    // on the same row, such as a pattern delay, without taking channel 0's effect slot.
    SongBuilder module{2};
    TickPlayer player;
    uint8_t instrument;
    explicit OneChannel(const std::vector<CellAt>& cells, uint16_t speed = 6, uint8_t volume = 32) {
        instrument = module.add_instrument(module.add_sample(volume));
        std::vector<CellAt> with_instrument = cells;
        for (CellAt& at : with_instrument) {
            // The instrument number exists only once the module has been given the instrument, so
            // cells carry INS until this copy is patched. Cells with instrument 0 or a real number
            // pass through unchanged.
            if (at.cell.instrument == 0xFF) at.cell.instrument = instrument;
        }
        module.add_pattern(16, with_instrument);
        module.speed(speed);
        // The pattern and speed have to be in the module before this, because the tests tick the
        // player right after construction.
        player.start(module);
    }
    Channel& channel(uint32_t c = 0) { return player.channel(c); }
};
constexpr uint8_t INS = 0xFF;  // replaced by the fixture's instrument

// Param 0x37 gives offsets of 0, 3 * 64 = 192 and 7 * 64 = 448 in turn. They go to period_offset,
// while period keeps the note's own value throughout.
TEST(Arpeggio, CyclesByTickModThreeAlsoThroughAPatternDelay) {
    OneChannel song({{0, 0, note(C4, INS, EFFECT_ARPEGGIO, 0x37)},
                     {1, 0, fx(EFFECT_ARPEGGIO, 0x37)},
                     {1, 1, fx(EFFECT_EXTENDED, 0xE1)}});  // EE1 on the other channel: row 1 lasts 12 ticks
    std::vector<int32_t> offsets;
    for (int i = 0; i < 18; ++i) {
        song.player.tick();
        offsets.push_back(song.channel().period_offset);
        EXPECT_EQ(song.channel().period, kC4Period);
    }
    const std::vector<int32_t> cycle = {0, 192, 448};
    for (size_t i = 0; i < offsets.size(); ++i) {
        // Blocks 0 to 5 are row 0. Row 1 takes the other twelve, and its tick number runs from 0
        // to 11 across the delay.
        const size_t tick = i < 6 ? i : i - 6;
        EXPECT_EQ(offsets[i], cycle[tick % 3]) << "block " << i;
    }
}

// Both variants leave the instrument at 0, so the only difference is the effect. A changed voice
// pointer is how these tests detect a restart, since a new note moves the channel to another
// voice.
TEST(TonePortamento, SlidesWithoutRestartWhileAPlainNoteRestartsAtOnce) {
    for (const bool porta : {true, false}) {
        OneChannel song(
            {{0, 0, note(C4, INS)}, {1, 0, porta ? note(C5, 0, EFFECT_TONE_PORTA, 0x10) : note(C5, 0)}});
        song.player.ticks(6);
        Voice* before = song.channel().voice;
        song.player.tick();
        if (porta) {
            EXPECT_EQ(song.channel().voice, before);
            // The row's first tick only sets the target. The slide moves on ticks 1 to 5, by 0x10
            // * 4 = 64 each, reaching 4608 - 320 = 4288, still short of the target 3840.
            EXPECT_EQ(song.channel().period, kC4Period);
            for (int tick = 1; tick < 6; ++tick) {
                song.player.tick();
                EXPECT_EQ(song.channel().period, kC4Period - 64 * tick);
            }
            EXPECT_EQ(song.channel().voice, before);
            EXPECT_EQ(song.channel().porta.target, kC5Period);
        } else {
            EXPECT_NE(song.channel().voice, before);
            EXPECT_EQ(song.channel().period, kC5Period);
        }
    }
}

// The two samples differ in both volume and panning, so the expected values show which one the
// reset read. The slide row names the second instrument, yet volume and panning return to the
// first one's 40 and 100, and the instrument index and last note do not change either.
TEST(TonePortamento, InstrumentNumberResetsFromThePreviouslyLatchedSample) {
    SongBuilder module(1);
    const uint8_t first = module.add_instrument(module.add_sample(40, 100));
    const uint8_t second = module.add_instrument(module.add_sample(20, 200));
    module.add_pattern(4,
                       {{0, 0, note(C4, first, EFFECT_SET_VOLUME, 10)},  // C0A: volume 10
                        {1, 0, note(C5, second, EFFECT_TONE_PORTA, 0x08)}});
    TickPlayer player;
    player.start(module);
    player.ticks(7);
    const Channel& channel = player.channel(0);
    EXPECT_EQ(channel.instrument_index, first - 1);
    EXPECT_EQ(channel.last_note, C4 - 1);
    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(channel.panning, 100);
    EXPECT_EQ(channel.note_period, kC5Period);  // the new note is still the slide's target
}

// Params below 0x20 set the speed in ticks per row, and from 0x20 up they set the tempo. The pair
// 0x1F and 0x20 checks both sides of that limit.
TEST(SpeedAndTempo, F00EveryTickIsARowF1FSpeed31F20ThirtyTwoBpm) {
    {
        OneChannel song({{0, 0, fx(EFFECT_SPEED_TEMPO, 0x00)}});
        std::vector<uint32_t> rows;
        for (int i = 0; i < 4; ++i) {
            song.player.tick();
            rows.push_back(song.player.replay().row);
        }
        EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 3}));
    }
    {
        OneChannel song({{0, 0, fx(EFFECT_SPEED_TEMPO, 0x1F)}});
        song.player.tick();
        EXPECT_EQ(song.player.replay().speed, 31u);
    }
    {
        OneChannel song({{0, 0, fx(EFFECT_SPEED_TEMPO, 0x20)}});
        song.player.tick();
        // A tick lasts 2.5 / bpm seconds, so 32 bpm gives 0.078125 s, or 3750 frames at 48000 Hz.
        // The frames left are one block fewer, which shows that the new tempo already applies to
        // the tick that read it.
        EXPECT_EQ(song.player.replay().tick_frames, 3750u);
        EXPECT_EQ(song.player.replay().tick_frames_left, 3750u - kBlockFrames);
    }
}

// The delay sits on channel 1 so that channel 0 can slide during it. Of the 18 ticks only the
// first is a row start. If each repeat of the row skipped its first tick, the slide would run 15
// times and end at 35, not 37.
TEST(PatternDelay, EE2AtSpeedSixLastsEighteenTicksWithTickHandlersOnTicks1To17) {
    OneChannel song({{0, 0, note(C4, INS, EFFECT_VOLUME_SLIDE, 0x10)},  // A10 slides up one per tick
                     {0, 1, fx(EFFECT_EXTENDED, 0xE2)}},
                    6,
                    20);
    song.player.ticks(18);
    EXPECT_EQ(song.player.replay().row, 0u);
    EXPECT_EQ(song.channel().volume, 20 + 17);
    song.player.tick();
    EXPECT_EQ(song.player.replay().row, 1u);
    EXPECT_EQ(song.player.replay().row_delay_ticks, 0u);
}

// Rows as they start, with speed 1 so that every block starts one.
std::vector<std::pair<uint32_t, uint32_t>> positions(TickPlayer& player, int count) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Position is read after the tick, so entry i is the row that block i played, and entry 0 is
    // the song's first row.
    for (int i = 0; i < count; ++i) {
        player.tick();
        out.emplace_back(player.replay().order_index, player.replay().row);
    }
    return out;
}

// E60 marks row 4 as the loop start and E62 on row 7 jumps back twice. Seventeen rows are 4 before
// the loop, 3 * 4 inside it and 1 after, which shows that the loop is left once the count is used
// up.
TEST(PatternLoop, E60AndE62PlayTheRowsThreeTimes) {
    OneChannel song({{4, 0, fx(EFFECT_EXTENDED, 0x60)}, {7, 0, fx(EFFECT_EXTENDED, 0x62)}}, 1);
    std::vector<uint32_t> rows;
    for (const auto& [order, row] : positions(song.player, 17)) rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8}));
}

// Channels are processed in order within the row. A jump sets the order and puts the row back to
// 0, so it discards an earlier break's row. A break after a jump keeps the jump's order and sets
// only the row. The break's param is read as two decimal digits: 0x32 means row 32, not 50.
TEST(PositionJump, LaterChannelDecidesBetweenJumpAndBreak) {
    struct Case {
        Cell first, second;
        uint32_t row;
    };
    for (const Case& c : {Case{fx(EFFECT_POSITION_JUMP, 3), fx(EFFECT_PATTERN_BREAK, 0x32), 32},
                          Case{fx(EFFECT_PATTERN_BREAK, 0x32), fx(EFFECT_POSITION_JUMP, 3), 0}}) {
        SongBuilder module(2);
        // Four patterns make order 3 a real target, and 64 rows make row 32 one.
        for (int p = 0; p < 4; ++p)
            module.add_pattern(
                64, p == 0 ? std::vector<CellAt>{{0, 0, c.first}, {0, 1, c.second}} : std::vector<CellAt>{});
        module.orders({0, 1, 2, 3}).speed(1);
        TickPlayer player;
        player.start(module);
        const auto seen = positions(player, 2);
        EXPECT_EQ(seen[1], std::make_pair(3u, c.row));
    }
}

// Param 0x48 is speed 4, depth 8. The wave is read at positions 0, 4, 8, 12 and 16 on ticks 1 to
// 5, and the peak there gives 255 * 8 / 64 = 31 rounded down. The next row's first tick then folds
// that offset into the volume itself: 32 + 31 = 63.
TEST(Tremolo, LastOffsetStaysInTheVolumeAfterTheTremoloEnds) {
    OneChannel song({{0, 0, note(C4, INS, EFFECT_TREMOLO, 0x48)}, {1, 0, fx(EFFECT_VOLUME_SLIDE, 0)}});
    song.player.ticks(6);
    const int32_t last_offset = song.channel().volume_offset;
    EXPECT_EQ(last_offset, 31);  // position 16 of the sine at depth 8
    song.player.tick();
    EXPECT_EQ(song.channel().volume, 32 + last_offset);
}

// The memory holds a signed step, and a zero param repeats it whatever the command's own
// direction. EB3 stores -3, so the EA0 after it lowers 29 to 26. EA5 stores +5, so EB0 raises 37
// to 42.
TEST(FineVolumeSlide, OneSignedMemoryForBothDirections) {
    struct Case {
        uint8_t first, second;
        int32_t after_first, after_second;
    };
    for (const Case& c : {Case{0xB3, 0xA0, 29, 26}, Case{0xA5, 0xB0, 37, 42}}) {
        OneChannel song(
            {{0, 0, note(C4, INS, EFFECT_EXTENDED, c.first)}, {1, 0, fx(EFFECT_EXTENDED, c.second)}});
        song.player.ticks(6);
        EXPECT_EQ(song.channel().volume, c.after_first);
        song.player.ticks(6);
        EXPECT_EQ(song.channel().volume, c.after_second);
    }
}

// H05 on channel 0 lowers the volume by 5 on each of ticks 1 to 5, so by 25. H00 on channel 1 then
// takes another 25 off, which it can do only if it reads the value channel 0 stored.
TEST(GlobalVolumeSlide, TheMemoryIsOnePerSong) {
    OneChannel song({{0, 0, fx(EFFECT_GLOBAL_SLIDE, 0x05)}, {1, 1, fx(EFFECT_GLOBAL_SLIDE, 0x00)}});
    song.player.ticks(6);
    EXPECT_EQ(song.player.replay().global_volume, 64u - 25);
    song.player.ticks(6);
    EXPECT_EQ(song.player.replay().global_volume, 64u - 50);
    song.player.ticks(6);  // row 2 has no H: nothing moves
    EXPECT_EQ(song.player.replay().global_volume, 64u - 50);
}

// The low digit is the interval in ticks and the high digit the volume code. Code 3 subtracts 4 at
// each retrigger, so the volume stays put on ticks 1, 3 and 5. An interval of 0 never retriggers.
TEST(MultiRetrigger, R32RetriggersOnTicks2And4LoweringBy4AndR80Never) {
    struct Case {
        uint8_t param;
        std::vector<bool> switched;  // per tick 1..5: did the channel move to the other voice
        std::vector<int32_t> volume;
    };
    for (const Case& c : {Case{0x32, {false, true, false, true, false}, {32, 28, 28, 24, 24}},
                          Case{0x80, {false, false, false, false, false}, {32, 32, 32, 32, 32}}}) {
        OneChannel song({{0, 0, note(C4, INS, EFFECT_MULTI_RETRIGGER, c.param)}});
        // Tick 0 starts the note itself and switches the voice for that reason, so the comparison
        // begins with tick 1.
        song.player.tick();
        for (int tick = 1; tick < 6; ++tick) {
            Voice* before = song.channel().voice;
            song.player.tick();
            EXPECT_EQ(song.channel().voice != before, c.switched[tick - 1])
                << "R" << std::hex << int(c.param) << " tick " << tick;
            EXPECT_EQ(song.channel().volume, c.volume[tick - 1]) << "tick " << tick;
        }
    }
}

// From volume 32, codes 1 to 5 subtract 1, 2, 4, 8 and 16, and codes 9 to D add the same amounts.
// Code 6 takes two thirds (21), 7 halves, E gives one and a half times (48) and F doubles. Codes 0
// and 8 change nothing. Interval 1 at speed 2 leaves room for exactly one retrigger, on tick 1.
TEST(MultiRetrigger, VolumeCodes) {
    const int32_t expected[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
    for (uint8_t code = 0; code < 16; ++code) {
        OneChannel song({{0, 0, note(C4, INS, EFFECT_MULTI_RETRIGGER, static_cast<uint8_t>(code << 4 | 1))}},
                        2);
        song.player.ticks(2);
        EXPECT_EQ(song.channel().volume, expected[code]) << "code " << int(code);
    }
}

// Each digit counts one tick more than its value, so T11 is two on and two off. Silence comes from
// an offset of -32 that cancels the volume of 32, and the voice's mix volume must follow in the
// same tick.
TEST(Tremor, T11IsOnTwoTicksThenOffTwo) {
    OneChannel song({{0, 0, note(C4, INS, EFFECT_TREMOR, 0x11)}});
    std::vector<bool> silent;
    for (int tick = 0; tick < 6; ++tick) {
        song.player.tick();
        silent.push_back(song.channel().volume_offset == -32);
        EXPECT_EQ(song.channel().voice->mix_volume == 0, silent.back()) << "tick " << tick;
    }
    EXPECT_EQ(silent, (std::vector<bool>{false, false, true, true, false, false}));
}

// Until tick 3 the old note must keep its voice, period and mix volume, even though the row has
// been read. The volume column counts from 0x10, so 0x20 sets 16, and this overrides the 32 that
// the instrument number would bring.
TEST(NoteDelay, ED3StartsTheNoteAtTick3AndLeavesTheVoiceAloneOtherwise) {
    OneChannel song({{0, 0, note(C4, INS)}, {1, 0, note(C5, INS, EFFECT_EXTENDED, 0xD3, 0x20)}});
    song.player.ticks(6);
    Voice* old_voice = song.channel().voice;
    const int32_t old_volume = old_voice->mix_volume;
    for (int tick = 0; tick < 6; ++tick) {
        song.player.tick();
        const bool started = tick >= 3;
        EXPECT_EQ(song.channel().voice != old_voice, started) << "tick " << tick;
        EXPECT_EQ(song.channel().period, started ? kC5Period : kC4Period) << "tick " << tick;
        if (!started) {
            EXPECT_EQ(song.channel().voice->mix_volume, old_volume) << "tick " << tick;
        }
    }
    EXPECT_EQ(song.channel().volume, 0x10);  // the volume column ran at the delayed start
}

// Param 4 means 4 * 256 = 1024 frames. The channel keeps its voice but loses the sample, and the
// offset never reaches the voice. The channel still remembers it for later use.
TEST(SampleOffset, BeyondTheSampleNoNoteAndTheChannelFallsSilent) {
    OneChannel song(
        {{0, 0, note(C4, INS)}, {1, 0, note(C5, 0, EFFECT_SAMPLE_OFFSET, 0x04)}});  // 1024 >= 1000
    song.player.ticks(6);
    Voice* voice = song.channel().voice;
    // Checked first, so that the null sample after the next tick is known to come from the offset.
    ASSERT_NE(voice->sample, nullptr);
    song.player.tick();
    EXPECT_EQ(song.channel().voice, voice);
    EXPECT_EQ(voice->sample, nullptr);
    EXPECT_EQ(voice->start_offset, 0u);
    EXPECT_EQ(song.channel().offset_memory, 1024u);
}

// The high digit slides right and the low digit left, on five ticks of the row. 250 + 75 is held
// at 255, 5 - 75 at 0, and 100 - 10 = 90 meets no limit.
TEST(PanningSlide, PxyStopsAtTheEnds) {
    struct Case {
        uint8_t panning_param, slide;
        int32_t expected;
    };
    for (const Case& c : {Case{250, 0xF0, 255}, Case{5, 0x0F, 0}, Case{100, 0x02, 90}}) {
        OneChannel song({{0, 0, note(C4, INS, EFFECT_SET_PANNING, c.panning_param)},
                         {1, 0, fx(EFFECT_PANNING_SLIDE, c.slide)}});
        song.player.ticks(12);
        EXPECT_EQ(song.channel().panning, c.expected);
    }
}

}  // namespace
}  // namespace quillet::test

namespace quillet::test {
namespace {

// One row at speed 6 after a C-4 with the fixture's instrument; `probe` reads the result.
struct RowCase {
    const char* name;
    Cell cell;
    int ticks;  // of the effect row, from its first tick
    int32_t (*probe)(TickPlayer&);
    int32_t expected;
};

int32_t period_of(TickPlayer& p) { return p.channel(0).period; }
int32_t volume_of(TickPlayer& p) { return p.channel(0).volume; }
int32_t panning_of(TickPlayer& p) { return p.channel(0).panning; }
int32_t global_of(TickPlayer& p) { return static_cast<int32_t>(p.replay().global_volume); }
// The fine-tune the replay plays the channel's sample with.
int32_t finetune_of(TickPlayer& p) {
    const Sample* sample = p.channel(0).voice->sample;
    // The two-argument finetune_of asks the replay, not the sample record. -999 stands for a voice
    // without a sample, so a channel that fell silent fails the case instead of matching it.
    return sample ? finetune_of(p.replay(), *sample) : -999;
}
// Index of the voice within the replay's array. Channel 0 alternates between voices 0 and 1, so
// each start flips this value.
int32_t started_voice(TickPlayer& p) { return static_cast<int32_t>(p.channel(0).voice - p.replay().voices); }

TEST(Effects, E5ySetsTheFinetuneInTheReplayAndLeavesTheLoadedSampleAlone) {
    // Two replays of one module: E57 in the first changes neither the sample record nor the
    // note periods of the second.
    OneChannel song({{0, 0, note(C4, INS)}, {1, 0, fx(EFFECT_EXTENDED, 0x57)}, {2, 0, note(C4, 0)}});
    // Two whole rows and the first tick of the third, so the fine-tune is read after a new note
    // has started and has to survive it.
    song.player.ticks(13);
    const Sample& sample = *song.player.channel(0).voice->sample;
    EXPECT_EQ(finetune_of(song.player.replay(), sample), 7);
    EXPECT_EQ(sample.finetune, 0) << "the loaded sample is not written";
    ReplayRecords records;
    Replay other;
    start_replay(other, song.player.module(), records);
    EXPECT_EQ(finetune_of(other, sample), 0);
}

TEST(Effects, SingleRowCommands) {
    // Fine commands (E1, E2, X) act once in the row, the sliding ones on ticks 1 to 5. Porta units
    // are 4 periods, so E12 moves 2 * 4 = 8 and 102 moves 5 * 2 * 4 = 40, but X counts single
    // periods. 1FF would reach 4608 - 5100 = -492 and stops at 56. Volumes are in hex: 0x50 is 80
    // and is limited to 64.
    const RowCase cases[] = {
        {"E12 fine porta up", fx(EFFECT_EXTENDED, 0x12), 6, period_of, kC4Period - 8},
        {"E23 fine porta down", fx(EFFECT_EXTENDED, 0x23), 6, period_of, kC4Period + 12},
        {"X13 extra fine up", fx(EFFECT_EXTRA_FINE_PORTA, 0x13), 6, period_of, kC4Period - 3},
        {"X24 extra fine down", fx(EFFECT_EXTRA_FINE_PORTA, 0x24), 6, period_of, kC4Period + 4},
        {"X33 does nothing", fx(EFFECT_EXTRA_FINE_PORTA, 0x33), 6, period_of, kC4Period},
        {"1FF stops at 56",
         fx(EFFECT_PORTA_UP, 0xFF),
         6,
         period_of,
         kC4Period - 5 * 0xFF * 4 < 56 ? 56 : kC4Period - 5 * 0xFF * 4},
        {"102 up by 8 a tick", fx(EFFECT_PORTA_UP, 0x02), 6, period_of, kC4Period - 40},
        {"203 down by 12 a tick", fx(EFFECT_PORTA_DOWN, 0x03), 6, period_of, kC4Period + 60},
        {"A20 slides up", fx(EFFECT_VOLUME_SLIDE, 0x20), 6, volume_of, 32 + 10},
        {"A03 slides down", fx(EFFECT_VOLUME_SLIDE, 0x03), 6, volume_of, 32 - 15},
        {"A23 up wins", fx(EFFECT_VOLUME_SLIDE, 0x23), 6, volume_of, 32 + 10},
        {"C50 limited to 64", fx(EFFECT_SET_VOLUME, 0x50), 1, volume_of, 64},
        {"EC3 cuts at tick 3", fx(EFFECT_EXTENDED, 0xC3), 4, volume_of, 0},
        {"EC3 not before", fx(EFFECT_EXTENDED, 0xC3), 3, volume_of, 32},
        {"EC0 does nothing", fx(EFFECT_EXTENDED, 0xC0), 6, volume_of, 32},
        {"E8C pans", fx(EFFECT_EXTENDED, 0x8C), 1, panning_of, 0xC0},
        {"8A0 pans", fx(EFFECT_SET_PANNING, 0xA0), 1, panning_of, 0xA0},
        {"G50 limited to 64", fx(EFFECT_GLOBAL_VOLUME, 0x50), 1, global_of, 64},
        {"G20", fx(EFFECT_GLOBAL_VOLUME, 0x20), 1, global_of, 0x20},
        {"H30 raises to at most 64", fx(EFFECT_GLOBAL_SLIDE, 0x30), 6, global_of, 64},
        {"E57 sets the sample's finetune", fx(EFFECT_EXTENDED, 0x57), 1, finetune_of, 7},
        {"E93 retriggers at tick 3", fx(EFFECT_EXTENDED, 0x93), 4, started_voice, 0},
        {"E93 not at tick 2", fx(EFFECT_EXTENDED, 0x93), 3, started_voice, 1},
        {"E90 never", fx(EFFECT_EXTENDED, 0x90), 6, started_voice, 1},
    };
    for (const RowCase& c : cases) {
        OneChannel song({{0, 0, note(C4, INS)}, {1, 0, note(C4, INS)}, {2, 0, c.cell}});
        song.player.ticks(12);  // two notes: the channel is on the second voice of its pair
        ASSERT_EQ(started_voice(song.player), 1);
        // Ticks count from 0, so running 4 ends just after tick 3. That is why the cut and
        // retrigger cases come in pairs of 4 and 3.
        song.player.ticks(c.ticks);
        EXPECT_EQ(c.probe(song.player), c.expected) << c.name;
    }
}

// Amiga periods halve per octave, so the offset is the difference between two notes' periods and
// not a fixed 64 per semitone. The third tick uses the low digit, 12 semitones: 1712 becomes 856.
TEST(Effects, AmigaArpeggioUsesTheNotePeriods) {
    SongBuilder module(1);
    const uint8_t instrument = module.add_instrument(module.add_sample());
    module.add_pattern(4, {{0, 0, Cell{C4, instrument, 0, EFFECT_ARPEGGIO, 0x0C}}});  // 00C: an octave up
    module.linear(false);
    TickPlayer player;
    player.start(module);
    player.ticks(3);
    EXPECT_EQ(player.channel(0).period, 1712);
    EXPECT_EQ(player.channel(0).period_offset, 856 - 1712);
}

// The envelope falls from 64 to 0 over 10 ticks, so position 5 lies at 32. The seventh tick is the
// command's own row start, which means the new position is evaluated at once. With no envelope the
// command is ignored and the value stays at the full 64.
TEST(Effects, EnvelopePositionOnlyWithAVolumeEnvelope) {
    for (const bool envelope : {true, false}) {
        SongBuilder module(1);
        const uint8_t instrument = module.add_instrument(module.add_sample());
        Instrument& record = module.instrument(instrument);
        if (envelope) {
            record.volume_points[0] = {0, 64};
            record.volume_points[1] = {10, 0};
            record.volume_point_count = 2;
            record.volume_envelope_flags = ENVELOPE_ON;
        }
        module.add_pattern(
            4, {{0, 0, Cell{C4, instrument, 0, 0, 0}}, {1, 0, Cell{0, 0, 0, EFFECT_ENVELOPE_POSITION, 5}}});
        TickPlayer player;
        player.start(module);
        player.ticks(7);
        EXPECT_EQ(player.channel(0).volume_env.value, envelope ? 32 : 64);
    }
}

}  // namespace
}  // namespace quillet::test
