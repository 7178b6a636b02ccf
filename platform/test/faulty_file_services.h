// A test double of the file services: passes every call to real services and fails chosen
// calls on request, to reach failures a test machine cannot produce on its own.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

// The operations of FileServices, to name one in a fault or a count.
enum class FileOp : uint8_t {
    kOpen,
    kOpenRead,
    kSeek,
    kRead,
    kReadSome,
    kWrite,
    kReadAt,
    kWriteAt,
    kSize,
    kSetSize,
    kClose,
    kRename,
    kDelete,
    kGetCurrentDir,
    kSetCurrentDir,
    kModulePath,
    kFileSize,
    kOpenExclusive,
    kCreateNew,
    kFlush,
    kCount
};

class FaultyFileServices final : public FileServices {
public:
    explicit FaultyFileServices(FileServices& inner);

    // The `nth` call of `op` from now on (1 = the next) fails with `code` without reaching
    // the real services; one such fault per operation.
    void FailCall(FileOp op, uint32_t code, uint32_t nth = 1);
    // Every call of `op` (kOpen, kOpenRead, kOpenExclusive, kCreateNew, kRename, kDelete,
    // kFileSize, kSetCurrentDir) whose path (for kRename: the new name) ends with `suffix`
    // fails with `code`.
    void FailPath(FileOp op, const char* suffix, uint32_t code);
    // Later writes (Write, WriteAt) may move `bytes` bytes in all; the write that would go
    // beyond writes what fits and fails with kFileErrorDiskFull, and the limit is lifted
    // (space freed again, so writes after the failure, such as a rollback, go through).
    void LimitWrites(uint64_t bytes);
    // ModulePath reports `path` instead of the test program's own file.
    void SetModulePath(const char* path);
    // Removes every fault and limit (counts stay).
    void ClearFaults();

    uint32_t Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }
    uint64_t BytesRead() const { return bytes_read_; }
    // Bytes read (Read, ReadSome, ReadAt) from files opened through this double under a path
    // that ends with `suffix`, closed ones included.
    uint64_t BytesReadFrom(const char* suffix) const;
    // The most bytes one call read from such files.
    uint64_t LargestReadFrom(const char* suffix) const;
    uint64_t BytesWritten() const { return bytes_written_; }
    // Files opened through this double and not yet closed.
    int OpenFiles() const { return open_files_; }

    FileError Open(const char* path, FileHandle* file) override;
    FileError OpenExclusive(const char* path, FileHandle* file) override;
    FileError CreateNew(const char* path, FileHandle like, FileHandle* file) override;
    FileError OpenRead(const char* path, FileHandle* file) override;
    FileError Seek(FileHandle file, uint64_t position) override;
    FileError Read(FileHandle file, void* data, uint32_t size) override;
    FileError ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) override;
    FileError Write(FileHandle file, const void* data, uint32_t size) override;
    FileError ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) override;
    FileError WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) override;
    FileError Size(FileHandle file, uint64_t* size) override;
    FileError SetSize(FileHandle file, uint64_t size) override;
    FileError Flush(FileHandle file) override;
    FileError Close(FileHandle file) override;
    FileError Rename(const char* from, const char* to, bool replace) override;
    FileError Delete(const char* path) override;
    FileError GetCurrentDir(char* out, uint32_t capacity) override;
    FileError SetCurrentDir(const char* path) override;
    FileError ModulePath(char* out, uint32_t capacity) override;
    bool IsFile(const char* path) override;
    FileError MakeTempFile(char* out, uint32_t capacity) override {
        return inner_.MakeTempFile(out, capacity);
    }
    FileError FileSize(const char* path, uint64_t* size) override;

private:
    static constexpr int kOps = static_cast<int>(FileOp::kCount);
    static constexpr int kPathFaults = 8;
    static constexpr uint32_t kSuffixCapacity = 256;
    static constexpr int kCountedFiles = 32;

    struct CallFault {
        uint32_t code;       // 0: none
        uint32_t countdown;  // calls left until the failing one (1 = next)
    };
    struct PathFault {
        FileOp op;
        uint32_t code;  // 0: unused slot
        char suffix[kSuffixCapacity];
    };

    // A file opened through the double: the end of its path and the bytes read from it.
    struct CountedFile {
        FileHandle handle;  // kNoFile once closed
        uint64_t bytes_read;
        uint64_t largest_read;
        char path_end[kSuffixCapacity];
    };

    // Starts counting the reads of `file`, opened under `path` (the first kCountedFiles only).
    void Opened(FileHandle file, const char* path);
    // Counts `bytes` read from `file`.
    void CountRead(FileHandle file, uint64_t bytes);

    template <typename OpenCall>
    FileError CountedOpen(FileOp op, const char* path, FileHandle* file, OpenCall open);
    // Counts the call of `op` and returns the injected code for it (0: go ahead).
    uint32_t Enter(FileOp op, const char* path = nullptr);
    // The part of a `size`-byte write the limit lets through.
    uint32_t Allowed(uint32_t size) const;

    FileServices& inner_;
    uint32_t calls_[kOps] = {};
    CallFault call_faults_[kOps] = {};
    PathFault path_faults_[kPathFaults] = {};
    bool limited_ = false;
    uint64_t write_budget_ = 0;
    uint64_t bytes_read_ = 0;
    uint64_t bytes_written_ = 0;
    int open_files_ = 0;
    CountedFile counted_[kCountedFiles] = {};
    int counted_count_ = 0;
    char module_path_[kPathCapacity] = {};
};

}  // namespace quillet
