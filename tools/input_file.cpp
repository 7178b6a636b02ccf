#include "tools/input_file.h"

#include <algorithm>
#include <new>

#include "platform/file_services.h"
#include "tools/cli_report.h"

namespace quillet::tool {

namespace {

constexpr uint32_t kReadChunk = 1u << 20;

FileError ReadAll(FileServices& files, FileHandle file, std::vector<uint8_t>* bytes) {
    uint64_t size = 0;
    if (FileError error = files.Size(file, &size)) return error;
    // Checked before the cast below, which could cut a 64-bit size short where size_t has 32 bits.
    if (size > bytes->max_size()) return FileError{kFileErrorNoMemory, nullptr};
    bytes->resize(static_cast<size_t>(size));
    for (uint64_t done = 0; done < size;) {
        // A file of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB; an empty one needs no read.
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, size - done));
        if (FileError error = files.Read(file, bytes->data() + done, chunk)) return error;
        done += chunk;
    }
    return kFileOk;
}

}  // namespace

bool RefuseIrregularInput(const char* path) {
    if (FollowedPathKindOf(path) != PathKind::kOther) return false;
    ReportFile(path, FileError{kFileErrorNotRegular, nullptr});
    return true;
}

bool ReadInputFile(const char* path, std::vector<uint8_t>* bytes) {
    if (RefuseIrregularInput(path)) return false;
    FileServices& files = SystemFileServices();
    FileHandle file = kNoFile;
    FileError error = files.OpenRead(path, &file);
    if (!error) {
        try {
            error = ReadAll(files, file, bytes);
        } catch (const std::bad_alloc&) {
            error = FileError{kFileErrorNoMemory, nullptr};
        }
        files.Close(file);
    }
    if (!error) return true;
    if (error.code == kFileErrorNoMemory) {
        ReportFile(path, "too large to read into memory");
    } else {
        ReportFile(path, error);
    }
    return false;
}

}  // namespace quillet::tool
