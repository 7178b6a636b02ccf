// The player control against a simulated device and clock: what start_song leaves in the
// buffer, which blocks the output thread renders and when, pause, volume, play-once and stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "platform/test/simulated_audio.h"
#include "player/control.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/source.h"
#include "tests/support/test_files.h"
#include "tests/support/xm_writer.h"

namespace quillet {
namespace {

constexpr uint32_t kBlockSamples = kBlockFrames * 2;
constexpr uint32_t kBlockBytes = kBlockSamples * 2;

const std::vector<uint8_t>& demo_module() {
    static const std::vector<uint8_t> bytes = test::read_file(test::demo_song_path());
    return bytes;
}

// A module of one channel and one empty pattern of `rows` rows at one tick (960 frames) per row
// and no instruments: a play-once song that ends as row rows - 1 begins, after (rows - 1) * 960
// frames.
std::vector<uint8_t> silent_module(uint16_t rows) {
    test::HeaderFields header;
    header.name = "short";
    header.channels = 1;
    header.speed = 1;
    header.bpm = 125;  // 960 frames per tick
    return test::XmWriter().header(header).pattern(rows, {}).bytes();
}

std::unique_ptr<Player> new_player() { return std::unique_ptr<Player>(new Player()); }

// The song's first `blocks` blocks as render_block makes them, outside the control.
std::vector<int16_t> reference_render(const std::vector<uint8_t>& module, uint32_t blocks,
                                      int32_t divisor = kFullVolumeDivisor) {
    auto player = new_player();
    player->volume_divisor.store(divisor);
    player->heap = heap_create();
    open_source(*player, module.data(), static_cast<uint32_t>(module.size()));
    EXPECT_TRUE(load_module(*player));
    std::vector<int16_t> frames;
    for (uint32_t i = 0; i < blocks; ++i) {
        const int16_t* block = player->wave_buffer + player->write_block * kBlockSamples;
        render_block(*player);
        frames.insert(frames.end(), block, block + kBlockSamples);
    }
    heap_destroy(player->heap);
    return frames;
}

bool block_equals(const Player& player, uint32_t block, const std::vector<int16_t>& reference,
                  uint32_t index) {
    return std::memcmp(player.wave_buffer + block * kBlockSamples,
                       reference.data() + size_t{index} * kBlockSamples,
                       kBlockBytes) == 0;
}

bool block_is_silent(const Player& player, uint32_t block) {
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        if (player.wave_buffer[block * kBlockSamples + i] != 0) return false;
    }
    return true;
}

// What the test sees at every sleep of the output thread.
struct Step {
    uint32_t write_block;
    uint32_t position_queries;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(demo_module().empty()) << "tools/demo/demo.xm is missing";
        player = new_player();
        player->platform = &audio;
        audio.on_sleep = [](SimulatedAudio&, void* self) { static_cast<ControlTest*>(self)->sleep_hook(); };
        audio.on_sleep_context = this;
    }
    void TearDown() override { stop_song(*player); }

    void* start(const std::vector<uint8_t>& module, uint32_t flags = 0) {
        return start_song(*player, module.data(), module.size(), flags);
    }

    // Runs the output thread on this thread; `script` is called at each sleep with the sleep's
    // number (1, 2, ...) and stops the thread by returning false.
    void run_thread(std::function<bool(uint32_t)> each_sleep) {
        script = std::move(each_sleep);
        steps.clear();
        audio.run_thread();
    }

    void sleep_hook() {
        steps.push_back({player->write_block, audio.position_queries});
        if (script && !script(static_cast<uint32_t>(steps.size()))) player->stop_request.store(1);
    }

    SimulatedAudio audio;
    std::unique_ptr<Player> player;
    std::function<bool(uint32_t)> script;
    std::vector<Step> steps;
};

