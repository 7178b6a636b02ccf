// The three source forms: memory reads and seeks, the file form on a real file, and the
// resource form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/heap.h"
#include "player/loader.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

struct SourceTest : ::testing::Test {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    Source& source() { return player->source; }
};

TEST_F(SourceTest, MemoryReadsCopyWhatThereIsAndMoveByTheRequest) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(open_source(*player, data, sizeof(data), SourceKind::memory));
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof(out));
    read_source(source(), out, 3);
    EXPECT_EQ(source().position, 3u);
    EXPECT_EQ(out[2], 3);
    read_source(source(), out, 4);  // 2 bytes left
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 3);  // untouched beyond what arrived
    EXPECT_EQ(source().position, 7u);
    std::memset(out, 0xEE, sizeof(out));
    read_source(source(), out, 2);  // past the end: nothing, position stays
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(source().position, 7u);
    close_source(*player);
}

TEST_F(SourceTest, MemorySeeksOnlyWithinTheData) {
    const uint8_t data[10] = {};
    ASSERT_TRUE(open_source(*player, data, sizeof(data), SourceKind::memory));
    constexpr SeekFrom kStart = SeekFrom::start, kHere = SeekFrom::current;
    struct Step {
        int32_t offset;
        SeekFrom from;
        uint32_t position;
    } steps[] = {{4, kStart, 4},
                 {3, kHere, 7},
                 {-7, kHere, 0},
                 {-1, kHere, 0},
                 {10, kStart, 10},
                 {11, kStart, 10},
                 {-1, kStart, 10},
                 {1, kHere, 10},
                 {-10, kHere, 0},
                 {INT32_MIN, kHere, 0},
                 {INT32_MAX, kHere, 0}};
    for (const Step& s : steps) {
        seek_source(source(), s.offset, s.from);
        EXPECT_EQ(source().position, s.position)
            << s.offset << (s.from == kStart ? " from the start" : " from here");
    }
}

TEST_F(SourceTest, MemoryPositionPastTheEndNeverWrapsBackIntoTheData) {
    const uint8_t data[4] = {9, 9, 9, 9};
    ASSERT_TRUE(open_source(*player, data, sizeof(data), SourceKind::memory));
    seek_source(source(), 3, SeekFrom::start);
    uint8_t byte = 0;
    std::vector<uint8_t> big(16);
    read_source(source(), big.data(), UINT32_MAX);  // one byte arrives, position saturates
    EXPECT_EQ(big[0], 9);
    read_source(source(), &byte, 1);
    EXPECT_EQ(byte, 0);
}

std::filesystem::path temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto path =
        std::filesystem::temp_directory_path() /
        ("quillet-loader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST_F(SourceTest, FileFormLoadsTheSameSongAsMemory) {
    HeaderFields f;
    f.channels = 2;
    f.instruments = 2;
    f.header_size = 300;
    SampleFields s;
    s.length = 6, s.type = 0x01, s.loop_start = 2, s.loop_length = 3, s.data = {1, 2, 3, 4, 5, 6};
    InstrumentFields i, empty;
    i.header_size = 250;  // shorter than read: the file moves back
    i.samples = {s};
    empty.header_size = 29;
    XmWriter m;
    m.header(f).pattern(2, full_cell(3, 1, 4, 5, 6) + empty_cells(3)).instrument(empty).instrument(i);
    const std::vector<uint8_t> bytes = m.bytes();
    const auto path = temp_file("song.xm", bytes);

    player->heap = heap_create();
    ASSERT_TRUE(open_source(*player, path.string().c_str(), 0, SourceKind::file));
    ASSERT_TRUE(load_module(*player));
    close_source(*player);
    const Sample* from_file = player->module.instruments[1].samples[0];
    ASSERT_NE(from_file, nullptr);
    std::vector<int16_t> file_frames(from_file->data, from_file->data + 9);
    Cell file_cell = player->module.patterns[0].cells[0];
    heap_destroy(player->heap);

    player->heap = heap_create();
    ASSERT_TRUE(open_source(*player, bytes.data(), static_cast<uint32_t>(bytes.size()), SourceKind::memory));
    ASSERT_TRUE(load_module(*player));
    const Sample* from_memory = player->module.instruments[1].samples[0];
    EXPECT_EQ(file_frames, std::vector<int16_t>(from_memory->data, from_memory->data + 9));
    EXPECT_EQ(std::memcmp(&file_cell, &player->module.patterns[0].cells[0], sizeof(Cell)), 0);
    EXPECT_EQ(file_frames[5], file_frames[2]);  // the loop fix-up frame
    heap_destroy(player->heap);
    player->heap = nullptr;
    std::filesystem::remove(path);
}

TEST_F(SourceTest, FileFormShortReadsLeaveTheRestAsItWas) {
    const auto path = temp_file("short.bin", {1, 2, 3});
    ASSERT_TRUE(open_source(*player, path.string().c_str(), 0, SourceKind::file));
    uint8_t out[6] = {7, 7, 7, 7, 7, 7};
    read_source(source(), out, 6);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 7);
    seek_source(source(), 1, SeekFrom::start);
    read_source(source(), out, 1);
    EXPECT_EQ(out[0], 2);
    seek_source(source(), -5, SeekFrom::current);  // before the start: refused
    read_source(source(), out, 1);
    EXPECT_EQ(out[0], 3);
    close_source(*player);
    close_source(*player);
    std::filesystem::remove(path);
}

TEST_F(SourceTest, AMissingFileDeliversNothingAndTheLoadFails) {
    const auto path = std::filesystem::temp_directory_path() / "quillet-loader-no-such-file.xm";
    std::filesystem::remove(path);
    EXPECT_FALSE(open_source(*player, path.string().c_str(), 0, SourceKind::file));
    EXPECT_NE(source().error, 0u);
    player->heap = heap_create();
    EXPECT_FALSE(load_module(*player));
    close_source(*player);
    heap_destroy(player->heap);
    player->heap = nullptr;
}

TEST_F(SourceTest, AMissingResourceHasLengthZero) {
    EXPECT_FALSE(open_source(*player, "QUILLET_NO_SUCH_SONG", 0, SourceKind::resource));
    EXPECT_EQ(source().length, 0u);
    uint8_t byte = 5;
    read_source(source(), &byte, 1);
    EXPECT_EQ(byte, 5);
}

#ifdef QUILLET_TEST_RESOURCE
TEST_F(SourceTest, ResourceFormLoadsTheProgramsOwnResource) {
    ASSERT_TRUE(open_source(*player, "QUILLET_TEST_SONG", 0, SourceKind::resource));
    EXPECT_GT(source().length, 336u);
    player->heap = heap_create();
    ASSERT_TRUE(load_module(*player));
    close_source(*player);
    const Module& song = player->module;
    EXPECT_STREQ(player->title, "resource song");
    EXPECT_EQ(song.channel_count, 2u);
    EXPECT_EQ(song.patterns[0].cells[0].note, 49);
    EXPECT_EQ(song.patterns[0].cells[0].instrument, 1);
    const Sample* sample = song.instruments[0].samples[0];
    ASSERT_NE(sample, nullptr);
    // Deltas 1, 2, 3, 4; the forward loop over frames 1..2 makes frame [3] a copy of [1].
    EXPECT_EQ(std::vector<int16_t>(sample->data, sample->data + 4),
              (std::vector<int16_t>{256, 768, 1536, 768}));
    heap_destroy(player->heap);
    player->heap = nullptr;
}
#endif

}  // namespace
}  // namespace quillet::test
