// Windows-1251, the code page of Russian texts written on Windows, as Unicode: what a text
// saved in it says, so that it can be stored in a form every system reads alike.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// `text` (Windows-1251; 0x98, which has no character, becomes U+FFFD) as UTF-8 with its
// byte-order mark in front.
std::vector<uint8_t> Utf8FromWindows1251(const std::vector<uint8_t>& text);

}  // namespace quillet::tool
