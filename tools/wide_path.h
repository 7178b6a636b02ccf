// Windows only: a UTF-8 path of the host tool as the UTF-16 the wide system calls take.
#pragma once

#if defined(_WIN32)
#include <string>

namespace quillet::tool {

// Empty when `path` is not UTF-8.
std::wstring WidePath(const char* path);

}  // namespace quillet::tool
#endif
