// CRC-32 by carry-less multiplication (PCLMULQDQ), 64 bytes a step, for the 64-bit host tool
// on processors that have it: the table's eight bytes a step sum some 1.3 GB/s, well below a
// disk's rate, and a large target's check is most of an apply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

#if defined(__x86_64__) && defined(__GNUC__)
inline constexpr bool kCrc32FoldedBuilt = true;
#else
inline constexpr bool kCrc32FoldedBuilt = false;
#endif

// True when this processor runs Crc32Folded (false where it is not built).
bool CanFoldCrc32();

// The register `crc` (the CRC-32 so far with its bits inverted, as the table's loop keeps it)
// after `size` more bytes at `data`; `size` at least 64 and a multiple of 16.
uint32_t Crc32Folded(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace quillet
