// The block renderer: tick slicing, the song clock, the song's end, conversion and levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/heap.h"
#include "player/effects.h"
#include "player/render.h"
#include "tests/support/song_builder.h"

namespace quillet::test {
namespace {

struct Rendered {
    SongBuilder module{1};
    std::unique_ptr<Player> player = std::make_unique<Player>();
    Replay& replay() { return player->replay; }
    void start() {
        module.build(*player);
        player->volume_divisor = kFullVolumeDivisor;
    }
};

TEST(RenderBlock, At125BpmTheFirstBlockIsSlicesOf960And64) {
    Rendered r;
    r.module.add_pattern(4, {});
    r.start();
    render_block(*r.player);
    EXPECT_EQ(r.replay().play_time_ms, 20u + 1u);
    EXPECT_EQ(r.replay().tick_frames_left, 960u - 64u);
    EXPECT_EQ(r.replay().tick, 2u);  // row tick and tick 1 began in this block
    EXPECT_EQ(r.player->block_stats[0].time_ms, 21u);
    EXPECT_EQ(r.player->write_block, 1u);
}

TEST(RenderBlock, BpmZeroGives120000FramesPerTick) {
    Rendered r;
    r.module.bpm(0).add_pattern(4, {});
    r.start();
    EXPECT_EQ(r.replay().tick_frames, 120000u);
    for (int i = 0; i < 117; ++i) render_block(*r.player);
    EXPECT_EQ(r.replay().tick, 1u);  // 117 blocks are 119808 frames: still the first tick
    render_block(*r.player);
    EXPECT_EQ(r.replay().tick, 2u);
}

TEST(RenderBlock, PausedBlocksAreSilentAndTheSongStandsStill) {
    Rendered r;
    r.module.add_instrument(r.module.add_sample());
    r.module.add_pattern(4, {{0, 0, Cell{49, 1, 0, 0, 0}}});
    r.start();
    render_block(*r.player);
    const uint32_t time = r.replay().play_time_ms;
    r.player->paused = 1;
    render_block(*r.player);
    EXPECT_EQ(r.replay().play_time_ms, time);
    for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) ASSERT_EQ(r.player->wave_buffer[2 * kBlockFrames + i], 0);
    EXPECT_EQ(r.player->block_stats[2].levels, 0u);
}

// (order, row) of every row start, one row per block.
std::vector<std::pair<uint32_t, uint32_t>> row_starts(Rendered& r, int count) {
    r.replay().tick_frames = kBlockFrames;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int i = 0; i < count; ++i) {
        render_block(*r.player);
        out.emplace_back(r.replay().order_index, r.replay().row);
    }
    return out;
}

TEST(RenderBlock, TheSongLoopsToItsRestartPositionOrToZeroBeyondItsLength) {
    struct Case {
        uint16_t restart;
        std::vector<uint32_t> orders;
    };
    for (const Case& c :
         {Case{1, {0, 1, 2, 1, 2, 1}}, Case{3, {0, 1, 2, 0, 1, 2}}, Case{200, {0, 1, 2, 0, 1, 2}}}) {
        Rendered r;
        r.module.add_pattern(1, {});
        // Each order is a single row, so every block moves on by one order. Restart 3 already lies
        // beyond the last order, 2, and goes to 0 just as 200 does.
        r.module.orders({0, 0, 0}).speed(1).restart(c.restart);
        r.start();
        std::vector<uint32_t> orders;
        for (const auto& [order, row] : row_starts(r, 6)) orders.push_back(order);
        EXPECT_EQ(orders, c.orders) << "restart " << c.restart;
    }
}

TEST(RenderBlock, ABreakPastThePatternsEndPlaysAnEmptyRowThenMovesOn) {
    Rendered r;
    r.module.add_instrument(r.module.add_sample());
    r.module.add_pattern(2, {{0, 0, Cell{0, 0, 0, EFFECT_PATTERN_BREAK, 0x70}}});  // D70 into a 4-row pattern
    r.module.add_pattern(4, {{3, 0, Cell{49, 1, 0, 0, 0}}});
    r.module.orders({0, 1}).speed(1);
    r.start();
    const auto seen = row_starts(r, 4);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 70}, {0, 0}, {1, 70}}));
    EXPECT_EQ(r.replay().channels[0].voice->sample, nullptr);  // nothing of row 3 was read
}

// A song of two orders of a 2-row pattern with a note on its first row, speed 1.
void start_two_orders(Rendered& r, uint8_t play_once) {
    r.module.add_instrument(r.module.add_sample());
    r.module.add_pattern(2, {{0, 0, Cell{49, 1, 0, 0, 0}}});
    r.module.orders({0, 0}).speed(1);
    r.start();
    // The song's end releases this heap and clears the pointer. Where the song does not end, the
    // test has to destroy it.
    r.player->heap = heap_create();
    ASSERT_NE(r.player->heap, nullptr);
    r.player->play_once = play_once;
}

