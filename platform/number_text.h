// Numbers as text, written by hand: the small Windows program links no printf family.
#pragma once

#include <cstdint>

namespace quillet {

// Room for any NumberText, terminator included: a sign and the 20 digits of a 64-bit value.
inline constexpr int kNumberTextCapacity = 22;
inline constexpr unsigned kDecimalBase = 10;
inline constexpr unsigned kHexBase = 16;

// Writes `value` in `base` (2..16; upper-case digits "0123456789ABCDEF"), most significant
// digit first, padded with leading zeros to at least `min_digits` digits, into `out` (room for
// kNumberTextCapacity characters). Returns the end of the text (its terminator).
char* NumberText(uint64_t value, unsigned base, char* out, int min_digits = 1);

}  // namespace quillet