TEST_F(ControlTest, StartLoadsPrefillsSixteenBlocksAndStartsTheDevice) {
    std::vector<int16_t> reference = reference_render(demo_module(), kWaveBlocks);
    void* handle = start(demo_module());
    ASSERT_EQ(handle, static_cast<void*>(&player->device));
    EXPECT_STREQ(song_title(*player), "Quillet demo");
    EXPECT_EQ(player->write_block, 0u);
    EXPECT_EQ(std::memcmp(player->wave_buffer, reference.data(), kWaveBufferBytes), 0)
        << "the buffer must hold the song's first 16384 frames";
    EXPECT_TRUE(audio.prepared);
    EXPECT_EQ(audio.buffer, static_cast<const void*>(player->wave_buffer));
    EXPECT_EQ(audio.buffer_bytes, kWaveBufferBytes);
    EXPECT_TRUE(audio.written);
    EXPECT_EQ(audio.threads_started, 1u);
    EXPECT_EQ(player->stop_request.load(), 0u);
    EXPECT_EQ(player->volume_divisor.load(), kFullVolumeDivisor) << "an unset volume starts at full";
}

// The thread renders, one per sleep, every block from write_block up to the block that was
// playing at its last position query, including across the 32-bit wrap of the position.
TEST_F(ControlTest, ThreadRendersExactlyTheBlocksTheDeviceLeftBehind) {
    std::vector<int16_t> reference = reference_render(demo_module(), 48);
    ASSERT_NE(start(demo_module()), nullptr);
    audio.position_follows_clock = false;
    struct Move {
        uint32_t at_sleep;
        uint32_t position;
    };
    const Move moves[] = {
        {3, 5 * kBlockBytes + 100},  // blocks 0..4 played
        {12, 0xFFFFFFFFu - 100},     // block 15 playing, just before the wrap
        {30, 3 * kBlockBytes},       // wrapped: blocks 15, 0, 1, 2 played
    };
    run_thread([&](uint32_t sleep) {
        for (const Move& move : moves) {
            if (move.at_sleep == sleep) audio.position_bytes = move.position;
        }
        return sleep < 45;
    });
    // Sleep k is followed by a render exactly when write_block had not reached the playing
    // block; each render moves write_block by one.
    std::vector<uint32_t> rendered_after;  // sleep numbers after which a block was rendered
    for (size_t i = 1; i < steps.size(); ++i) {
        uint32_t advance = (steps[i].write_block + kWaveBlocks - steps[i - 1].write_block) % kWaveBlocks;
        ASSERT_LE(advance, 1u) << "more than one block between two sleeps at sleep " << i;
        if (advance) {
            rendered_after.push_back(static_cast<uint32_t>(i));
            EXPECT_EQ(steps[i].position_queries, steps[i - 1].position_queries)
                << "catching up must not ask for the position again (sleep " << i << ")";
        }
    }
    EXPECT_EQ(rendered_after.size(), 5u + 10u + 4u);
    EXPECT_EQ(steps.back().write_block, 3u);
    // The position was asked once at the start and once more after each catch-up, plus once per
    // sleep while idle: never during the 19 renders.
    EXPECT_EQ(audio.position_queries, steps.size() - rendered_after.size());
    // What landed in the blocks is the song going on: blocks 0..2 hold rendered blocks 32..34,
    // blocks 3..15 blocks 19..31.
    for (uint32_t block = 0; block < kWaveBlocks; ++block) {
        uint32_t song_block = block < 3 ? 32 + block : 16 + block;
        EXPECT_TRUE(block_equals(*player, block, reference, song_block)) << "block " << block;
    }
}

