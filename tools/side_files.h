// The side files a patch program finds beside it: its information text and its music. A text
// the window cannot show or a module the player cannot play is caught when the program is
// made, not when a user runs it.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// Empty when the window shows `text` as written: UTF-8 after its byte-order mark, or
// Windows-1251 (no zero bytes, nothing outside that code page); else why not.
const char* TextProblem(const std::vector<uint8_t>& text);

// The text as the program is given it: UTF-8 with its byte-order mark, so that it reads the
// same whatever code page the receiver's system has. A text with the mark stays as it is;
// one without is taken as Windows-1251 (TextProblem found nothing wrong with it).
std::vector<uint8_t> StoredText(const std::vector<uint8_t>& text);

// The largest stored text, in bytes, that the window shows whole.
inline constexpr uint64_t kLargestText = 32u << 20;

// Empty when `module` is an XM module of the current layout (version 0x0104) that our loader
// loads and that holds at least one sample; else why not.
const char* ModuleProblem(const std::vector<uint8_t>& module);

}  // namespace quillet::tool
