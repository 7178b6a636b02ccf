// A single file in memory behind the file services, for fuzz targets that apply a patch
// without a disk: only what applying needs; everything else fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file_services.h"

namespace quillet {

// Holds the file's content in one public vector, which a fuzz target fills before ApplyPatch and
// compares afterwards. Positioned reads and writes work directly on that vector, and the handle
// passed in is ignored. No current position is kept, so the calls that depend on one fail, as do
// those that open a file.
class MemoryFile final : public FileServices {
public:
    std::vector<uint8_t> bytes;

    FileError Open(const char*, FileHandle*) override { return Unsupported(); }
    FileError OpenRead(const char*, FileHandle*) override { return Unsupported(); }
    FileError Seek(FileHandle, uint64_t) override { return Unsupported(); }
    FileError Read(FileHandle, void*, uint32_t) override { return Unsupported(); }
    FileError ReadSome(FileHandle, void*, uint32_t, uint32_t*) override { return Unsupported(); }
    FileError Write(FileHandle, const void*, uint32_t) override { return Unsupported(); }
    FileError ReadAt(FileHandle, uint64_t position, void* data, uint32_t size) override {
        // All or nothing: with 64 bytes held, 4 bytes at position 60 succeed, while 8 there copy
        // nothing.
        if (position + size > bytes.size()) return FileError{kFileErrorEndOfFile, nullptr};
        std::memcpy(data, bytes.data() + position, size);
        return kFileOk;
    }
    FileError WriteAt(FileHandle, uint64_t position, const void* data, uint32_t size) override {
        // Growing comes before the copy, which needs the room; 2 bytes written at 100 into 64 make
        // 102, with 64 to 99 zero.
        if (position + size > bytes.size()) bytes.resize(position + size, 0);
        std::memcpy(bytes.data() + position, data, size);
        return kFileOk;
    }
    FileError Size(FileHandle, uint64_t* size) override {
        *size = bytes.size();
        return kFileOk;
    }
    FileError SetSize(FileHandle, uint64_t size) override {
        // Shortens as well as grows; bytes kept are unchanged.
        bytes.resize(size, 0);
        return kFileOk;
    }
    FileError Close(FileHandle) override { return kFileOk; }
    FileError OpenExclusive(const char*, FileHandle*) override { return Unsupported(); }
    FileError CreateNew(const char*, FileHandle, FileHandle*) override { return Unsupported(); }
    // Writes reach the vector at once, so nothing is pending.
    FileError Flush(FileHandle) override { return kFileOk; }
    FileError Rename(const char*, const char*, bool) override { return Unsupported(); }
    FileError Delete(const char*) override { return Unsupported(); }
    FileError GetCurrentDir(char*, uint32_t) override { return Unsupported(); }
    FileError SetCurrentDir(const char*) override { return Unsupported(); }
    FileError ModulePath(char*, uint32_t) override { return Unsupported(); }
    bool IsFile(const char*) override { return false; }
    FileError FileSize(const char*, uint64_t*) override { return Unsupported(); }

private:
    // Touches no state, so a refused call leaves the bytes as they were.
    static FileError Unsupported() { return FileError{1, nullptr}; }
};

}  // namespace quillet
