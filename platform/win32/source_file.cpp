// Win32 file source: CreateFile for sequential reading, ReadFile and SetFilePointer.
#include "platform/source_file.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace quillet {

namespace {
constexpr DWORD kAccess = GENERIC_READ;
constexpr DWORD kShare = FILE_SHARE_READ;
constexpr DWORD kAttributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

HANDLE handle_of(SourceFile* file) { return reinterpret_cast<HANDLE>(file); }

// Opens a UTF-8 name through the wide call; INVALID_HANDLE_VALUE with `*converted` false when
// the name is not valid UTF-8.
HANDLE open_utf8(const char* path, bool* converted) {
    *converted = false;
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return INVALID_HANDLE_VALUE;
    auto* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t)));
    if (!wide) return INVALID_HANDLE_VALUE;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units);
    *converted = true;
    HANDLE handle = CreateFileW(wide, kAccess, kShare, nullptr, OPEN_EXISTING, kAttributes, nullptr);
    DWORD code = GetLastError();
    HeapFree(GetProcessHeap(), 0, wide);
    SetLastError(code);
    return handle;
}
}  // namespace

SourceFile* source_file_open(const char* path, uint32_t* error) {
    bool converted = false;
    HANDLE handle = open_utf8(path, &converted);
    if (!converted) {
        // A name in the system code page (a Cyrillic name, say) is not valid UTF-8.
        handle = CreateFileA(path, kAccess, kShare, nullptr, OPEN_EXISTING, kAttributes, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    *error = 0;
    return reinterpret_cast<SourceFile*>(handle);
}

uint32_t source_file_read(SourceFile* file, void* destination, uint32_t count) {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), destination, count, &got, nullptr)) return 0;
    return got;
}

void source_file_seek(SourceFile* file, int32_t offset, SeekFrom from) {
    SetFilePointer(handle_of(file), offset, nullptr, from == SeekFrom::start ? FILE_BEGIN : FILE_CURRENT);
}

void source_file_close(SourceFile* file) { CloseHandle(handle_of(file)); }

}  // namespace quillet
