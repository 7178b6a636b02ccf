// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320, initial value and final
// mask all ones), eight bytes per step through tables built on first use, which take no room
// in the program file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

inline constexpr uint32_t kCrc32Start = 0;

// The CRC-32 of the bytes summed so far (`crc`, kCrc32Start for none) followed by `data`.
// Not safe to call from two threads before its first call has returned.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace quillet
