// A UTF-8 path as the UTF-16 the wide system calls take, for the host tool's services that
// may use the heap (the file services convert into a fixed buffer instead).
#pragma once

#include <string>

namespace quillet {

// Empty when `path` is not UTF-8.
std::wstring WideString(const char* path);

}  // namespace quillet