TEST(RenderBlock, APlayOnceSongEndsAfterItsLastRowHasSounded) {
    Rendered r;
    start_two_orders(r, 1);
    r.replay().tick_frames = kBlockFrames;  // one row per block
    for (int block = 0; block < 4; ++block) {
        ASSERT_TRUE(render_block(*r.player)) << "block " << block;
    }
    EXPECT_EQ(r.replay().order_index, 1u);
    EXPECT_EQ(r.replay().row, 1u);  // the last row, played whole
    EXPECT_EQ(r.player->write_block, 4u);
    // Where the next row would begin: the end is reported, and releasing the song is the
    // front's (finish_play_once), never the renderer's.
    EXPECT_FALSE(render_block(*r.player));
    EXPECT_NE(r.player->heap, nullptr);
    EXPECT_EQ(r.player->stop_request, 0u);
    EXPECT_EQ(r.player->write_block, 4u) << "the block is left unconverted";
    EXPECT_FALSE(render_block(*r.player)) << "the end stays reported";
    heap_destroy(r.player->heap);
}

TEST(RenderBlock, TheMeasuredLengthCountsPlaysAndTheLimit) {
    struct Case {
        uint32_t plays;
        uint64_t limit, frames;
    };
    // Four rows of 500 frames (240 BPM) a play; the second play starts at the restart position 0.
    for (const Case& c :
         {Case{1, 1u << 30, 2000}, Case{3, 1u << 30, 6000}, Case{1, 1500, 1500}, Case{0, 9000, 9000}}) {
        Rendered r;
        r.module.bpm(240);
        start_two_orders(r, 0);
        EXPECT_EQ(measure_play_once(r.player->module, c.plays, c.limit), c.frames) << c.plays << " plays";
        // A replay of its own: the player's replay has not moved, and the song is still there.
        EXPECT_EQ(r.replay().next_order, 0) << c.plays << " plays";
        EXPECT_EQ(r.replay().tick_frames_left, 0u) << c.plays << " plays";
        EXPECT_EQ(r.replay().channels[0].voice->sample, nullptr) << c.plays << " plays";
        ASSERT_NE(r.player->heap, nullptr);
        heap_destroy(r.player->heap);
    }
}

// Three orders (the song goes on from order 1 after the last) whose rows start new notes on
// two channels, so that the voices switch and fade, at 750 frames a row (160 BPM).
void compose_three_orders(Rendered& r) {
    const uint8_t low = r.module.add_instrument(r.module.add_sample(64, 40, 0, 97, 9000));
    const uint8_t high = r.module.add_instrument(r.module.add_sample(48, 220, 5, 31, -7000));
    r.module.add_pattern(3, {{0, 0, Cell{49, low, 0, 0, 0}}, {1, 1, Cell{61, high, 0, 0, 0}}});
    r.module.add_pattern(2, {{0, 1, Cell{52, low, 0, 0, 0}}, {1, 0, Cell{57, high, 0, 0, 0}}});
    r.module.orders({0, 1, 0}).speed(1).bpm(160).restart(1);
    r.start();
}

// The wave data of the first `frames` frames of a render block by block, where `block` renders
// one block and returns how many of its frames belong to the song.
template <typename RenderOne>
std::vector<int16_t> wave_of(Rendered& r, uint64_t frames, RenderOne block) {
    std::vector<int16_t> wave;
    while (wave.size() < 2 * frames) {
        // Taken before the call, because rendering moves write_block on to the next block.
        const int16_t* out = r.player->wave_buffer + r.player->write_block * kBlockFrames * 2;
        const uint32_t taken = block();
        const size_t take = std::min<size_t>(2 * taken, 2 * frames - wave.size());
        wave.insert(wave.end(), out, out + take);
        // A short block means that the song has ended; without this stop a render that returns 0
        // frames would loop forever.
        if (taken < kBlockFrames) break;
    }
    return wave;
}

TEST(RenderBlock, RenderingByPlaysEndsAtTheMeasuredLengthWithTheLoopingSongsFrames) {
    constexpr uint64_t kUnlimited = uint64_t{1} << 30;
    for (const uint32_t plays : {1u, 2u, 3u, 0u}) {
        Rendered looping, counted;
        compose_three_orders(looping);
        compose_three_orders(counted);
        const uint64_t limit = plays == 0 ? 20000 : kUnlimited;
        // Measured over the module the counted render then plays: the measure leaves it as it was.
        const uint64_t length = measure_play_once(counted.player->module, plays, limit);
        const std::vector<int16_t> expected = wave_of(looping, length, [&] {
            render_block(*looping.player);
            return kBlockFrames;
        });
        // Past the measured length: a counted render must end there by itself (one that never
        // ends stops at the limit).
        uint32_t left = plays;
        const uint64_t room = plays == 0 ? length : length + 3 * kBlockFrames;
        const std::vector<int16_t> got =
            wave_of(counted, room, [&] { return render_plays_block(*counted.player, left); });
        EXPECT_EQ(got.size(), 2 * length) << plays << " plays";
        EXPECT_TRUE(got == expected) << plays << " plays";
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v != 0; }));
    }
}

