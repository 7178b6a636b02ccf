/*
 * Converts in two calls, one to measure and one to fill; malformed UTF-8 already fails the
 * measuring call, which gives the empty result.
 */
#include "platform/win32/wide_string.h"

#include <windows.h>

namespace quillet {

std::wstring WideString(const char* path) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

}  // namespace quillet
