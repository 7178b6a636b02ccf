// The module source: reads and seeks within the bytes in memory.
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

// GoogleTest builds a new fixture for each test, so no position carries over from one test to
// another.
struct SourceTest : ::testing::Test {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    Source& source() { return player->source; }
};

TEST_F(SourceTest, MemoryReadsCopyWhatThereIsAndMoveByTheRequest) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(open_source(*player, data, sizeof(data)));
    uint8_t out[8];
    // The 0xEE fill shows which bytes a read leaves alone.
    std::memset(out, 0xEE, sizeof(out));
    read_source(source(), out, 3);
    EXPECT_EQ(source().position, 3u);
    EXPECT_EQ(out[2], 3);
    // The position moves by the 4 bytes asked for, not the 2 that arrive: 3 + 4 = 7, beyond the 5
    // bytes of data.
    read_source(source(), out, 4);  // 2 bytes left
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 3);  // untouched beyond what arrived
    EXPECT_EQ(source().position, 7u);
    std::memset(out, 0xEE, sizeof(out));
    read_source(source(), out, 2);  // past the end: nothing, position stays
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(source().position, 7u);
}

TEST_F(SourceTest, MemorySeeksOnlyWithinTheData) {
    const uint8_t data[10] = {};
    ASSERT_TRUE(open_source(*player, data, sizeof(data)));
    constexpr SeekFrom kStart = SeekFrom::start, kHere = SeekFrom::current;
    // The steps run in order on one source, so each starts where the one before ended. A target
    // from 0 up to and including the size, 10, is taken; any other leaves the position alone, as
    // when 11 from the start stays at 10.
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
    ASSERT_TRUE(open_source(*player, data, sizeof(data)));
    // One byte is left from here. In 32 bits, 3 + UINT32_MAX would wrap to 2, back inside the
    // data.
    seek_source(source(), 3, SeekFrom::start);
    uint8_t byte = 0;
    // Sixteen bytes are enough despite the huge request, since only bytes that exist are copied.
    std::vector<uint8_t> big(16);
    read_source(source(), big.data(), UINT32_MAX);  // one byte arrives, position saturates
    EXPECT_EQ(big[0], 9);
    // Every data byte is 9, so a wrapped position would turn this zero into 9.
    read_source(source(), &byte, 1);
    EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace quillet::test