// With a device that plays in real time, the thread keeps in step, and after a stall of 300 ms
// catches up block by block, one per 5 ms sleep.
TEST_F(ControlTest, ThreadCatchesUpAfterAStall) {
    ASSERT_NE(start(demo_module()), nullptr);
    constexpr uint32_t kStallAt = 100;
    constexpr uint32_t kStallMs = 300;
    run_thread([&](uint32_t sleep) {
        if (sleep == kStallAt) audio.clock_ms += kStallMs;
        return sleep < 260;
    });
    auto played_block = [&](size_t step) {
        // The clock when sleep step + 1 was recorded: 5 ms per sleep, plus the stall (added
        // right after sleep kStallAt was recorded).
        uint32_t ms = static_cast<uint32_t>(step + 1) * 5 + (step + 1 > kStallAt ? kStallMs : 0);
        return (ms * kSimulatedBytesPerMs / kBlockBytes) % kWaveBlocks;
    };
    // Before the stall the thread is never more than one block behind what plays.
    for (size_t i = 10; i < kStallAt; ++i) {
        uint32_t behind = (played_block(i) + kWaveBlocks - steps[i].write_block) % kWaveBlocks;
        EXPECT_LE(behind, 1u) << "at sleep " << i + 1;
    }
    // After the stall, 14 blocks have been played that the thread has not yet refilled; it
    // renders them one per sleep without asking for the position until it has caught up.
    size_t i = kStallAt;
    while (i + 1 < steps.size() && steps[i + 1].write_block == steps[i].write_block) ++i;
    uint32_t behind_after_stall = 0;
    uint32_t queries = steps[i].position_queries;
    while (i + 1 < steps.size() && steps[i + 1].write_block != steps[i].write_block) {
        EXPECT_EQ(steps[i + 1].write_block, (steps[i].write_block + 1) % kWaveBlocks);
        EXPECT_EQ(steps[i + 1].position_queries, queries);
        ++behind_after_stall;
        ++i;
    }
    EXPECT_GE(behind_after_stall, kStallMs * kSimulatedBytesPerMs / kBlockBytes);
    // And afterwards it is back in step.
    for (size_t k = kStallAt + 40; k < steps.size(); ++k) {
        uint32_t behind = (played_block(k) + kWaveBlocks - steps[k].write_block) % kWaveBlocks;
        EXPECT_LE(behind, 1u) << "at sleep " << k + 1;
    }
}

TEST_F(ControlTest, PauseRendersSilenceAndHoldsPositionTimeAndStatsIndex) {
    std::vector<int16_t> reference = reference_render(demo_module(), 40);
    ASSERT_NE(start(demo_module()), nullptr);
    audio.position_follows_clock = false;
    Replay held{};
    uint32_t held_index = 0;
    uint32_t held_time = 0;
    run_thread([&](uint32_t sleep) {
        if (sleep == 2) audio.position_bytes = 4 * kBlockBytes;  // render blocks 0..3 (song 16..19)
        if (sleep == 10) {
            pause_song(*player);
            held = player->replay;
            held_index = player->stats_index.load();
            held_time = current_play_time(*player);
            audio.position_bytes = 10 * kBlockBytes;  // render blocks 4..9 while paused
        }
        if (sleep == 20) {
            EXPECT_EQ(player->replay.order_index, held.order_index);
            EXPECT_EQ(player->replay.row, held.row);
            EXPECT_EQ(player->replay.tick, held.tick);
            EXPECT_EQ(player->replay.tick_frames_left, held.tick_frames_left);
            EXPECT_EQ(player->replay.play_time_ms, held.play_time_ms);
            EXPECT_EQ(player->stats_index.load(), held_index);
            EXPECT_EQ(current_play_time(*player), held_time);
            resume_song(*player);
            audio.position_bytes = 12 * kBlockBytes;  // blocks 10, 11 go on with song block 20
        }
        return sleep < 30;
    });
    EXPECT_EQ(player->write_block, 12u);
    for (uint32_t block = 0; block < 4; ++block)
        EXPECT_TRUE(block_equals(*player, block, reference, 16 + block));
    for (uint32_t block = 4; block < 10; ++block) EXPECT_TRUE(block_is_silent(*player, block)) << block;
    EXPECT_TRUE(block_equals(*player, 10, reference, 20));
    EXPECT_TRUE(block_equals(*player, 11, reference, 21));
    EXPECT_NE(current_play_time(*player), 0u);
}

