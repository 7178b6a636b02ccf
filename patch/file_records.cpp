#include "patch/file_records.h"

#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "platform/call_site.h"

namespace quillet {

FileError BeginFileRecords(FileServices& files, FileHandle file, uint64_t first_record, PatchFormat format,
                           uint8_t* buffer, FileRecords* records) {
    uint64_t size = 0;
    FileError error = files.Size(file, &size);
    *records = FileRecords{
        &files, file, format, buffer, first_record, size > first_record ? size : first_record, 0, 0, 0, 0};
    return error;
}

QUILLET_SERVICE FileError NextRecord(FileRecords& records, PatchRecord* record) {
    for (;;) {
        const uint32_t length =
            DecodeRecord(records.format, records.buffer + records.next, records.held - records.next, record);
        if (length > 0) {
            records.crc = Crc32(records.crc, records.buffer + records.next, length);
            records.next += length;
            records.consumed += length;
            return kFileOk;
        }
        const uint64_t read_to = records.start + records.held;
        if (read_to >= records.end) return FileError{kFileErrorEndOfFile, QUILLET_CALLER};
        // What is left of the buffer moves to its front, and the rest of it is filled.
        const uint32_t left = records.held - records.next;
        std::memmove(records.buffer, records.buffer + records.next, left);
        records.start += records.next;
        records.next = 0;
        records.held = left;
        const uint64_t room = kFileRecordsBuffer - left;
        const auto size = static_cast<uint32_t>(records.end - read_to < room ? records.end - read_to : room);
        FileError error = records.files->ReadAt(records.file, read_to, records.buffer + left, size);
        if (error) return error;
        records.held += size;
    }
}

FileError WalkPatchFile(FileServices& files, FileHandle file, uint64_t first_record, PatchFormat format,
                        RecordVisitor visit, void* context, PatchWalk* walk) {
    auto* buffer = static_cast<uint8_t*>(std::malloc(kFileRecordsBuffer));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    FileRecords records;
    FileError error = BeginFileRecords(files, file, first_record, format, buffer, &records);
    if (!error) error = WalkRecordsOf(records, visit, context, walk);
    std::free(buffer);
    return error;
}

}  // namespace quillet
