#include "patch/crc32.h"

#include "patch/crc32_folded.h"
#include "platform/byte_order.h"

namespace quillet {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
constexpr int kSlices = 8;
constexpr int kByteValues = 256;
// Below this the table's loop is as fast as setting up the folding.
constexpr size_t kFoldFrom = 256;

// table[k][v]: the CRC of byte v followed by k zero bytes.
uint32_t table[kSlices][kByteValues];
bool table_ready = false;

void BuildTable() {
    for (uint32_t v = 0; v < kByteValues; ++v) {
        uint32_t crc = v;
        // The mask is all ones when the low bit is set, else zero.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1)));
        table[0][v] = crc;
    }
    // Each table extends the one before by a zero byte, so table[0] must be complete first.
    for (uint32_t v = 0; v < kByteValues; ++v) {
        for (int k = 1; k < kSlices; ++k)
            table[k][v] = (table[k - 1][v] >> 8) ^ table[0][table[k - 1][v] & 0xFF];
    }
    table_ready = true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    if (!table_ready) BuildTable();
    auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    if (kCrc32FoldedBuilt && size >= kFoldFrom && CanFoldCrc32()) {
        const size_t folded = size & ~size_t{15};
        crc = Crc32Folded(crc, p, folded);
        p += folded;
        size -= folded;
    }
    for (; size >= kSlices; size -= kSlices, p += kSlices) {
        uint32_t low = ReadLittle32(p) ^ crc;
        uint32_t high = ReadLittle32(p + 4);
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
              table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    }
    for (; size > 0; --size, ++p) crc = (crc >> 8) ^ table[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

}  // namespace quillet
