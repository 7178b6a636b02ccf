/*
 * Stands between callers and real file services and lets a test decide which calls fail.
 * Operations named in FileOp first pass through Enter, which counts the call and may return an
 * injected code; that code ends the call before the real services are reached, except in Close. A
 * successful open records its handle in a table, reads add to the matching entry, and Close
 * detaches the handle but keeps the totals. Write and WriteAt share one byte budget while a limit
 * is set. The real services are held by reference and must outlive this object.
 */
#include "platform/test/faulty_file_services.h"

#include <cstring>

#include "platform/call_site.h"

namespace quillet {

namespace {

bool EndsWith(const char* text, const char* suffix) {
    size_t length = std::strlen(text), tail = std::strlen(suffix);
    // The length test comes first so that the comparison never starts before the text. For
    // "a/log.txt" and ".txt" the lengths are 9 and 4, and the last 4 bytes are compared from index
    // 5.
    return tail <= length && std::memcmp(text + length - tail, suffix, tail) == 0;
}

}  // namespace

FaultyFileServices::FaultyFileServices(FileServices& inner) : inner_(inner) {}

void FaultyFileServices::FailCall(FileOp op, uint32_t code, uint32_t nth) {
    // Replaces a fault still pending for the same operation, so its countdown starts over.
    call_faults_[static_cast<int>(op)] = CallFault{code, nth};
}

void FaultyFileServices::FailPath(FileOp op, const char* suffix, uint32_t code) {
    for (PathFault& fault : path_faults_) {
        // A nonzero code marks a slot as taken; the new fault goes into the first free one.
        if (fault.code != 0) continue;
        fault.op = op;
        fault.code = code;
        std::strncpy(fault.suffix, suffix, kSuffixCapacity - 1);
        fault.suffix[kSuffixCapacity - 1] = '\0';
        return;
    }
}

void FaultyFileServices::LimitWrites(uint64_t bytes) {
    limited_ = true;
    write_budget_ = bytes;
}

void FaultyFileServices::SetModulePath(const char* path) {
    std::strncpy(module_path_, path, kPathCapacity - 1);
    module_path_[kPathCapacity - 1] = '\0';
}

void FaultyFileServices::ClearFaults() {
    for (CallFault& fault : call_faults_) fault = CallFault{};
    // Clearing the code is enough to free the slot, since the operation and suffix are read only
    // when the code is nonzero. A path given to SetModulePath stays in force.
    for (PathFault& fault : path_faults_) fault.code = 0;
    limited_ = false;
}

uint32_t FaultyFileServices::Enter(FileOp op, const char* path) {
    int index = static_cast<int>(op);
    // Counted before the faults are looked at, so Calls includes the calls that are made to fail.
    ++calls_[index];
    if (path) {
        for (const PathFault& fault : path_faults_) {
            // A path fault stays armed and fails every matching call. It returns before the
            // countdown below, so such a call does not bring a pending FailCall fault closer.
            if (fault.code != 0 && fault.op == op && EndsWith(path, fault.suffix)) return fault.code;
        }
    }
    CallFault& fault = call_faults_[index];
    // With nth = 3 the countdown goes 3, 2, 1, 0 and the third call fails. The fault is then
    // reset, so the fourth goes through.
    if (fault.code != 0 && --fault.countdown == 0) {
        uint32_t code = fault.code;
        fault = CallFault{};
        return code;
    }
    return kFileErrorNone;
}

void FaultyFileServices::Opened(FileHandle file, const char* path) {
    // Entries are not reused after a close. Once the table is full, reads from later files count
    // only in the overall total.
    if (counted_count_ == kCountedFiles) return;
    CountedFile& counted = counted_[counted_count_++];
    size_t length = std::strlen(path);
    // Suffixes are matched against the end of the path, so a long path loses its beginning. One of
    // 300 characters is kept from index 45, which leaves 255 characters and room for the
    // terminator.
    const char* end = length < kSuffixCapacity ? path : path + length - (kSuffixCapacity - 1);
    counted.handle = file;
    counted.bytes_read = 0;
    counted.largest_read = 0;
    std::strcpy(counted.path_end, end);
}

void FaultyFileServices::CountRead(FileHandle file, uint64_t bytes) {
    bytes_read_ += bytes;
    for (int i = 0; i < counted_count_; ++i) {
        if (counted_[i].handle != file) continue;
        counted_[i].bytes_read += bytes;
        if (bytes > counted_[i].largest_read) counted_[i].largest_read = bytes;
    }
}

uint64_t FaultyFileServices::BytesReadFrom(const char* suffix) const {
    uint64_t bytes = 0;
    for (int i = 0; i < counted_count_; ++i) {
        if (EndsWith(counted_[i].path_end, suffix)) bytes += counted_[i].bytes_read;
    }
    return bytes;
}

uint64_t FaultyFileServices::LargestReadFrom(const char* suffix) const {
    uint64_t largest = 0;
    for (int i = 0; i < counted_count_; ++i) {
        if (EndsWith(counted_[i].path_end, suffix) && counted_[i].largest_read > largest)
            largest = counted_[i].largest_read;
    }
    return largest;
}

uint32_t FaultyFileServices::Allowed(uint32_t size) const {
    if (!limited_ || write_budget_ >= size) return size;
    // The budget is below a 32-bit size here, so the cast loses nothing.
    return static_cast<uint32_t>(write_budget_);
}

// An open of `op` through `open`, failing on request, counted in OpenFiles.
template <typename OpenCall>
FileError FaultyFileServices::CountedOpen(FileOp op, const char* path, FileHandle* file, OpenCall open) {
    // An injected failure sets the handle to kNoFile and skips the real open, so there is nothing
    // to count or close.
    if (uint32_t code = Enter(op, path)) {
        *file = kNoFile;
        return FileError{code, nullptr};
    }
    FileError error = open();
    if (!error) {
        ++open_files_;
        Opened(*file, path);
    }
    return error;
}

// Declares a local and returns, so it has to be the last statement of a method. The call is
// wrapped in a lambda to run only after Enter has let it pass. CountedOpen leaves the call site of
// an injected failure null; it is filled in here, in the public method, for every failure.
#define QUILLET_OPENED(op, path, file, call)                             \
    FileError error = CountedOpen(op, path, file, [&] { return call; }); \
    return error.failed() ? FileError{error.code, QUILLET_CALLER} : error;

FileError FaultyFileServices::Open(const char* path, FileHandle* file) {
    QUILLET_OPENED(FileOp::kOpen, path, file, inner_.Open(path, file));
}

FileError FaultyFileServices::OpenRead(const char* path, FileHandle* file) {
    QUILLET_OPENED(FileOp::kOpenRead, path, file, inner_.OpenRead(path, file));
}

FileError FaultyFileServices::OpenExclusive(const char* path, FileHandle* file) {
    QUILLET_OPENED(FileOp::kOpenExclusive, path, file, inner_.OpenExclusive(path, file));
}

FileError FaultyFileServices::CreateNew(const char* path, FileHandle like, FileHandle* file) {
    QUILLET_OPENED(FileOp::kCreateNew, path, file, inner_.CreateNew(path, like, file));
}

// The remaining operations report the caller of the double as the failing call site.
#define QUILLET_FORWARD(op, call)                                          \
    if (uint32_t code = Enter(op)) return FileError{code, QUILLET_CALLER}; \
    FileError error = call;                                                \
    if (error) error.where = QUILLET_CALLER;

FileError FaultyFileServices::Seek(FileHandle file, uint64_t position) {
    QUILLET_FORWARD(FileOp::kSeek, inner_.Seek(file, position));
    return error;
}

FileError FaultyFileServices::Read(FileHandle file, void* data, uint32_t size) {
    QUILLET_FORWARD(FileOp::kRead, inner_.Read(file, data, size));
    // A failed read adds nothing to the counts, even if part of the data arrived.
    if (!error) CountRead(file, size);
    return error;
}

FileError FaultyFileServices::ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) {
    *done = 0;
    // An injected failure returns from inside the macro, with the count already set to 0 for the
    // caller.
    QUILLET_FORWARD(FileOp::kReadSome, inner_.ReadSome(file, data, size, done));
    CountRead(file, *done);
    return error;
}

