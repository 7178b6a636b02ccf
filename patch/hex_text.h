#pragma once

#include <cstdint>

namespace quillet {

inline constexpr int kHexTextMax = 16;  // digits of a 64-bit value plus the terminator

// Writes `value` in upper-case hexadecimal without leading zeros ("0" for 0) into `out`,
// which holds at least kHexTextMax characters, and returns `out`.
char* HexText(uint64_t value, char* out);

}  // namespace quillet
