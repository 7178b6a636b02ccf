// Win32 file services: UTF-8 paths are converted to UTF-16 for the wide functions; failures
// carry GetLastError, except that short reads and writes and a full disk carry the codes the
// messages name ("End of file", "Disk full").
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/call_site.h"
#include "platform/file_services.h"

namespace quillet {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The calling thread's last error, never 0 for a call that failed.
uint32_t LastError() {
    DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

// A failed write's code: a full disk reads as a short write.
uint32_t WriteError() {
    uint32_t code = LastError();
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? kFileErrorDiskFull : code;
}

FileError Fail(uint32_t code, const void* where) { return FileError{code, where}; }

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A path converted to UTF-16; `ok` is false when it is not valid UTF-8 or too long. (The
// system's own limit on paths, MAX_PATH without long-path support, is far below this one.)
struct WidePath {
    wchar_t text[kPathCapacity];
    bool ok;

    explicit WidePath(const char* path) {
        int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, text, kPathCapacity);
        ok = length > 0;
        if (!ok) text[0] = L'\0';
    }
};

// Converts the UTF-16 `wide` to UTF-8 in `out`.
uint32_t ToUtf8(const wchar_t* wide, char* out, uint32_t capacity) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    return length > 0 ? kFileErrorNone : LastError();
}

// Opens a file with `access`, `share` and `disposition` (an existing one, or a new one); for
// writing, only a file on a disk. A name that is taken reads as kFileErrorExists.
FileError OpenFile(const char* path, DWORD access, DWORD share, DWORD disposition, FileHandle* file,
                   const void* where) {
    *file = kNoFile;
    WidePath wide(path);
    if (!wide.ok) return Fail(kFileErrorInvalidName, where);
    HANDLE handle =
        CreateFileW(wide.text, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail(LastError(), where);
    // A device or a pipe has no length.
    LARGE_INTEGER length;
    if ((access & GENERIC_WRITE) && !GetFileSizeEx(handle, &length)) {
        CloseHandle(handle);
        return Fail(kFileErrorNotRegular, where);
    }
    *file = reinterpret_cast<FileHandle>(handle);
    return kFileOk;
}

// A name that is taken reads the same whichever call found it.
uint32_t ExistsError() {
    uint32_t code = LastError();
    return code == ERROR_ALREADY_EXISTS ? kFileErrorExists : code;
}

// Reads up to `size` bytes at the file position, or at `*position` when given.
// Where a read or write of the bytes after the first `done` goes: at `*position` plus them,
// or (no position) the file position.
OVERLAPPED OverlappedAt(const uint64_t* position, uint32_t done) {
    OVERLAPPED at = {};
    if (position) {
        uint64_t where = *position + done;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    return at;
}

bool ReadUpTo(HANDLE handle, const uint64_t* position, void* data, uint32_t size, uint32_t* done,
              uint32_t* code) {
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        DWORD got = 0;
        OVERLAPPED at = OverlappedAt(position, total);
        if (!ReadFile(handle, bytes + total, size - total, &got, position ? &at : nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            *code = error != 0 ? error : ERROR_GEN_FAILURE;
            *done = total;
            return false;
        }
        if (got == 0) break;
        total += got;
    }
    *done = total;
    return true;
}

uint32_t WriteAll(HANDLE handle, const uint64_t* position, const void* data, uint32_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        DWORD put = 0;
        OVERLAPPED at = OverlappedAt(position, total);
        if (!WriteFile(handle, bytes + total, size - total, &put, position ? &at : nullptr))
            return WriteError();
        if (put == 0) return kFileErrorDiskFull;
        total += put;
    }
    return kFileErrorNone;
}

class Win32FileServices final : public FileServices {
public:
    QUILLET_SERVICE FileError Open(const char* path, FileHandle* file) override {
        return OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError OpenExclusive(const char* path, FileHandle* file) override {
        return OpenFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError CreateNew(const char* path, FileHandle like, FileHandle* file) override {
        // A plain file whatever `like` is: a copy that took over a read-only attribute could
        // not be opened for writing, nor replaced, later.
        (void)like;
        return OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError OpenRead(const char* path, FileHandle* file) override {
        return OpenFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Seek(FileHandle file, uint64_t position) override {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(position);
        if (!SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN))
            return Fail(LastError(), QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Read(FileHandle file, void* data, uint32_t size) override {
        uint32_t done = 0, code = 0;
        if (!ReadUpTo(ToHandle(file), nullptr, data, size, &done, &code)) return Fail(code, QUILLET_CALLER);
        return done == size ? kFileOk : Fail(kFileErrorEndOfFile, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) override {
        uint32_t code = 0;
        if (!ReadUpTo(ToHandle(file), nullptr, data, size, done, &code)) return Fail(code, QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Write(FileHandle file, const void* data, uint32_t size) override {
        uint32_t code = WriteAll(ToHandle(file), nullptr, data, size);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) override {
        uint32_t done = 0, code = 0;
        if (!ReadUpTo(ToHandle(file), &position, data, size, &done, &code)) return Fail(code, QUILLET_CALLER);
        return done == size ? kFileOk : Fail(kFileErrorEndOfFile, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError WriteAt(FileHandle file, uint64_t position, const void* data,
                                      uint32_t size) override {
        uint32_t code = WriteAll(ToHandle(file), &position, data, size);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError Size(FileHandle file, uint64_t* size) override {
        LARGE_INTEGER length;
        if (!GetFileSizeEx(ToHandle(file), &length)) return Fail(LastError(), QUILLET_CALLER);
        *size = static_cast<uint64_t>(length.QuadPart);
        return kFileOk;
    }

    QUILLET_SERVICE FileError SetSize(FileHandle file, uint64_t size) override {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN) || !SetEndOfFile(ToHandle(file)))
            return Fail(WriteError(), QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Flush(FileHandle file) override {
        return FlushFileBuffers(ToHandle(file)) ? kFileOk : Fail(LastError(), QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Close(FileHandle file) override {
        return CloseHandle(ToHandle(file)) ? kFileOk : Fail(LastError(), QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Rename(const char* from, const char* to, bool replace) override {
        WidePath source(from), target(to);
        if (!source.ok || !target.ok) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        return MoveFileExW(source.text, target.text, flags) ? kFileOk : Fail(ExistsError(), QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Delete(const char* path) override {
        WidePath wide(path);
        if (!wide.ok) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        return DeleteFileW(wide.text) ? kFileOk : Fail(LastError(), QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError GetCurrentDir(char* out, uint32_t capacity) override {
        // No length limit here: the directory is read into a block of the size the system
        // asks for. Should it grow in between, the caller hears of a short buffer and asks
        // again with more room.
        DWORD room = GetCurrentDirectoryW(0, nullptr);  // terminator included
        if (room == 0) return Fail(LastError(), QUILLET_CALLER);
        auto* wide = static_cast<wchar_t*>(std::malloc(static_cast<size_t>(room) * sizeof(wchar_t)));
        if (!wide) return Fail(kFileErrorNoMemory, QUILLET_CALLER);
        DWORD length = GetCurrentDirectoryW(room, wide);
        uint32_t code = length == 0      ? LastError()
                        : length >= room ? kFileErrorBufferTooSmall
                                         : ToUtf8(wide, out, capacity);
        std::free(wide);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError SetCurrentDir(const char* path) override {
        WidePath wide(path);
        if (!wide.ok) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        return SetCurrentDirectoryW(wide.text) ? kFileOk : Fail(LastError(), QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError ModulePath(char* out, uint32_t capacity) override {
        wchar_t wide[kPathCapacity];
        DWORD length = GetModuleFileNameW(nullptr, wide, kPathCapacity);
        if (length == 0) return Fail(LastError(), QUILLET_CALLER);
        if (length >= kPathCapacity) return Fail(ERROR_INSUFFICIENT_BUFFER, QUILLET_CALLER);
        uint32_t code = ToUtf8(wide, out, capacity);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    bool IsFile(const char* path) override {
        WidePath wide(path);
        if (!wide.ok) return false;
        DWORD attributes = GetFileAttributesW(wide.text);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    QUILLET_SERVICE FileError MakeTempFile(char* out, uint32_t capacity) override {
        wchar_t folder[kPathCapacity], path[kPathCapacity];
        DWORD length = GetTempPathW(kPathCapacity, folder);
        if (length == 0 || length >= kPathCapacity) return Fail(LastError(), QUILLET_CALLER);
        if (!GetTempFileNameW(folder, L"qlt", 0, path)) return Fail(LastError(), QUILLET_CALLER);
        uint32_t code = ToUtf8(path, out, capacity);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError FileSize(const char* path, uint64_t* size) override {
        WidePath wide(path);
        if (!wide.ok) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data))
            return Fail(LastError(), QUILLET_CALLER);
        *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return kFileOk;
    }
};

}  // namespace

PathKind PathKindOf(const char* path) {
    WidePath wide(path);
    DWORD attributes = wide.ok ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return PathKind::kOther;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::kFolder : PathKind::kRegular;
}

PathKind FollowedPathKindOf(const char* path) {
    WidePath wide(path);
    if (!wide.ok) return PathKind::kMissing;
    // No access asked for: a pipe's name or a device opens without waiting for anyone.
    HANDLE handle = CreateFileW(wide.text,
                                0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PathKind::kMissing;
    PathKind kind = PathKind::kOther;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info))
        kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::kFolder : PathKind::kRegular;
    CloseHandle(handle);
    return kind;
}

FileServices& SystemFileServices() {
    static Win32FileServices services;
    return services;
}

}  // namespace quillet
