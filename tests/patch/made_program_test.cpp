// The headers of a Windows program as the check of a made program and `quillet list` read them:
// the checksum field, the certificate table of a signature, and the checksum itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "patch/made_program.h"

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
        bool signed_program;
    } cases[] = {
        {0x80, 0x10B, 16, 0, 0, false},           // unsigned
        {0x80, 0x10B, 16, 0x5000, 0x1A38, true},  // signed
        {0x40, 0x10B, 16, 0x5000, 0, false},      // an offset without a table
        {0xF8, 0x20B, 16, 0x8000, 0x900, true},   // 64-bit
        {0x80, 0x10B, 4, 0, 0, false},            // no security directory
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes =
            Headers(c.pe, c.magic, c.directories, c.certificates_at, c.certificates_size);
        size_t field = 0;
        ASSERT_TRUE(ChecksumFieldAt(bytes.data(), bytes.size(), &field)) << c.pe << " " << c.magic;
        EXPECT_EQ(field, c.pe + 24 + 64u);
        uint64_t at = 0, length = 0;
        EXPECT_EQ(SecurityTable(bytes.data(), bytes.size(), &at, &length), c.signed_program) << c.pe;
        if (c.signed_program) {
            EXPECT_EQ(at, c.certificates_at);
            EXPECT_EQ(length, c.certificates_size);
        }
    }
}

TEST(PeHeaders, RefuseWhatIsNoWindowsProgramOrEndsInsideItsHeaders) {
    const std::vector<uint8_t> good = Headers(0x80, 0x10B, 16, 0x5000, 0x100);
    size_t field = 0;
    uint64_t at = 0, length = 0;
    ASSERT_TRUE(SecurityTable(good.data(), good.size(), &at, &length));
    // Every cut inside the headers up to the end of the security directory is refused.
    for (size_t size : {size_t{0},
                        size_t{2},
                        size_t{0x3F},
                        size_t{0x80},
                        size_t{0x80 + 24},
                        size_t{0x80 + 24 + 96 + 8 * 4 + 7}}) {
        EXPECT_FALSE(SecurityTable(good.data(), size, &at, &length)) << size;
    }
    for (size_t size : {size_t{0}, size_t{0x3F}, size_t{0x80 + 24 + 64 + 3}}) {
        EXPECT_FALSE(ChecksumFieldAt(good.data(), size, &field)) << size;
    }
    struct Damage {
        size_t at;
        uint8_t value;
        const char* what;
    } damages[] = {{0, 'Z', "no MZ"},
                   {0x81, 'X', "no PE signature"},
                   {0x3D, 0xFF, "PE header beyond the file"},
                   {0x80 + 24, 0x07, "unknown optional header magic"}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        bytes[d.at] = d.value;
        EXPECT_FALSE(SecurityTable(bytes.data(), bytes.size(), &at, &length)) << d.what;
        EXPECT_FALSE(ChecksumFieldAt(bytes.data(), bytes.size(), &field)) << d.what;
    }
}

TEST(PeChecksum, SumsWordsWithEndAroundCarrySkipsItsFieldAndAddsTheLength) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t field;
        uint32_t checksum;
    } cases[] = {
        {{}, 0, 0},
        {{0x01, 0x02, 0x03}, 100, 0x0201 + 0x0003 + 3},                     // an odd last byte is a word
        {{0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},                        // 0xFFFF + 2 carries round to 2
        {{0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2, 0x0003 + 8},  // the field counts as zero
        {{0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0x02}, 1, 0x0001 + 0x0200 + 6},     // also where it is odd
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeChecksum(c.bytes.data(), c.bytes.size(), c.field), c.checksum) << c.bytes.size();
    }
}

}  // namespace
}  // namespace quillet
