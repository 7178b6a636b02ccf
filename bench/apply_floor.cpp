// The floor for applying a patch in place: reads the patch, keeps the original bytes under
// every record in the same journal file `quillet apply` writes and flushes before its first
// write (a failed write puts the target back from it), writes exactly the bytes each record
// changes, one write call per record, nothing more, then flushes the target and removes the
// journal. What `quillet apply` does beyond this (joining, checking, options) is measured
// against it.
// Usage: apply_floor PATCH.ips TARGET   (a bare IPS file; records must not overlap)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patch/ips_records.h"
#include "patch/journal_file.h"
#include "patch/patch_apply.h"
#include "patch/patch_memory.h"
#include "platform/file_services.h"

namespace {

using namespace quillet;

constexpr uint32_t kHeaderBytes = 5;  // "PATCH"

int Fail(const char* what, const FileError& error) {
    char text[kFileErrorTextCapacity];
    std::fprintf(stderr, "apply_floor: %s: %s\n", what, FileErrorText(error, text));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: apply_floor PATCH.ips TARGET\n", stderr);
        return 2;
    }
    FileServices& files = SystemFileServices();
    FileHandle patch = kNoFile, target = kNoFile;
    FileError error = files.OpenRead(argv[1], &patch);
    if (error) return Fail(argv[1], error);
    PatchSource source;
    error = OpenPatchSource(files, patch, kHeaderBytes, PatchFormat::kIps, &source);
    if (error) return Fail(argv[1], error);
    const FileBytes& bytes = source.bytes;
    error = files.Open(argv[2], &target);
    if (error) return Fail(argv[2], error);
    std::string journal_path = std::string(argv[2]) + kJournalSuffix;
    // The floor keeps the journal's writes; the original's CRC-32 (the tool's one read of the
    // target for its check) is not part of it.
    error = SaveJournal(files, target, source, journal_path.c_str(), 0);
    if (error) return Fail(journal_path.c_str(), error);
    std::vector<uint8_t> run(0x10000);
    RecordSource records = MemoryRecords(bytes.data, bytes.size, PatchFormat::kIps);
    for (;;) {
        PatchRecord record;
        error = NextRecord(records, &record);
        if (error) return Fail(argv[1], error);
        if (record.kind == PatchRecordKind::kEnd) break;
        if (record.size == 0) continue;
        const uint8_t* data = record.data;
        if (record.kind == PatchRecordKind::kRun) {
            std::memset(run.data(), record.value, record.size);
            data = run.data();
        }
        error = files.WriteAt(target, record.offset, data, record.size);
        if (error) {
            RestoreJournal(files, target, journal_path.c_str());
            return Fail(argv[2], error);
        }
    }
    error = files.Flush(target);
    if (!error) error = files.Close(target);
    if (error) return Fail(argv[2], error);
    files.Delete(journal_path.c_str());
    ClosePatchSource(files, &source);
    files.Close(patch);
    return 0;
}
