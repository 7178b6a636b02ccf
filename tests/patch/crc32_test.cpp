// CRC-32, table and folding alike, against a bit-at-a-time reference: every length across the
// folding's thresholds, at every alignment, summed in one call and in two.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "patch/crc32.h"
#include "patch/crc32_folded.h"

namespace quillet::test {
namespace {

uint32_t BitByBit(const uint8_t* data, size_t size) {
    uint32_t crc = ~0u;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32(kCrc32Start, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(kCrc32Start, "", 0), 0u);
    const std::vector<uint8_t> zeros(1 << 20);
    EXPECT_EQ(Crc32(kCrc32Start, zeros.data(), zeros.size()), BitByBit(zeros.data(), zeros.size()));
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheReference) {
    std::mt19937 random(32);
    std::vector<uint8_t> bytes(4096 + 64);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t size = 0; size <= 1100; size += (size < 300 ? 1 : 7)) {
            const uint8_t* data = bytes.data() + offset;
            const uint32_t want = BitByBit(data, size);
            ASSERT_EQ(Crc32(kCrc32Start, data, size), want) << "offset " << offset << " size " << size;
            const size_t cut = size / 3;
            ASSERT_EQ(Crc32(Crc32(kCrc32Start, data, cut), data + cut, size - cut), want)
                << "offset " << offset << " size " << size << " in two at " << cut;
        }
    }
    EXPECT_EQ(Crc32(kCrc32Start, bytes.data() + 3, 4096 + 61), BitByBit(bytes.data() + 3, 4096 + 61));
}

TEST(Crc32, FoldingMatchesTheReferenceDirectly) {
    if (!CanFoldCrc32()) GTEST_SKIP() << "no carry-less multiplication on this processor";
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(2048);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    for (size_t size = 64; size <= bytes.size(); size += 16) {
        ASSERT_EQ(~Crc32Folded(~0u, bytes.data(), size), BitByBit(bytes.data(), size)) << "size " << size;
    }
}

}  // namespace
}  // namespace quillet::test
