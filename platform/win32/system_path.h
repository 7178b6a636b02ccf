// A UTF-8 path as the wide functions of the system take it: a name longer than the usual path
// limit (MAX_PATH) is made a full path in the \\?\ form, which those functions take whatever
// its length, so long names work without the system's long-path setting.
#pragma once

#include <cstdint>

namespace quillet {

// Units a system path may take, terminator included.
inline constexpr uint32_t kSystemPathCapacity = 1024 + 8;

// Stores `path` (UTF-8) as a wide system path in `out` (kSystemPathCapacity units); false when
// it is not valid UTF-8 or too long, `out` then "".
bool ToSystemPath(const char* path, wchar_t* out);

}  // namespace quillet
