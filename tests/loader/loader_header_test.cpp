// The module header: title, counts and the checks that refuse a module.
#include <cstring>
#include <string>

#include "player/effects.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

using LoaderHeader = LoaderTest;

// Writes the header followed by fields.patterns one-row patterns with no cell data, so the file
// always holds as many patterns as its header claims. Tests that need the two to disagree use
// XmWriter directly.
std::vector<uint8_t> module_with(const HeaderFields& fields) {
    XmWriter m;
    m.header(fields);
    for (uint16_t p = 0; p < fields.patterns; ++p) m.pattern(1, {});
    return m.bytes();
}

TEST_F(LoaderHeader, PlainModuleSetsEverySongField) {
    HeaderFields f;
    f.song_length = 3;
    f.restart_position = 1;
    f.patterns = 2;
    f.orders = {1, 0, 1};
    f.flags = 1;
    f.speed = 5;
    f.bpm = 150;
    ASSERT_TRUE(load(module_with(f)));
    const Module& s = module();
    EXPECT_STREQ(player().title, "test module");
    EXPECT_EQ(s.channel_count, 4u);
    EXPECT_EQ(s.song_length, 3);
    EXPECT_EQ(s.restart_position, 1);
    EXPECT_EQ(s.pattern_count, 2);
    EXPECT_EQ(s.instrument_count, 0);
    EXPECT_EQ(s.flags, 1);
    EXPECT_EQ(s.default_speed, 5);
    EXPECT_EQ(s.default_bpm, 150);
    const Replay& r = replay();
    EXPECT_EQ(r.module, &s);
    EXPECT_EQ(r.speed, 5u);
    // Derived from the tempo alone: 120000 / 150 = 800 frames per tick. The speed of 5 is stored
    // separately and takes no part.
    EXPECT_EQ(r.tick_frames, 800u);
    EXPECT_EQ(r.global_volume, 64u);
    EXPECT_EQ(r.tick_frames_left, 0u);
    EXPECT_EQ(r.tick, 0u);
    EXPECT_EQ(r.next_order, 0);
    EXPECT_EQ(r.next_row, 0);
    EXPECT_EQ(s.orders[0], 1);
    EXPECT_EQ(s.orders[2], 1);
}

// Bytes outside 32..127 are dropped and the rest close up, so "Ab", 0x1A, "c" gives "Abc". Names
// are also cut at 20 characters. The same Player serves each case, so text left over from the
// previous load would show up here.
TEST_F(LoaderHeader, TitleKeepsOnlyBytes32To127) {
    struct Case {
        std::string name;
        const char* title;
    } cases[] = {
        {"Ab\x1A"
         "c",
         "Abc"},
        {std::string("\x01\x1F\x80\xFF\x90\x0A", 6), ""},
        {std::string(" ~\x7F\x80", 4), " ~\x7F"},
        {"exactly twenty chars", "exactly twenty chars"},
        {"longer than twenty characters", "longer than twenty c"},
    };
    for (const Case& c : cases) {
        HeaderFields f;
        f.name = c.name;
        ASSERT_TRUE(load(module_with(f))) << c.title;
        EXPECT_STREQ(player().title, c.title);
        size_t copied = std::strlen(c.title);
        // Four zero bytes must follow the text, not just a terminator. For a 20-character title
        // this reads indexes 20 to 23, so the title buffer has to be at least 24 bytes long.
        for (size_t i = copied; i < copied + 4; ++i) EXPECT_EQ(player().title[i], 0) << c.title;
    }
}

// A song length from 1 to 256 is accepted, 256 being the size of the order table, and at least one
// pattern is required. Both ends of the length range are tried with the values just outside them.
TEST_F(LoaderHeader, SongLengthAndPatternCountChecks) {
    struct Case {
        uint16_t song_length;
        uint16_t patterns;
        bool loads;
    } cases[] = {
        {0, 1, false}, {1, 1, true}, {256, 1, true}, {257, 1, false}, {0xFFFF, 1, false}, {1, 0, false}};
    for (const Case& c : cases) {
        HeaderFields f;
        f.song_length = c.song_length;
        f.patterns = c.patterns;
        EXPECT_EQ(load(module_with(f)), c.loads) << c.song_length << " " << c.patterns;
        if (c.loads) {
            EXPECT_EQ(module().song_length, c.song_length);
        }
    }
}

// The high byte of the field is ignored before the range check: 0x0104 loads as 4 channels, while
// 0x0100 has a low byte of 0 and is refused.
TEST_F(LoaderHeader, ChannelCountIsTheLowByteFrom1To64) {
    struct Case {
        uint16_t field;
        bool loads;
        uint32_t channels;
    } cases[] = {{0, false, 0},
                 {1, true, 1},
                 {64, true, 64},
                 {65, false, 0},
                 {0x0104, true, 4},
                 {0x0100, false, 0},
                 {255, false, 0}};
    for (const Case& c : cases) {
        HeaderFields f;
        f.channels = c.field;
        ASSERT_EQ(load(module_with(f)), c.loads) << c.field;
        if (!c.loads) continue;
        EXPECT_EQ(module().channel_count, c.channels);
        EXPECT_EQ(module().patterns[0].row_count, 1);
    }
}

// A tick lasts 120000 / bpm frames, rounded down: 120000 / 255 = 470.6 gives 470, and 0xFFFF gives
// 1. A bpm of 0 is treated as 1, which avoids dividing by zero.
TEST_F(LoaderHeader, TempoFromBpmWithZeroAsSlowest) {
    struct Case {
        uint16_t bpm;
        uint32_t tick_frames;
    } cases[] = {{125, 960}, {0, 120000}, {1, 120000}, {32, 3750}, {255, 470}, {0xFFFF, 1}};
    for (const Case& c : cases) {
        HeaderFields f;
        f.bpm = c.bpm;
        // A speed of 0 is neither refused nor replaced, so replay code has to cope with it.
        f.speed = 0;
        ASSERT_TRUE(load(module_with(f)));
        EXPECT_EQ(replay().tick_frames, c.tick_frames) << c.bpm;
        EXPECT_EQ(replay().speed, 0u);
    }
}

