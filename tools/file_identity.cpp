/*
 * Turns a path into the pair of numbers the system keeps for a file, with one version for Windows
 * and one for POSIX, and compares two paths by those pairs. On Windows the path is widened first,
 * and an empty wide path counts as a failed lookup. Failure is told by the return value alone;
 * nothing is printed here.
 */
#include "tools/file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <string>

#include "tools/wide_path.h"

namespace quillet::tool {

#if defined(_WIN32)

bool IdentifyFile(const char* path, FileIdentity* identity) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    // No access asked for: only the identity is read, whoever holds the file open.
    HANDLE file = CreateFileW(wide.c_str(),
                              0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return false;
    identity->volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves. Widening the high one before the shift keeps its bits:
    // high 1 and low 2 give 0x100000002.
    identity->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool IsDirectory(const char* path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

#else

bool IdentifyFile(const char* path, FileIdentity* identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    identity->volume = static_cast<uint64_t>(info.st_dev);
    identity->index = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool IsDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

#endif

bool SameFile(const char* a, const char* b) {
    FileIdentity first, second;
    // The numbers are compared only after both lookups succeed, so unset fields are not read and
    // two missing paths do not count as one file.
    return IdentifyFile(a, &first) && IdentifyFile(b, &second) && first.volume == second.volume &&
           first.index == second.index;
}

}  // namespace quillet::tool
