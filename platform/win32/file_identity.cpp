/*
 * Finds which file a path leads to, following links, and whether a path names a directory, both
 * through the wide form of the name.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_string.h"

namespace quillet {

bool IdentifyFile(const char* path, FileIdentity* identity) {
    const std::wstring wide = WideString(path);
    if (wide.empty()) return false;
    // No access asked for: only the identity is read, whoever holds the file open.
    HANDLE file = CreateFileW(wide.c_str(),
                              0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open here too.
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    // The handle is already closed by now, and *identity stays untouched on failure.
    if (!known) return false;
    identity->volume = info.dwVolumeSerialNumber;
    // Halves 1 and 2 give 0x100000002; the index is unique only within its volume.
    identity->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity->links = info.nNumberOfLinks;
    return true;
}

bool IsDirectory(const char* path) {
    const std::wstring wide = WideString(path);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the directory bit
    // is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace quillet