TEST_F(ControlTest, StartPausedPrefillsSilenceAndResumesFromTheBeginning) {
    std::vector<int16_t> reference = reference_render(demo_module(), 2);
    ASSERT_NE(start(demo_module(), SONG_START_PAUSED), nullptr);
    for (uint32_t block = 0; block < kWaveBlocks; ++block) EXPECT_TRUE(block_is_silent(*player, block));
    EXPECT_EQ(player->replay.play_time_ms, 0u);
    audio.position_follows_clock = false;
    run_thread([&](uint32_t sleep) {
        if (sleep == 2) {
            resume_song(*player);
            audio.position_bytes = 2 * kBlockBytes;
        }
        return sleep < 8;
    });
    EXPECT_TRUE(block_equals(*player, 0, reference, 0));
    EXPECT_TRUE(block_equals(*player, 1, reference, 1));
}

TEST(ControlVolume, VolumeMapsToTheDivisor) {
    struct Case {
        uint32_t volume;
        int32_t divisor;
    };
    const Case cases[] = {
        {0, 2147483600}, {1, 79}, {32, 48}, {64, 16}, {65, 16}, {200, 16}, {0xFFFFFFFFu, 16}};
    auto player = new_player();
    for (const Case& c : cases) {
        set_song_volume(*player, c.volume);
        EXPECT_EQ(player->volume_divisor.load(), c.divisor) << c.volume;
    }
}

TEST_F(ControlTest, VolumeSetBeforeStartAppliesAndSurvivesStops) {
    set_song_volume(*player, 32);
    std::vector<int16_t> reference = reference_render(demo_module(), kWaveBlocks, 48);
    ASSERT_NE(start(demo_module()), nullptr);
    EXPECT_EQ(std::memcmp(player->wave_buffer, reference.data(), kWaveBufferBytes), 0);
    stop_song(*player);
    EXPECT_EQ(player->volume_divisor.load(), 48);
    ASSERT_NE(start(demo_module()), nullptr);
    EXPECT_EQ(std::memcmp(player->wave_buffer, reference.data(), kWaveBufferBytes), 0);

    set_song_volume(*player, 0);
    ASSERT_NE(start(demo_module()), nullptr);
    for (uint32_t block = 0; block < kWaveBlocks; ++block) EXPECT_TRUE(block_is_silent(*player, block));
}

TEST_F(ControlTest, NullSourceStopsTheOldSongAndReturnsNull) {
    ASSERT_NE(start(demo_module()), nullptr);
    EXPECT_EQ(start_song(*player, nullptr, 0, 0), nullptr);
    EXPECT_EQ(audio.joins, 1u);
    EXPECT_EQ(audio.closes, 1u);
    EXPECT_EQ(audio.opens, 1u) << "nothing opens for a null source";
    EXPECT_EQ(player->device, nullptr);
    EXPECT_EQ(player->thread, nullptr);
    EXPECT_EQ(player->heap, nullptr);
    EXPECT_STREQ(song_title(*player), "");
}

TEST_F(ControlTest, AfterStopTheTitleIsEmptyAndTheQueriesGiveZero) {
    ASSERT_NE(start(demo_module()), nullptr);
    audio.position_follows_clock = false;
    run_thread([&](uint32_t sleep) {
        if (sleep == 2) audio.position_bytes = 6 * kBlockBytes;
        return sleep < 12;
    });
    ASSERT_NE(current_levels(*player), 0u);
    ASSERT_NE(current_play_time(*player), 0u);
    stop_song(*player);
    EXPECT_STREQ(song_title(*player), "");
    EXPECT_EQ(current_levels(*player), 0u);
    EXPECT_EQ(current_play_time(*player), 0u);
    for (const BlockStats& stats : player->block_stats) {
        EXPECT_EQ(stats.levels.load(), 0u);
        EXPECT_EQ(stats.time_ms.load(), 0u);
    }
    EXPECT_EQ(player->stats_index.load(), 0u);
    EXPECT_EQ(player->write_block, 0u);
    EXPECT_NE(player->stop_request.load(), 0u) << "the stop request stays set until the next start";
    EXPECT_EQ(audio.closes, 1u);
    stop_song(*player);  // idle: nothing more happens
    EXPECT_EQ(audio.closes, 1u);
    EXPECT_EQ(audio.joins, 1u);
}

