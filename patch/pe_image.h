// The few facts of a Windows program's headers that a patch program's makers and readers need:
// where the checksum lies and which certificate table (an Authenticode signature, written by
// `osslsigncode sign` or `signtool sign`) the security directory names. Plain bytes, no system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

// Enough of a file's start to hold the headers of any program that is made or signed here.
inline constexpr uint32_t kPeHeadersCapacity = 4096;

struct PeHeaders {
    uint32_t checksum_at;        // file offset of the optional header's checksum field
    uint32_t certificates_at;    // file offset of the certificate table; 0: the program is unsigned
    uint32_t certificates_size;  // its length in bytes
};

// Reads the headers from `size` bytes of a file's start (the whole file when it is shorter
// than kPeHeadersCapacity): false when they are not a Windows program's (32- or 64-bit).
bool ReadPeHeaders(const uint8_t* start, size_t size, PeHeaders* headers);

// The checksum Windows keeps in the headers (what MapFileAndCheckSum computes): the file's
// little-endian 16-bit words summed with end-around carry, the checksum field counted as
// zero and an odd last byte as a word of its own, plus the file's length.
uint32_t PeChecksum(const uint8_t* file, size_t size, uint32_t checksum_at);

// Writes the right checksum into the whole program `file`; false (nothing written) when it is
// not a Windows program.
bool UpdatePeChecksum(uint8_t* file, size_t size);

}  // namespace quillet
