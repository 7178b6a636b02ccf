// The headers of a Windows program as the signing check and the checksum read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "patch/pe_image.h"

namespace quillet {
namespace {

// A program's headers, as small as they come: DOS header, the PE header at `pe`, an optional
// header of the kind `magic` with `directories` data directories, and the security directory
// naming `certificates_at`, `certificates_size`.
std::vector<uint8_t> Headers(uint32_t pe, uint16_t magic, uint32_t directories, uint32_t certificates_at,
                             uint32_t certificates_size) {
    const uint32_t directory_start = magic == 0x10B ? 96 : 112;
    const uint32_t optional_size = directory_start + 8 * directories;
    std::vector<uint8_t> bytes(pe + 24 + optional_size + 40, 0);
    const auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(0x3C, pe, 4);
    bytes[pe] = 'P';
    bytes[pe + 1] = 'E';
    put(pe + 4, 0x14C, 2);
    put(pe + 20, optional_size, 2);
    const uint32_t optional = pe + 24;
    put(optional, magic, 2);
    put(optional + 64, 0xDEADBEEF, 4);  // a stale checksum
    put(optional + directory_start - 4, directories, 4);
    if (directories > 4) {
        put(optional + directory_start + 32, certificates_at, 4);
        put(optional + directory_start + 36, certificates_size, 4);
    }
    return bytes;
}

TEST(PeHeaders, FindTheChecksumAndTheCertificateTableOfBothKinds) {
    struct Case {
        uint32_t pe;
        uint16_t magic;
        uint32_t directories;
        uint32_t certificates_at, certificates_size;
        PeHeaders expected;
    } cases[] = {
        {0x80, 0x10B, 16, 0, 0, {0x80 + 24 + 64, 0, 0}},                      // unsigned
        {0x80, 0x10B, 16, 0x5000, 0x1A38, {0x80 + 24 + 64, 0x5000, 0x1A38}},  // signed
        {0x40, 0x10B, 16, 0x5000, 0, {0x40 + 24 + 64, 0, 0}},                 // an offset without a table
        {0xF8, 0x20B, 16, 0x8000, 0x900, {0xF8 + 24 + 64, 0x8000, 0x900}},    // 64-bit
        {0x80, 0x10B, 4, 0, 0, {0x80 + 24 + 64, 0, 0}},                       // no security directory
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes =
            Headers(c.pe, c.magic, c.directories, c.certificates_at, c.certificates_size);
        PeHeaders headers{1, 1, 1};
        ASSERT_TRUE(ReadPeHeaders(bytes.data(), bytes.size(), &headers)) << c.pe << " " << c.magic;
        EXPECT_EQ(headers.checksum_at, c.expected.checksum_at);
        EXPECT_EQ(headers.certificates_at, c.expected.certificates_at);
        EXPECT_EQ(headers.certificates_size, c.expected.certificates_size);
    }
}

TEST(PeHeaders, RefuseWhatIsNoWindowsProgramOrEndsInsideItsHeaders) {
    const std::vector<uint8_t> good = Headers(0x80, 0x10B, 16, 0, 0);
    PeHeaders headers;
    ASSERT_TRUE(ReadPeHeaders(good.data(), good.size(), &headers));
    // Every cut inside the headers up to the end of the security directory is refused.
    for (size_t size : {size_t{0},
                        size_t{2},
                        size_t{0x3F},
                        size_t{0x80},
                        size_t{0x80 + 24},
                        size_t{0x80 + 24 + 95},
                        size_t{0x80 + 24 + 96 + 8 * 16 - 1}}) {
        EXPECT_FALSE(ReadPeHeaders(good.data(), size, &headers)) << size;
    }
    std::vector<uint8_t> bytes = good;
    bytes[0] = 'Z';
    EXPECT_FALSE(ReadPeHeaders(bytes.data(), bytes.size(), &headers)) << "no MZ";
    bytes = good;
    bytes[0x81] = 'X';
    EXPECT_FALSE(ReadPeHeaders(bytes.data(), bytes.size(), &headers)) << "no PE signature";
    bytes = good;
    bytes[0x3C] = 0xF0;
    bytes[0x3D] = 0xFF;
    EXPECT_FALSE(ReadPeHeaders(bytes.data(), bytes.size(), &headers)) << "PE header beyond the file";
    bytes = good;
    bytes[0x80 + 24] = 0x07;  // an object file's optional header magic
    EXPECT_FALSE(ReadPeHeaders(bytes.data(), bytes.size(), &headers)) << "unknown magic";
}

TEST(PeChecksum, SumsWordsWithEndAroundCarrySkipsItsFieldAndAddsTheLength) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t field;
        uint32_t checksum;
    } cases[] = {
        {{}, 0, 0},
        {{0x01, 0x02, 0x03}, 100, 0x0201 + 0x0003 + 3},                     // an odd last byte is a word
        {{0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},                        // 0xFFFF + 2 carries round to 2
        {{0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2, 0x0003 + 8},  // the field is zero
        {{0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0x02}, 1, 0x0001 + 0x0200 + 6},     // even where it is odd
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeChecksum(c.bytes.data(), c.bytes.size(), c.field), c.checksum) << c.bytes.size();
    }
}

TEST(PeChecksum, UpdateWritesOneThatAStaleFieldDoesNotChange) {
    std::vector<uint8_t> program = Headers(0x80, 0x10B, 16, 0, 0);
    for (size_t i = program.size(); i < 3000; ++i) program.push_back(static_cast<uint8_t>(i * 7));
    ASSERT_TRUE(UpdatePeChecksum(program.data(), program.size()));
    PeHeaders headers;
    ASSERT_TRUE(ReadPeHeaders(program.data(), program.size(), &headers));
    const uint8_t* field = program.data() + headers.checksum_at;
    const uint32_t written =
        field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
    EXPECT_NE(written, 0xDEADBEEFu);
    EXPECT_EQ(written, PeChecksum(program.data(), program.size(), headers.checksum_at));
    // Written again over itself, the checksum stays: the field does not count.
    ASSERT_TRUE(UpdatePeChecksum(program.data(), program.size()));
    EXPECT_EQ(field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24, written);
    std::vector<uint8_t> other(100, 0);
    EXPECT_FALSE(UpdatePeChecksum(other.data(), other.size()));
    EXPECT_EQ(other, std::vector<uint8_t>(100, 0));
}

}  // namespace
}  // namespace quillet