TEST_F(ControlTest, PlayOnceEndsTheSongFromTheOutputThread) {
    // 40 rows end after row 39, at frame 38400: in block 37, after the pre-fill.
    std::vector<uint8_t> module = silent_module(40);
    ASSERT_NE(start(module, SONG_PLAY_ONCE), nullptr);
    run_thread([&](uint32_t sleep) { return sleep < 1000; });  // the thread ends by itself
    EXPECT_LT(steps.size(), 1000u);
    EXPECT_NE(player->stop_request.load(), 0u);
    EXPECT_EQ(player->device, nullptr);
    EXPECT_EQ(player->heap, nullptr);
    EXPECT_EQ(audio.closes, 1u);
    EXPECT_STREQ(song_title(*player), "");
    EXPECT_EQ(current_play_time(*player), 0u);
    // The next start waits for the ended thread before it uses the buffers again.
    ASSERT_NE(start(demo_module()), nullptr);
    EXPECT_EQ(audio.joins, 1u);
    EXPECT_STREQ(song_title(*player), "Quillet demo");
}

TEST_F(ControlTest, FailuresLeaveThePlayerIdle) {
    std::vector<uint8_t> not_a_module(400, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> module;
        uint32_t flags;
        void (*arrange)(SimulatedAudio&);
    };
    const Case cases[] = {
        // 10 rows end after row 9, at frame 9600, inside the 16384 frames of the pre-fill.
        {"play-once song shorter than the pre-fill",
         silent_module(10),
         SONG_PLAY_ONCE,
         [](SimulatedAudio&) {}},
        {"not a module", not_a_module, 0, [](SimulatedAudio&) {}},
        {"no device", demo_module(), 0, [](SimulatedAudio& a) { a.open_fails = true; }},
        {"device write fails", demo_module(), 0, [](SimulatedAudio& a) { a.write_fails = true; }},
        {"no thread", demo_module(), 0, [](SimulatedAudio& a) { a.thread_fails = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedAudio fresh;
        player->platform = &fresh;
        c.arrange(fresh);
        EXPECT_EQ(start_song(*player, c.module.data(), c.module.size(), c.flags), nullptr);
        EXPECT_EQ(player->device, nullptr);
        EXPECT_EQ(player->thread, nullptr);
        EXPECT_EQ(player->heap, nullptr);
        EXPECT_EQ(fresh.opens, fresh.closes) << "an opened device is closed again";
        EXPECT_FALSE(fresh.is_open);
        EXPECT_STREQ(song_title(*player), "");
        player->platform = &audio;
    }
}

// With a real thread and the real sleep: the thread fills in the background what the device
// reports as played, and stop_song waits for it.
TEST_F(ControlTest, RealThreadFillsInTheBackgroundAndStops) {
    std::vector<int16_t> reference = reference_render(demo_module(), 24);
    audio.real_threads = true;
    audio.on_sleep = nullptr;
    audio.position_follows_clock = false;
    audio.position_bytes = 8 * kBlockBytes;
    ASSERT_NE(start(demo_module()), nullptr);
    // The thread renders blocks 0..7 within 8 sleeps of 5 ms; give it ample time.
    for (int i = 0; i < 2000 && audio.sleeps < 40; ++i) sleep_ms(5);
    stop_song(*player);
    EXPECT_EQ(audio.joins, 1u);
    for (uint32_t block = 0; block < 8; ++block)
        EXPECT_TRUE(block_equals(*player, block, reference, 16 + block));
    for (uint32_t block = 8; block < kWaveBlocks; ++block)
        EXPECT_TRUE(block_equals(*player, block, reference, block));
}

}  // namespace
}  // namespace quillet