FileError FaultyFileServices::Write(FileHandle file, const void* data, uint32_t size) {
    if (uint32_t code = Enter(FileOp::kWrite)) return FileError{code, QUILLET_CALLER};
    uint32_t allowed = Allowed(size);
    FileError error = inner_.Write(file, data, allowed);
    if (error) return FileError{error.code, QUILLET_CALLER};
    bytes_written_ += allowed;
    // Budget is spent only after the real write succeeded. With a limit of 100, two writes of 60
    // bytes leave 40 for the second: those 40 are written, the call reports a full disk, and the
    // limit ends.
    if (limited_) write_budget_ -= allowed;
    if (allowed == size) return kFileOk;
    limited_ = false;
    return FileError{kFileErrorDiskFull, QUILLET_CALLER};
}

FileError FaultyFileServices::ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) {
    QUILLET_FORWARD(FileOp::kReadAt, inner_.ReadAt(file, position, data, size));
    if (!error) CountRead(file, size);
    return error;
}

FileError FaultyFileServices::WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) {
    if (uint32_t code = Enter(FileOp::kWriteAt)) return FileError{code, QUILLET_CALLER};
    uint32_t allowed = Allowed(size);
    // With no budget left the real services are not called at all, and the shortfall is reported
    // below.
    FileError error = allowed ? inner_.WriteAt(file, position, data, allowed) : kFileOk;
    if (error) return FileError{error.code, QUILLET_CALLER};
    bytes_written_ += allowed;
    if (limited_) write_budget_ -= allowed;
    if (allowed == size) return kFileOk;
    limited_ = false;
    return FileError{kFileErrorDiskFull, QUILLET_CALLER};
}

