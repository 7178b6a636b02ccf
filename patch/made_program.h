// What `quillet make` leaves in the image of a program it makes, outside the patch, so that the
// program is known as made however its end was cut or added to: a mark in the reserved words
// of the DOS header (no loader reads them; a stub or a program built from a bare patch has
// zeros there), with the PE checksum made right again over the whole file. A made program
// must end in exactly one whole check block, followed by nothing but the certificate table
// its own security directory names (a signature added afterwards).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

inline constexpr uint32_t kMadeMarkAt = 0x28;  // the DOS header's second reserved words
inline constexpr uint8_t kMadeMark[] = {'Q', 'L', 'T', 'M', 'A', 'D', 'E', '1'};
// The file's first bytes that hold everything read here, for headers as linkers write them.
inline constexpr uint32_t kProgramHeadBytes = 4096;

// True when the first `size` bytes of a file carry the mark.
bool HasMadeMark(const uint8_t* head, size_t size);

// Sets the mark in the first `size` bytes of a program (at least kMadeMarkAt + 8).
void SetMadeMark(uint8_t* head, size_t size);

// The file offset and length of the certificate table that the security directory (data
// directory 4) of the program whose first `size` bytes are `head` names; false when it names
// none, or the headers are not a PE image's.
bool SecurityTable(const uint8_t* head, size_t size, uint64_t* offset, uint64_t* length);

// Where the PE checksum field is, false when the headers are not a PE image's.
bool ChecksumFieldAt(const uint8_t* head, size_t size, size_t* at);

// The PE checksum of a file of `size` bytes (its checksum field read as zero, at `field`):
// 16-bit little-endian words summed with end-around carry, plus the length.
uint32_t PeChecksum(const uint8_t* data, size_t size, size_t field);

}  // namespace quillet
