// CRC-32 as zip computes it, the check block's bytes, and what the check makes of a file.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "patch/check_block.h"
#include "patch/crc32.h"
#include "tests/patch/patch_test_support.h"

namespace quillet::test {
namespace {

// One bit at a time, straight from the polynomial.
uint32_t BitwiseCrc32(const Bytes& bytes) {
    // The register starts with all bits set and is inverted on return, so an empty input gives
    // ~0xFFFFFFFF = 0.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // Bits leave at the low end, so the polynomial constant is in its bit-reversed form; a
        // left-shifting loop would need the other form.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

TEST(Crc32, MatchesTheKnownValuesAndTheBitwiseSum) {
    // 0xCBF43926 is the published check value of this CRC for the nine digits, so it also catches
    // a mistake shared with the bitwise sum.
    EXPECT_EQ(Crc32(kCrc32Start, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(kCrc32Start, "", 0), 0u);
    std::mt19937 random(5);
    Bytes bytes(100003);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    EXPECT_EQ(Crc32(kCrc32Start, bytes.data(), bytes.size()), BitwiseCrc32(bytes));
    // In pieces of every length and alignment, as a file is read.
    uint32_t crc = kCrc32Start;
    // Piece lengths run 1, 2, ... 29 and start again at 1. A full round covers 435 bytes, an odd
    // number, so each length meets changing alignments. After 229 rounds and the pieces 1 to 27,
    // 10 bytes remain, and std::min cuts the piece of 28 down to them.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 29 + 1)
        crc = Crc32(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(crc, BitwiseCrc32(bytes));
}

TEST(CheckBlock, EncodesBigEndianAfterItsMarkAndReadsBack) {
    // No byte value occurs twice in the four fields, so a swapped byte order or swapped fields
    // would show in the comparison.
    const CheckBlock block{0x0102030405060708, 0xA1A2A3A4, 0x1112131415161718, 0xB1B2B3B4};
    uint8_t bytes[kCheckBlockSize];
    EncodeCheckBlock(block, bytes);
    Bytes expected = Text("QLTCHECK");
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 7, 8, 0xA1, 0xA2, 0xA3, 0xA4});
    expected.insert(expected.end(), {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xB1, 0xB2, 0xB3, 0xB4});
    EXPECT_EQ(Bytes(bytes, bytes + sizeof(bytes)), expected);
    CheckBlock read{};
    ASSERT_TRUE(DecodeCheckBlock(bytes, sizeof(bytes), &read));
    EXPECT_EQ(read.original_size, block.original_size);
    EXPECT_EQ(read.original_crc, block.original_crc);
    EXPECT_EQ(read.patched_size, block.patched_size);
    EXPECT_EQ(read.patched_crc, block.patched_crc);
}

// Anything but exactly one block after the end marker is a plain patch's tail.
TEST(CheckBlock, OtherTailsAreNoBlock) {
    // The spare byte keeps the length of kCheckBlockSize + 1 tried below inside the array.
    uint8_t bytes[kCheckBlockSize + 1] = {};
    EncodeCheckBlock(CheckBlock{1, 2, 3, 4}, bytes);
    CheckBlock read{};
    EXPECT_FALSE(DecodeCheckBlock(bytes, 0, &read));
    EXPECT_FALSE(DecodeCheckBlock(bytes, 3, &read));  // a truncation length
    EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize - 1, &read));
    EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize + 1, &read));
    // The length is right this time and only the case of the mark's first letter differs, so the
    // mark alone must cause the refusal.
    bytes[0] = 'q';
    EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize, &read));
}

TEST(CheckBlock, JudgesTheOriginalThePatchedResultAndAnythingElse) {
    const CheckBlock block{100, 0x1111, 120, 0x2222};
    struct Case {
        uint64_t size;
        uint32_t crc;
        CheckVerdict verdict;
    };
    // Size and CRC must both match the same side: the third and fourth cases pair one side's size
    // with the other's CRC.
    const Case cases[] = {
        {100, 0x1111, CheckVerdict::kOriginal},
        {120, 0x2222, CheckVerdict::kAlreadyPatched},
        {100, 0x2222, CheckVerdict::kWrongFile},
        {120, 0x1111, CheckVerdict::kWrongFile},
        {101, 0x1111, CheckVerdict::kWrongFile},
        {0, 0, CheckVerdict::kWrongFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeFile(block, c.size, c.crc), c.verdict) << c.size << " " << c.crc;
    // A patch that changes nothing: the file is its own result.
    EXPECT_EQ(JudgeFile(CheckBlock{5, 7, 5, 7}, 5, 7), CheckVerdict::kAlreadyPatched);
}

TEST(CheckBlock, MeasuresAFileFromItsStartWhateverItsPosition) {
    TempDir dir;
    std::string path = dir.Path("file.bin");
    // 70001 is 17 full buffers of 4096 bytes plus 369, so the last read is a short one.
    Bytes bytes(70001);
    // i * 31 alone repeats every 256 bytes; the added i >> 9 makes the buffers differ, so one read
    // twice or out of order changes the CRC.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    WriteFile(path, bytes);
    FileServices& files = SystemFileServices();
    FileHandle file = kNoFile;
    ASSERT_FALSE(files.OpenRead(path.c_str(), &file));
    // Measuring from here instead of the start would count only 68767 bytes.
    ASSERT_FALSE(files.Seek(file, 1234));
    uint8_t buffer[4096];
    uint64_t size = 0;
    uint32_t crc = 0;
    ASSERT_FALSE(MeasureFile(files, file, buffer, sizeof(buffer), &size, &crc));
    files.Close(file);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(crc, BitwiseCrc32(bytes));
}

}  // namespace
}  // namespace quillet::test