FileError FaultyFileServices::Size(FileHandle file, uint64_t* size) {
    QUILLET_FORWARD(FileOp::kSize, inner_.Size(file, size));
    return error;
}

FileError FaultyFileServices::SetSize(FileHandle file, uint64_t size) {
    QUILLET_FORWARD(FileOp::kSetSize, inner_.SetSize(file, size));
    return error;
}

FileError FaultyFileServices::Flush(FileHandle file) {
    QUILLET_FORWARD(FileOp::kFlush, inner_.Flush(file));
    return error;
}

FileError FaultyFileServices::Close(FileHandle file) {
    // The handle goes even when the close is made to fail, so no descriptor leaks.
    uint32_t code = Enter(FileOp::kClose);
    FileError error = inner_.Close(file);
    --open_files_;
    for (int i = 0; i < counted_count_; ++i) {
        // Detaching the entry keeps its totals for BytesReadFrom, while a later file that is given
        // the same handle value cannot add its reads to this one.
        if (counted_[i].handle == file) counted_[i].handle = kNoFile;
    }
    // The injected code takes precedence over an error from the real close.
    if (code) return FileError{code, QUILLET_CALLER};
    if (error) error.where = QUILLET_CALLER;
    return error;
}

FileError FaultyFileServices::Rename(const char* from, const char* to, bool replace) {
    if (uint32_t code = Enter(FileOp::kRename, to)) return FileError{code, QUILLET_CALLER};
    FileError error = inner_.Rename(from, to, replace);
    if (error) error.where = QUILLET_CALLER;
    return error;
}

FileError FaultyFileServices::Delete(const char* path) {
    if (uint32_t code = Enter(FileOp::kDelete, path)) return FileError{code, QUILLET_CALLER};
    FileError error = inner_.Delete(path);
    if (error) error.where = QUILLET_CALLER;
    return error;
}

FileError FaultyFileServices::GetCurrentDir(char* out, uint32_t capacity) {
    QUILLET_FORWARD(FileOp::kGetCurrentDir, inner_.GetCurrentDir(out, capacity));
    return error;
}

FileError FaultyFileServices::SetCurrentDir(const char* path) {
    if (uint32_t code = Enter(FileOp::kSetCurrentDir, path)) return FileError{code, QUILLET_CALLER};
    FileError error = inner_.SetCurrentDir(path);
    if (error) error.where = QUILLET_CALLER;
    return error;
}

FileError FaultyFileServices::ModulePath(char* out, uint32_t capacity) {
    if (uint32_t code = Enter(FileOp::kModulePath)) return FileError{code, QUILLET_CALLER};
    // An empty stored path means none was set, so the real services answer.
    if (module_path_[0] == '\0') {
        FileError error = inner_.ModulePath(out, capacity);
        if (error) error.where = QUILLET_CALLER;
        return error;
    }
    // The terminator needs room too: a path of 20 characters requires a capacity of at least 21.
    if (std::strlen(module_path_) + 1 > capacity) return FileError{kFileErrorInvalidName, QUILLET_CALLER};
    std::strcpy(out, module_path_);
    return kFileOk;
}

// Has no entry in FileOp, so it is neither counted nor made to fail.
bool FaultyFileServices::IsFile(const char* path) { return inner_.IsFile(path); }

FileError FaultyFileServices::FileSize(const char* path, uint64_t* size) {
    if (uint32_t code = Enter(FileOp::kFileSize, path)) return FileError{code, QUILLET_CALLER};
    FileError error = inner_.FileSize(path, size);
    if (error) error.where = QUILLET_CALLER;
    return error;
}

}  // namespace quillet
