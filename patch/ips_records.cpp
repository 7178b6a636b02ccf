#include "patch/ips_records.h"

#include "patch/crc32.h"
#include "platform/byte_order.h"
#include "platform/call_site.h"

namespace quillet {

uint32_t DecodeRecord(const uint8_t* bytes, size_t available, PatchRecord* record) {
    *record = PatchRecord{PatchRecordKind::kEnd, 0, 0, 0};
    if (available < kRecordOffsetBytes) return 0;
    record->offset = ReadBig24(bytes);
    if (record->offset == kPatchEndMarker) return kRecordOffsetBytes;
    if (available < kRecordHeadBytes) return 0;
    uint32_t size = ReadBig16(bytes + kRecordOffsetBytes);
    if (size > 0) {
        record->kind = PatchRecordKind::kData;
        record->size = size;
        if (available - kRecordHeadBytes < size) return 0;
        record->data = bytes + kRecordHeadBytes;
        return kRecordHeadBytes + size;
    }
    if (available - kRecordHeadBytes < kRunTailBytes) return 0;
    record->kind = PatchRecordKind::kRun;
    record->size = ReadBig16(bytes + kRecordHeadBytes);
    record->value = bytes[kRecordHeadBytes + 2];
    return kRecordHeadBytes + kRunTailBytes;
}

QUILLET_SERVICE FileError NextRecord(RecordSource& source, PatchRecord* record) {
    uint32_t length = DecodeRecord(source.bytes + source.next, source.end - source.next, record);
    if (length == 0) return FileError{kFileErrorEndOfFile, QUILLET_CALLER};
    source.crc = Crc32(source.crc, source.bytes + source.next, length);
    source.next += length;
    source.consumed += length;
    return kFileOk;
}

FileError WalkRecords(RecordSource& source, RecordVisitor visit, void* context, PatchWalk* walk) {
    uint64_t start = source.consumed;
    for (uint32_t number = 1;; ++number) {
        PatchRecord record;
        FileError error = NextRecord(source, &record);
        // A data record cut inside its data is still visited (listed) before the walk fails.
        bool cut = error && IsCutRecord(record);
        if ((!error || cut) && visit) {
            FileError visited = visit(context, record, number);
            if (visited) return visited;
        }
        if (error) return error;
        if (record.kind == PatchRecordKind::kEnd) {
            if (walk) *walk = PatchWalk{source.consumed - start, number - 1, source.crc};
            return kFileOk;
        }
    }
}

FileError MeasurePatch(const uint8_t* data, uint32_t size, uint32_t* length, uint32_t* records) {
    RecordSource source = MemoryRecords(data, size);
    PatchWalk walk{};
    FileError error = WalkRecords(source, nullptr, nullptr, &walk);
    if (error) return error;
    if (length) *length = static_cast<uint32_t>(walk.length);
    if (records) *records = walk.records;
    return kFileOk;
}

}  // namespace quillet
