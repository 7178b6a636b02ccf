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

// Empty when `module` is an XM module of the current layout (version 0x0104) that our loader
// loads and that holds at least one sample; else why not.
const char* ModuleProblem(const std::vector<uint8_t>& module);

}  // namespace quillet::tool
