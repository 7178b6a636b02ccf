// CRC-32 as zip computes it, the check block's bytes, and what the check makes of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "patch/check_block.h"
#include "patch/crc32.h"
#include "patch/made_program.h"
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
    const CheckBlock block{0x0102030405060708, 0xA1A2A3A4, 0x1112131415161718, 0xB1B2B3B4, 0xC1C2C3C4};
    uint8_t bytes[kCheckBlockSize];
    EncodeCheckBlock(block, bytes);
    Bytes expected = Text("QLTCHEK2");
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 7, 8, 0xA1, 0xA2, 0xA3, 0xA4});
    expected.insert(expected.end(), {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xB1, 0xB2, 0xB3, 0xB4});
    expected.insert(expected.end(), {0xC1, 0xC2, 0xC3, 0xC4});
    const uint32_t own = BitwiseCrc32(expected);
    expected.insert(expected.end(),
                    {uint8_t(own >> 24), uint8_t(own >> 16), uint8_t(own >> 8), uint8_t(own)});
    EXPECT_EQ(Bytes(bytes, bytes + sizeof(bytes)), expected);
    CheckBlock read{};
    ASSERT_TRUE(DecodeCheckBlock(bytes, sizeof(bytes), &read));
    EXPECT_EQ(read.original_size, block.original_size);
    EXPECT_EQ(read.original_crc, block.original_crc);
    EXPECT_EQ(read.patched_size, block.patched_size);
    EXPECT_EQ(read.patched_crc, block.patched_crc);
    EXPECT_EQ(read.patch_crc, block.patch_crc);
    // Release 1.0.2's block, as those programs carry it.
    uint8_t older[kOlderCheckBlockSize];
    EncodeOlderCheckBlock(block, older);
    Bytes expected_older = Text("QLTCHECK");
    expected_older.insert(expected_older.end(), expected.begin() + 8, expected.begin() + 32);
    EXPECT_EQ(Bytes(older, older + sizeof(older)), expected_older);
    ASSERT_TRUE(DecodeOlderCheckBlock(older, sizeof(older), &read));
    EXPECT_EQ(read.patched_crc, block.patched_crc);
    EXPECT_EQ(read.patch_crc, 0u);
}

// Anything but exactly one block after the end marker is a plain patch's tail; a block
// whose own CRC-32 is wrong is none either.
TEST(CheckBlock, OtherTailsAreNoBlock) {
    uint8_t bytes[kCheckBlockSize + 1] = {};
    EncodeCheckBlock(CheckBlock{1, 2, 3, 4, 5}, bytes);
    CheckBlock read{};
    EXPECT_FALSE(DecodeCheckBlock(bytes, 0, &read));
    EXPECT_FALSE(DecodeCheckBlock(bytes, 3, &read));  // a truncation length
    EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize - 1, &read));
    EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize + 1, &read));
    for (uint32_t at = 0; at < kCheckBlockSize; ++at) {
        bytes[at] ^= 0x10;
        EXPECT_FALSE(DecodeCheckBlock(bytes, kCheckBlockSize, &read)) << at;
        bytes[at] ^= 0x10;
    }
    uint8_t older[kOlderCheckBlockSize + 1] = {};
    EncodeOlderCheckBlock(CheckBlock{1, 2, 3, 4, 0}, older);
    EXPECT_FALSE(DecodeOlderCheckBlock(older, kOlderCheckBlockSize + 1, &read));
    older[0] = 'q';
    EXPECT_FALSE(DecodeOlderCheckBlock(older, kOlderCheckBlockSize, &read));
}

// A program's file: PE headers (made or not, with a security directory entry when asked),
// a patch of one record, then whatever tail is asked for.
struct ProgramFile {
    static constexpr size_t kPe = 0x80, kOptional = kPe + 24, kSecurity = kOptional + 96 + 8 * 4;
    Bytes bytes;
    uint64_t tail_at = 0;
    uint32_t patch_crc = 0;

