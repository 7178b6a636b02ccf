// Arbitrary bytes as a patch program: the marker search agrees with the per-position search,
// the record walks agree with each other, and applying to a file in memory gives the bytes of
// the one-byte-at-a-time rules.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace {

using namespace quillet;

constexpr uint32_t kMaxTarget = 1u << 20;  // larger reaches are walked but not applied

// A single file in memory behind the file services; only what applying needs.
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
        if (position + size > bytes.size()) return FileError{kFileErrorEndOfFile, nullptr};
        std::memcpy(data, bytes.data() + position, size);
        return kFileOk;
    }
    FileError WriteAt(FileHandle, uint64_t position, const void* data, uint32_t size) override {
        if (position + size > bytes.size()) bytes.resize(position + size, 0);
        std::memcpy(bytes.data() + position, data, size);
        return kFileOk;
    }
    FileError Size(FileHandle, uint64_t* size) override {
        *size = bytes.size();
        return kFileOk;
    }
    FileError SetSize(FileHandle, uint64_t size) override {
        bytes.resize(size, 0);
        return kFileOk;
    }
    FileError Close(FileHandle) override { return kFileOk; }
    FileError OpenExclusive(const char*, FileHandle*) override { return Unsupported(); }
    FileError CreateNew(const char*, FileHandle, FileHandle*) override { return Unsupported(); }
    FileError Flush(FileHandle) override { return kFileOk; }
    FileError Rename(const char*, const char*, bool) override { return Unsupported(); }
    FileError Delete(const char*) override { return Unsupported(); }
    FileError GetCurrentDir(char*, uint32_t) override { return Unsupported(); }
    FileError SetCurrentDir(const char*) override { return Unsupported(); }
    FileError ModulePath(char*, uint32_t) override { return Unsupported(); }
    bool IsFile(const char*) override { return false; }
    PathKind KindOf(const char*) override { return PathKind::kMissing; }
    FileError FileSize(const char*, uint64_t*) override { return Unsupported(); }

private:
    static FileError Unsupported() { return FileError{1, nullptr}; }
};

int64_t NaiveFind(const uint8_t* data, size_t size) {
    static const uint8_t marker[9] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
    for (size_t p = 0; p + 9 <= size; ++p) {
        if (std::memcmp(data + p, marker, 9) == 0) return static_cast<int64_t>(p);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FindPatchMarker(data, size) != NaiveFind(data, size)) std::abort();

    // The records: after the marker if there is one, else the input itself.
    int64_t marker = FindPatchMarker(data, size);
    const uint8_t* records = marker >= 0 ? data + marker + kPatchMarkerSize : data;
    uint32_t length = static_cast<uint32_t>(size - (records - data));

    uint32_t measured = 0, count = 0;
    FileError measure = MeasurePatch(records, length, &measured, &count);
    RecordSource source = MemoryRecords(records, length);
    uint32_t walked = 0;
    std::vector<uint8_t> expected(64, 0x5A);
    bool applicable = true;
    for (;;) {
        PatchRecord record;
        FileError error = NextRecord(source, &record);
        if (error) {
            if (error.code != kFileErrorEndOfFile || !measure.failed()) std::abort();
            return 0;
        }
        if (record.kind == PatchRecordKind::kEnd) break;
        ++walked;
        uint32_t end = record.offset + record.size;
        if (end > kMaxTarget) applicable = false;
        if (!applicable || record.size == 0) continue;
        if (end > expected.size()) expected.resize(end, 0);
        for (uint32_t i = 0; i < record.size; ++i)
            expected[record.offset + i] = record.kind == PatchRecordKind::kData ? record.data[i] : record.value;
    }
    if (measure.failed() || walked != count || measured != source.consumed) std::abort();
    if (!applicable) return 0;

    MemoryFile file;
    file.bytes.assign(64, 0x5A);
    if (ApplyPatch(file, 0, records, length).failed() || file.bytes != expected) std::abort();
    return 0;
}
