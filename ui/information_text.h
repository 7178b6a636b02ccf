// The information file's bytes as the memo's text. Plain computation, no system calls, so it
// can be tested and fuzzed everywhere.
//
// The text ends at the first zero byte. After the UTF-8 mark (EF BB BF) it is UTF-8, every
// ill-formed sequence becoming one U+FFFD; otherwise every byte is one character of a
// single-byte code page given as a table (bytes below 0x80 are themselves). Every line end
// (CR LF, a lone LF, a lone CR) becomes CR LF, the only break a multi-line edit box shows.
#pragma once

#include <cstdint>

namespace quillet {

// The characters of bytes 0x80..0xFF of a single-byte code page.
using UpperHalf = char16_t[128];

// UTF-16 units the text of `size` bytes may need at most, the terminator included: a lone
// line-end byte grows into two units, every other byte gives at most one.
constexpr uint64_t InformationTextCapacity(uint32_t size) { return uint64_t{size} * 2 + 1; }

// Decodes `size` bytes into `out`, which holds InformationTextCapacity(size) units, and ends
// it with a zero unit. Returns the units before the terminator.
uint32_t DecodeInformationText(const uint8_t* bytes, uint32_t size, const UpperHalf& code_page,
                               char16_t* out);

}  // namespace quillet
