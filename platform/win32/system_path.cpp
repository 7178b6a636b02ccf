#include "platform/win32/system_path.h"

#include <windows.h>

#include <cwchar>

namespace quillet {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
constexpr uint32_t kPrefixRoom = 8;  // kLongUncPrefix less the "\\" it replaces, and spare

}  // namespace

bool ToSystemPath(const char* path, wchar_t* out) {
    // The room for the prefix stays free, so that a path of any accepted length can take it.
    int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, kSystemPathCapacity - kPrefixRoom);
    if (length <= 0) {
        out[0] = L'\0';
        return false;
    }
    // The \\?\ form is taken as it stands (no "." or "..", no relative part, no '/'), so the
    // system first makes the name whole; a folder name needs room for an 8.3 name inside the limit.
    if (length - 1 < MAX_PATH - 12 || !wcsncmp(out, kLongPrefix, 4)) return true;
    wchar_t full[kSystemPathCapacity];
    DWORD full_length = GetFullPathNameW(out, kSystemPathCapacity, full, nullptr);
    if (full_length == 0 || full_length >= kSystemPathCapacity - kPrefixRoom)
        return true;  // the system says why
    bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = unc ? kLongUncPrefix : kLongPrefix;
    lstrcpyW(out, prefix);
    lstrcatW(out, unc ? full + 2 : full);
    return true;
}

}  // namespace quillet
