#include "patch/embedded_patch.h"

#include <cstring>

#include "patch/file_name.h"
#include "patch/new_file.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

constexpr uint32_t kMarkerZeros = 4;
constexpr uint32_t kScanBufferSize = 64 * 1024;

constexpr uint32_t kFormatCount = 2;
constexpr PatchFormat kFormats[kFormatCount] = {PatchFormat::kIps, PatchFormat::kIps32};

}  // namespace

FileError SelfCopyName(FileServices& files, char* out) {
    char module[kPathCapacity];
    FileError error = files.ModulePath(module, sizeof(module));
    if (error) return error;
    const char* name = FileNameOf(module);
    size_t length = std::strlen(name);
    if (length + sizeof(kBackupSuffix) > kSelfCopyNameCapacity)
        return FileError{kFileErrorInvalidName, CallSite()};
    std::memcpy(out, name, length);
    std::memcpy(out + length, kBackupSuffix, sizeof(kBackupSuffix));
    return kFileOk;
}

bool MakeSelfCopy(FileServices& files) {
    char module[kPathCapacity];
    char name[kSelfCopyNameCapacity];
    if (files.ModulePath(module, sizeof(module)) || SelfCopyName(files, name)) return false;
    return !CopyFileToNewFile(files, module, name, ExistingFile::kReplace);
}

FileError OpenSelfCopy(FileServices& files, FileHandle* file) {
    char name[kSelfCopyNameCapacity];
    FileError error = SelfCopyName(files, name);
    if (error) return error;
    return files.Open(name, file);
}

int64_t FindPatchMarker(const uint8_t* data, uint64_t size, PatchFormat* format) {
    if (size < kPatchMarkerSize) return -1;
    uint8_t markers[kFormatCount][kPatchMarkerSize] = {};
    for (uint32_t f = 0; f < kFormatCount; ++f) WritePatchHeader(kFormats[f], markers[f] + kMarkerZeros);
    // Skip search on the markers' last byte, the shift of a byte the least either marker
    // allows: a byte that occurs in neither moves the window by a whole marker, so most of an
    // image is looked at once per nine bytes. With patterns of nine bytes the work stays
    // linear in the size.
    uint8_t shift[256];
    std::memset(shift, kPatchMarkerSize, sizeof(shift));
    for (const uint8_t* marker : markers) {
        for (uint32_t i = 0; i + 1 < kPatchMarkerSize; ++i) {
            const auto skip = static_cast<uint8_t>(kPatchMarkerSize - 1 - i);
            if (skip < shift[marker[i]]) shift[marker[i]] = skip;
        }
    }
    for (uint64_t at = 0; at + kPatchMarkerSize <= size;) {
        const uint8_t tail = data[at + kPatchMarkerSize - 1];
        for (uint32_t f = 0; f < kFormatCount; ++f) {
            if (tail == markers[f][kPatchMarkerSize - 1] &&
                std::memcmp(data + at, markers[f], kPatchMarkerSize - 1) == 0) {
                if (format) *format = kFormats[f];
                return static_cast<int64_t>(at);
            }
        }
        at += shift[tail];
    }
    return -1;
}

FileError FindEmbeddedPatch(FileServices& files, FileHandle file, bool* found, uint64_t* first_record,
                            PatchFormat* format) {
    *found = false;
    FileError error = files.Seek(file, 0);
    if (error) return error;
    // The buffer keeps the last eight bytes of each read in front of the next one, so a marker
    // across two reads is seen, and seen first where it occurs first.
    static uint8_t buffer[kScanBufferSize + kPatchMarkerSize];
    uint64_t base = 0;  // file position of buffer[0]
    uint32_t kept = 0;
    for (;;) {
        uint32_t got = 0;
        error = files.ReadSome(file, buffer + kept, kScanBufferSize, &got);
        if (error) return error;
        uint32_t filled = kept + got;
        int64_t at = FindPatchMarker(buffer, filled, format);
        if (at >= 0) {
            uint64_t record = base + static_cast<uint64_t>(at) + kPatchMarkerSize;
            error = files.Seek(file, record);
            if (error) return error;
            *found = true;
            if (first_record) *first_record = record;
            return kFileOk;
        }
        if (got == 0) return kFileOk;
        uint32_t keep = filled < kPatchMarkerSize - 1 ? filled : kPatchMarkerSize - 1;
        std::memmove(buffer, buffer + filled - keep, keep);
        base += filled - keep;
        kept = keep;
    }
}

}  // namespace quillet