TEST(Conversion, RoundsHalfToEvenClampsAndScales) {
    struct Case {
        float mixed;
        int32_t divisor;
        int16_t sample;
    };
    // The value is rounded to an integer first and then scaled by 16 / divisor toward zero: -32768
    // * 16 / 48 is -10922.67 and gives -10922. Divisor 0 leaves 1 as it is, as 16 would, and NaN
    // becomes the lowest sample.
    for (const Case& c : {Case{40000.0f, 16, 32767},
                          Case{-40000.0f, 16, -32768},
                          Case{2.5f, 16, 2},
                          Case{3.5f, 16, 4},
                          Case{-2.5f, 16, -2},
                          Case{-0.5f, 16, 0},
                          Case{3000.0f, 48, 1000},
                          Case{3000.0f, 2147483600, 0},
                          Case{-32768.0f, 48, -10922},
                          Case{32767.4f, 16, 32767},
                          Case{1.0f, 0, 1},
                          Case{NAN, 16, -32768}}) {
        EXPECT_EQ(convert_sample(c.mixed, c.divisor), c.sample) << c.mixed << " / " << c.divisor;
    }
}

TEST(Conversion, AWholeBlockConvertsAsEachSampleDoesAndSumsEachSide) {
    std::vector<float> mixed(2 * kBlockFrames);
    // Ties, values beyond 16 bits, infinities and NaN. 0.49999997f must give 0, but adding 0.5 to
    // it in single precision makes 1.0, so rounding by adding a half and flooring would fail.
    const float edges[] = {0.5f,
                           1.5f,
                           2.5f,
                           -0.5f,
                           -1.5f,
                           -2.5f,
                           32766.5f,
                           32767.5f,
                           -32768.5f,
                           -32767.5f,
                           1e9f,
                           -1e9f,
                           INFINITY,
                           -INFINITY,
                           NAN,
                           0.49999997f,
                           4194303.5f,
                           -0.0f};
    uint32_t seed = 12345;
    for (size_t i = 0; i < mixed.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The fixed seed gives the same data on each run. After the edges the values stay within
        // about 9362 either way and mostly have fractions, so they exercise rounding and not the
        // limits.
        mixed[i] = i < std::size(edges) ? edges[i] : (static_cast<int32_t>(seed) / 32768) / 7.0f;
    }
    for (const int32_t divisor : {16, 0, 48, 79, 2147483600}) {
        std::vector<int16_t> out(2 * kBlockFrames);
        uint32_t left = 0, right = 0;
        convert_block(mixed.data(), out.data(), divisor, left, right);
        uint32_t want_left = 0, want_right = 0;
        for (size_t i = 0; i < mixed.size(); ++i) {
            ASSERT_EQ(out[i], convert_sample(mixed[i], divisor)) << mixed[i] << " / " << divisor;
            (i % 2 ? want_right : want_left) += std::abs(out[i]);
        }
        // Even indices are left and odd ones right. The magnitudes are summed as int, so a sample
        // of -32768 adds 32768.
        EXPECT_EQ(left, want_left);
        EXPECT_EQ(right, want_right);
    }
}

TEST(Levels, TheEntryAfterTheBlockHoldsTheMeanMagnitudes) {
    Rendered r;
    r.module.add_instrument(r.module.add_sample(64, 0, 0, 1000, 20000));  // full left
    r.module.add_pattern(4, {{0, 0, Cell{49, 1, 0, 0, 0}}});
    r.start();
    for (uint32_t block = 0; block < 3; ++block) {
        render_block(*r.player);
        const int16_t* out = r.player->wave_buffer + block * kBlockFrames * 2;
        uint32_t left = 0, right = 0;
        for (uint32_t i = 0; i < kBlockFrames; ++i) {
            left += std::abs(out[2 * i]);
            right += std::abs(out[2 * i + 1]);
        }
        // Left goes in the high 16 bits and right in the low 16; a mean is at most 32768, so
        // neither spills into the other. The levels go one entry after the block, while the time
        // of the first block is in entry 0.
        EXPECT_EQ(r.player->block_stats[block + 1].levels, (left / 1024) << 16 | (right / 1024));
        if (block == 2) {
            EXPECT_GT(left / 1024, 1000u);
            // Compares the sum and not the mean, since dividing by 1024 would hide a few small
            // stray samples.
            EXPECT_EQ(right, 0u);
        }
    }
}

}  // namespace
}  // namespace quillet::test
