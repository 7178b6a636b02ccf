#pragma once

#include <cstdint>

namespace quillet {

inline constexpr int kHexTextMax = 17;      // digits of a 64-bit value plus the terminator
inline constexpr int kDecimalTextMax = 22;  // sign, digits of a 64-bit value, terminator

// Writes `value` in upper-case hexadecimal without leading zeros ("0" for 0) into `out`,
// which holds at least kHexTextMax characters, and returns `out`.
char* HexText(uint64_t value, char* out);

// Writes `value` in decimal ("-1", "0", "42") into `out`, which holds at least
// kDecimalTextMax characters, and returns `out`.
char* DecimalText(int64_t value, char* out);

}  // namespace quillet
