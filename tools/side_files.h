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

// The largest stored text, in bytes, that the window shows whole: the largest seen to land
// whole in the memo under Wine. From 128 MiB on the box stays empty (the 32-bit program
// cannot hold the text's copies). The memo takes the text a piece at a time, its start at
// once, each later piece in time that grows with what it already holds: whole after about
// two minutes for 16 MiB, seven for 32 MiB, half an hour for 64 MiB.
inline constexpr uint64_t kLargestText = 64u << 20;

// Empty when `module` is an XM module of the current layout (version 0x0104) that our loader
// loads and that holds at least one sample; else why not.
const char* ModuleProblem(const std::vector<uint8_t>& module);

}  // namespace quillet::tool