    ProgramFile(bool made, const Bytes& tail) {
        bytes.assign(0x200, 0);
        bytes[0] = 'M', bytes[1] = 'Z';
        bytes[0x3C] = kPe;
        bytes[kPe] = 'P', bytes[kPe + 1] = 'E';
        bytes[kOptional] = 0x0B, bytes[kOptional + 1] = 0x01;
        bytes[kOptional + 92] = 16;  // data directories
        if (made) SetMadeMark(bytes.data(), bytes.size());
        const Bytes patch = {'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 2, 'h', 'i', 'E', 'O', 'F'};
        bytes.insert(bytes.end(), patch.begin(), patch.end());
        patch_crc = BitwiseCrc32(patch);
        tail_at = bytes.size();
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    // A signature's table of `length` bytes at `offset`, named by the security directory.
    void Sign(uint64_t offset, uint32_t length) {
        for (int i = 0; i < 4; ++i) {
            bytes[kSecurity + i] = static_cast<uint8_t>(offset >> (8 * i));
            bytes[kSecurity + 4 + i] = static_cast<uint8_t>(length >> (8 * i));
        }
        if (bytes.size() < offset) bytes.resize(offset, 0);
        bytes.resize(offset + length, 0x5A);
    }
    CheckKind Judge() const {
        return JudgePatchEnd(bytes.data(),
                             std::min<size_t>(bytes.size(), kProgramHeadBytes),
                             bytes.data() + tail_at,
                             bytes.size() - tail_at,
                             tail_at,
                             bytes.size(),
                             patch_crc)
            .kind;
    }
};

Bytes Block(uint32_t patch_crc) {
    Bytes block(kCheckBlockSize);
    EncodeCheckBlock(CheckBlock{64, 1, 66, 2, patch_crc}, block.data());
    return block;
}

Bytes Older() {
    Bytes block(kOlderCheckBlockSize);
    EncodeOlderCheckBlock(CheckBlock{64, 1, 66, 2, 0}, block.data());
    return block;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A made program is damaged unless exactly one whole block that agrees with its patch
// follows the end marker: cut anywhere, its block twice or one byte more, a damaged mark or
// another patch CRC-32. A program without the mark keeps what it had: nothing (unchecked) or
// release 1.0.2's block; our block's mark with anything but one whole block is damaged there
// too.
TEST(CheckBlock, AMadeProgramIsDamagedByAnythingButOneWholeBlock) {
    const uint32_t crc = ProgramFile(true, {}).patch_crc;
    const Bytes whole = Block(crc);
    Bytes bad_mark = whole;
    bad_mark[3] ^= 1;
    const struct {
        const char* what;
        Bytes tail;
        CheckKind made, unmarked;
    } cases[] = {
        {"one whole block", whole, CheckKind::kWhole, CheckKind::kWhole},
        {"cut at the end marker", {}, CheckKind::kDamaged, CheckKind::kNone},
        {"cut by one byte", Bytes(whole.begin(), whole.end() - 1), CheckKind::kDamaged, CheckKind::kDamaged},
        {"cut by 8 bytes", Bytes(whole.begin(), whole.end() - 8), CheckKind::kDamaged, CheckKind::kDamaged},
        {"its mark damaged", bad_mark, CheckKind::kDamaged, CheckKind::kNone},
        {"written twice", Join(whole, whole), CheckKind::kDamaged, CheckKind::kDamaged},
        {"one byte more", Join(whole, {0}), CheckKind::kDamaged, CheckKind::kDamaged},
        {"another patch's CRC-32", Block(crc ^ 1), CheckKind::kDamaged, CheckKind::kDamaged},
        {"release 1.0.2's block", Older(), CheckKind::kDamaged, CheckKind::kOlder},
        {"a truncation length", {0, 1, 2}, CheckKind::kDamaged, CheckKind::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramFile(true, c.tail).Judge(), c.made) << c.what;
        EXPECT_EQ(ProgramFile(false, c.tail).Judge(), c.unmarked) << c.what;
    }
}

// The one thing allowed after the block: the certificate table the program's own security
// directory names, at the file's end, at the next multiple of 8 behind the block.
TEST(CheckBlock, ASignatureNamedByTheSecurityDirectoryMayFollowTheBlock) {
    const uint32_t crc = ProgramFile(true, {}).patch_crc;
    auto signed_program = [&](int64_t from_block_end, uint32_t length, int extra) {
        ProgramFile file(true, Block(crc));
        const uint64_t end = file.bytes.size();
        uint64_t offset = (end + 7) / 8 * 8 + from_block_end;
        file.Sign(offset, length);
        if (extra > 0) file.bytes.push_back(0);
        if (extra < 0) file.bytes.pop_back();
        return file.Judge();
    };
    EXPECT_EQ(signed_program(0, 2048, 0), CheckKind::kWhole);
    EXPECT_EQ(signed_program(8, 2048, 0), CheckKind::kDamaged) << "8 bytes between";
    EXPECT_EQ(signed_program(0, 2048, 1), CheckKind::kDamaged) << "a byte after the table";
    EXPECT_EQ(signed_program(0, 2048, -1), CheckKind::kDamaged) << "the table cut";
    // Its padding is zeros, and the table cannot start inside the block.
    ProgramFile padded(true, Block(crc));
    padded.bytes.push_back(0x11);
    padded.Sign((padded.bytes.size() + 7) / 8 * 8, 16);
    EXPECT_EQ(padded.Judge(), CheckKind::kDamaged);
    ProgramFile inside(true, Block(crc));
    inside.Sign(inside.tail_at / 8 * 8, 4096);
    EXPECT_EQ(inside.Judge(), CheckKind::kDamaged);
}

TEST(CheckBlock, JudgesTheOriginalThePatchedResultAndAnythingElse) {
    const CheckBlock block{100, 0x1111, 120, 0x2222, 0};
    struct Case {
        uint64_t size;
        uint32_t crc;
        CheckVerdict verdict;
    };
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
    EXPECT_EQ(JudgeFile(CheckBlock{5, 7, 5, 7, 0}, 5, 7), CheckVerdict::kAlreadyPatched);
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
