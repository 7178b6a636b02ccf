#include "patch/pe_image.h"

#include "platform/byte_order.h"

namespace quillet {

namespace {

constexpr uint32_t kPeOffsetField = 0x3C;        // in the DOS header
constexpr uint32_t kFileHeaderBytes = 4 + 20;    // the signature "PE\0\0" and the file header
constexpr uint32_t kOptionalSizeField = 4 + 16;  // in the file header, after the signature
constexpr uint32_t kChecksumField = 64;          // in the optional header, both kinds
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
// Where the data directories start in the optional header, and where their count is kept.
constexpr uint32_t kDirectories32 = 96;
constexpr uint32_t kDirectories64 = 112;
constexpr uint32_t kSecurityDirectory = 4;  // its entry holds a file offset, not an address
constexpr uint32_t kDirectoryEntryBytes = 8;

}  // namespace

bool ReadPeHeaders(const uint8_t* start, size_t size, PeHeaders* headers) {
    if (size < kPeOffsetField + 4 || start[0] != 'M' || start[1] != 'Z') return false;
    const size_t pe = ReadLittle32(start + kPeOffsetField);
    if (pe > size || size - pe < kFileHeaderBytes + 2) return false;
    if (start[pe] != 'P' || start[pe + 1] != 'E' || start[pe + 2] != 0 || start[pe + 3] != 0) return false;
    const size_t optional = pe + kFileHeaderBytes;
    const size_t optional_size = ReadLittle16(start + pe + kOptionalSizeField);
    if (size - optional < optional_size) return false;
    const uint16_t magic = ReadLittle16(start + optional);
    if (magic != kMagic32 && magic != kMagic64) return false;
    const uint32_t directories = magic == kMagic32 ? kDirectories32 : kDirectories64;
    if (optional_size < directories) return false;
    const uint32_t count = ReadLittle32(start + optional + directories - 4);
    *headers = {static_cast<uint32_t>(optional + kChecksumField), 0, 0};
    const uint32_t security = directories + kSecurityDirectory * kDirectoryEntryBytes;
    if (count > kSecurityDirectory && optional_size >= security + kDirectoryEntryBytes) {
        headers->certificates_at = ReadLittle32(start + optional + security);
        headers->certificates_size = ReadLittle32(start + optional + security + 4);
        if (!headers->certificates_size) headers->certificates_at = 0;
    }
    return true;
}

uint32_t PeChecksum(const uint8_t* file, size_t size, uint32_t checksum_at) {
    const auto byte_at = [&](size_t at) -> uint32_t {
        if (at >= size || (at >= checksum_at && at - checksum_at < 4)) return 0;
        return file[at];
    };
    uint64_t sum = 0;
    for (size_t at = 0; at < size; at += 2) {
        sum += byte_at(at) | byte_at(at + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + size);
}

bool UpdatePeChecksum(uint8_t* file, size_t size) {
    PeHeaders headers;
    if (!ReadPeHeaders(file, size, &headers)) return false;
    WriteLittle(file + headers.checksum_at, PeChecksum(file, size, headers.checksum_at), 4);
    return true;
}

}  // namespace quillet
