#include "patch/new_file.h"

#include <cstdlib>
#include <cstring>

#include "platform/call_site.h"

namespace quillet {

namespace {

// Bytes copied at a time.
constexpr uint32_t kCopyChunk = 1u << 20;
// Temporary names are tried before giving up: each one taken is somebody's file, left alone.

// `name` + ".tmp" + a digit: the temporary name, from malloc (null when memory runs out).
char* TemporaryName(const char* name) {
    size_t length = std::strlen(name);
    auto* out = static_cast<char*>(std::malloc(length + sizeof(kTemporaryTail) + 1));
    if (!out) return nullptr;
    std::memcpy(out, name, length);
    std::memcpy(out + length, kTemporaryTail, sizeof(kTemporaryTail) - 1);
    out[length + sizeof(kTemporaryTail) - 1] = '0';
    out[length + sizeof(kTemporaryTail)] = '\0';
    return out;
}

}  // namespace

FileError CopyAllBytes(FileServices& files, FileHandle source, FileHandle target) {
    FileError error = files.Seek(source, 0);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    for (uint32_t got = 1; !error && got > 0;) {
        error = files.ReadSome(source, buffer, kCopyChunk, &got);
        if (!error && got > 0) error = files.Write(target, buffer, got);
    }
    std::free(buffer);
    return error;
}

namespace {

// Copies `source` into a new file `name`. With `close_source` the source is closed before the
// rename: a system that looks through a link at the name to the file it points to (Wine)
// would find that file in use.
FileError CopyAndName(FileServices& files, FileHandle source, bool close_source, const char* name,
                      ExistingFile existing) {
    NewFile copy;
    FileError error = BeginNewFile(files, name, source, &copy);
    if (!error) error = CopyAllBytes(files, source, copy.file);
    if (close_source) files.Close(source);
    if (!error) return FinishNewFile(files, &copy, existing);
    if (copy.temporary) AbandonNewFile(files, &copy);
    return error;
}

}  // namespace

FileError BeginNewFile(FileServices& files, const char* name, FileHandle like, NewFile* file) {
    file->file = kNoFile;
    file->name = name;
    file->temporary = TemporaryName(name);
    if (!file->temporary) return FileError{kFileErrorNoMemory, CallSite()};
    char* serial = file->temporary + std::strlen(file->temporary) - 1;
    FileError error = kFileOk;
    for (char digit = 0; digit < kTemporaryNames; ++digit) {
        *serial = static_cast<char>('0' + digit);
        error = files.CreateNew(file->temporary, like, &file->file);
        if (error.code != kFileErrorExists) break;
    }
    if (error) {
        std::free(file->temporary);
        file->temporary = nullptr;
    }
    return error;
}

FileError FinishNewFile(FileServices& files, NewFile* file, ExistingFile existing) {
    FileError error = files.Flush(file->file);
    FileError closed = files.Close(file->file);
    file->file = kNoFile;
    if (!error) error = closed;
    if (!error) error = files.Rename(file->temporary, file->name, existing == ExistingFile::kReplace);
    if (error) files.Delete(file->temporary);
    std::free(file->temporary);
    file->temporary = nullptr;
    return error;
}

void AbandonNewFile(FileServices& files, NewFile* file) {
    files.Close(file->file);
    file->file = kNoFile;
    files.Delete(file->temporary);
    std::free(file->temporary);
    file->temporary = nullptr;
}

FileError CopyToNewFile(FileServices& files, FileHandle source, const char* name, ExistingFile existing) {
    return CopyAndName(files, source, false, name, existing);
}

FileError CopyFileToNewFile(FileServices& files, const char* from, const char* name, ExistingFile existing) {
    FileHandle source = kNoFile;
    FileError error = files.OpenRead(from, &source);
    if (error) return error;
    return CopyAndName(files, source, true, name, existing);
}

}  // namespace quillet