// Channel i has voices 2i and 2i + 1 and starts on the even one, so channel 3 points at voice 6.
// Only that first voice gets a step of kStepOne; its partner stays at 0, and no sample is attached
// yet.
TEST_F(LoaderHeader, VoicesAndChannelsStartOnTheFirstVoiceOfEachPair) {
    HeaderFields f;
    f.channels = 4;
    ASSERT_TRUE(load(module_with(f)));
    const Replay& s = replay();
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.channels[i].voice, &s.voices[2 * i]);
        EXPECT_EQ(s.voices[2 * i].step, kStepOne);
        EXPECT_EQ(s.voices[2 * i + 1].step, 0u);
        EXPECT_EQ(s.voices[2 * i].sample, nullptr);
        EXPECT_EQ(s.channels[i].period, 0);
        EXPECT_EQ(s.channels[i].fade_volume, 0);
    }
}

// The first pattern is looked for at 60 + header size, so a size of 0 makes the header's own
// fields double as a pattern header.
TEST_F(LoaderHeader, HeaderSizeZeroReadsThePatternAtOffset60) {
    // The order table still comes from 80..335, but the first pattern header is read at 60:
    // its row count is bytes 65..66 (song length high byte, restart position low byte) and
    // its packed size bytes 67..68 (restart position high byte, channel count low byte).
    struct Case {
        // The low byte of this value lands in the high byte of the little-endian row count: 3
        // gives 0x0300, or 768 rows. A value of 0 gives a pattern without rows, which must load
        // too.
        uint16_t restart_position;
        uint16_t rows;
    } cases[] = {{0, 0}, {1, 0x0100}, {3, 0x0300}};
    for (const Case& c : cases) {
        HeaderFields f;
        f.header_size = 0;
        f.restart_position = c.restart_position;
        f.orders = {0};
        XmWriter m;
        m.header(f);
        ASSERT_TRUE(load(m.bytes())) << c.rows;
        EXPECT_EQ(module().patterns[0].row_count, c.rows);
        // Channel count 4 becomes the high byte, claiming 1024 packed bytes. That is more than the
        // module holds, and the load must still succeed.
        EXPECT_EQ(module().patterns[0].packed_size, 0x0400);
        EXPECT_EQ(module().orders[0], 0);
        EXPECT_EQ(module().channel_count, 4u);
    }
}

// Playback may index patterns by any order inside the song length, so the loader extends the list
// to the highest such order plus one. Here that is 5 + 1 = 6: patterns 0 to 2 come from the file
// and 3 to 5 are made up.
TEST_F(LoaderHeader, OrdersBeyondTheFileAddEmpty64RowPatterns) {
    HeaderFields f;
    f.patterns = 3;
    f.song_length = 2;
    f.orders = {5, 0, 9};  // 9 lies beyond the song length and does not count
    ASSERT_TRUE(load(module_with(f)));
    const Module& s = module();
    ASSERT_EQ(s.pattern_count, 6);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(s.patterns[p].row_count, 1) << p;
    for (int p = 3; p < 6; ++p) {
        EXPECT_EQ(s.patterns[p].row_count, 64) << p;
        EXPECT_EQ(s.patterns[p].packed_size, 0) << p;
        ASSERT_NE(s.patterns[p].cells, nullptr);
        // 64 rows times the 4 channels a default header has.
        for (int i = 0; i < 64 * 4; ++i) {
            const Cell& c = s.patterns[p].cells[i];
            ASSERT_EQ(c.note | c.instrument | c.volume | c.effect | c.param, 0);
        }
    }
}

// The count is the larger of the header's count and the highest used order plus one: here 5
// against 2.
TEST_F(LoaderHeader, MorePatternsThanTheOrdersUseAreKept) {
    HeaderFields f;
    f.patterns = 5;
    f.orders = {1};
    ASSERT_TRUE(load(module_with(f)));
    EXPECT_EQ(module().pattern_count, 5);
}

TEST_F(LoaderHeader, InstrumentCountZeroGivesTheEmptyInstrument) {
    HeaderFields f;
    f.instruments = 0x0100;  // low byte 0
    XmWriter m;
    // One row for 4 channels: a cell with each field set, then three empty ones. The cell names
    // instrument 1, which this module does not have.
    m.header(f).pattern(1, full_cell(49, 1, 0x40, EFFECT_SET_VOLUME, 0x20) + empty_cells(3));
    ASSERT_TRUE(load(m.bytes()));
    // The count keeps the whole 16-bit field although its low byte is what decides. Here it reads
    // 256 while instruments points at a single shared object, so it must not be used as a bound
    // for indexing.
    EXPECT_EQ(module().instrument_count, 0x0100);
    EXPECT_EQ(module().instruments, &empty_instrument);
    const Cell& c = module().patterns[0].cells[0];
    EXPECT_EQ(c.note, 49);
    // The reference to instrument 1 is cleared to 0, while the note and volume of the same cell
    // survive.
    EXPECT_EQ(c.instrument, 0);
    EXPECT_EQ(c.volume, 0x40);
    const Instrument& empty = module().instruments[0];
    for (const Sample* slot : empty.samples) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(empty.sample_map[0], 0);
    EXPECT_EQ(empty.fadeout, 0);
}

}  // namespace
}  // namespace quillet::test
