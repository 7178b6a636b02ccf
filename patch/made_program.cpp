#include "patch/made_program.h"

#include <cstring>

#include "platform/byte_order.h"

namespace quillet {

namespace {

constexpr size_t kPeOffsetField = 0x3C;
constexpr size_t kOptionalHeader = 24;  // behind the PE signature and the file header
constexpr size_t kChecksumField = 64;   // in the optional header
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr size_t kDirectoriesPe32 = 96;  // in the optional header
constexpr size_t kDirectoriesPe32Plus = 112;
constexpr uint32_t kSecurityDirectory = 4;

// The optional header's position and magic; false when the headers are not a PE image's.
bool OptionalHeader(const uint8_t* head, size_t size, size_t* optional, uint16_t* magic) {
    if (size < kPeOffsetField + 4 || head[0] != 'M' || head[1] != 'Z') return false;
    const size_t pe = ReadLittle32(head + kPeOffsetField);
    if (pe > size || size - pe < kOptionalHeader + 2 || std::memcmp(head + pe, "PE\0\0", 4) != 0)
        return false;
    *optional = pe + kOptionalHeader;
    *magic = ReadLittle16(head + *optional);
    return *magic == kPe32 || *magic == kPe32Plus;
}

}  // namespace

bool HasMadeMark(const uint8_t* head, size_t size) {
    return size >= kMadeMarkAt + sizeof(kMadeMark) && head[0] == 'M' && head[1] == 'Z' &&
           std::memcmp(head + kMadeMarkAt, kMadeMark, sizeof(kMadeMark)) == 0;
}

void SetMadeMark(uint8_t* head, size_t size) {
    if (size >= kMadeMarkAt + sizeof(kMadeMark))
        std::memcpy(head + kMadeMarkAt, kMadeMark, sizeof(kMadeMark));
}

bool SecurityTable(const uint8_t* head, size_t size, uint64_t* offset, uint64_t* length) {
    size_t optional = 0;
    uint16_t magic = 0;
    if (!OptionalHeader(head, size, &optional, &magic)) return false;
    const size_t directories = optional + (magic == kPe32 ? kDirectoriesPe32 : kDirectoriesPe32Plus);
    const size_t count_field = directories - 4;  // NumberOfRvaAndSizes
    const size_t entry = directories + 8 * kSecurityDirectory;
    if (entry + 8 > size || ReadLittle32(head + count_field) <= kSecurityDirectory) return false;
    *offset = ReadLittle32(head + entry);
    *length = ReadLittle32(head + entry + 4);
    return *length > 0;
}

bool ChecksumFieldAt(const uint8_t* head, size_t size, size_t* at) {
    size_t optional = 0;
    uint16_t magic = 0;
    if (!OptionalHeader(head, size, &optional, &magic) || optional + kChecksumField + 4 > size) return false;
    *at = optional + kChecksumField;
    return true;
}

uint32_t PeChecksum(const uint8_t* data, size_t size, size_t field) {
    uint64_t total = 0;
    for (size_t at = 0; at < size; at += 2) {
        if (at >= field && at < field + 4) continue;
        total += data[at] | (at + 1 < size ? uint32_t{data[at + 1]} << 8 : 0);
        total = (total & 0xFFFF) + (total >> 16);
    }
    return static_cast<uint32_t>(total + size);
}

}  // namespace quillet
