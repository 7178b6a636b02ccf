#include "patch/ips_records.h"

#include "patch/crc32.h"
#include "platform/byte_order.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// The headers' letters, each stored one above its value and brought down through a volatile
// at run time: the patch program's image must never hold a patch marker (four zero bytes and
// a header), not even where a plain header literal happened to follow zero padding in the
// constant data.
constexpr char kHeadersAbove[2][kPatchHeaderSize + 1] = {"QBUDI", "JQT43"};
volatile uint8_t header_shift = 1;

uint32_t ReadOffset(const uint8_t* p, uint32_t bytes) { return bytes == 3 ? ReadBig24(p) : ReadBig32(p); }

}  // namespace

void WritePatchHeader(PatchFormat format, uint8_t* out) {
    const char* above = kHeadersAbove[format == PatchFormat::kIps ? 0 : 1];
    const uint8_t shift = header_shift;
    for (uint32_t i = 0; i < kPatchHeaderSize; ++i) out[i] = static_cast<uint8_t>(above[i] - shift);
}

bool ReadPatchHeader(const uint8_t* data, size_t size, PatchFormat* format) {
    if (size < kPatchHeaderSize) return false;
    constexpr PatchFormat kFormats[] = {PatchFormat::kIps, PatchFormat::kIps32};
    for (PatchFormat candidate : kFormats) {
        uint8_t header[kPatchHeaderSize];
        WritePatchHeader(candidate, header);
        bool same = true;
        for (uint32_t i = 0; i < kPatchHeaderSize; ++i) same = same && data[i] == header[i];
        if (same) {
            *format = candidate;
            return true;
        }
    }
    return false;
}

uint32_t DecodeRecord(PatchFormat format, const uint8_t* bytes, size_t available, PatchRecord* record) {
    *record = PatchRecord{PatchRecordKind::kEnd, 0, 0, 0};
    const uint32_t offset_bytes = RecordOffsetBytes(format);
    const uint32_t head_bytes = offset_bytes + kRecordSizeBytes;
    if (available < offset_bytes) return 0;
    record->offset = ReadOffset(bytes, offset_bytes);
    if (record->offset == EndMarkerOffset(format)) return offset_bytes;
    if (available < head_bytes) return 0;
    uint32_t size = ReadBig16(bytes + offset_bytes);
    if (size > 0) {
        record->kind = PatchRecordKind::kData;
        record->size = size;
        if (available - head_bytes < size) return 0;
        record->data = bytes + head_bytes;
        return head_bytes + size;
    }
    if (available - head_bytes < kRunTailBytes) return 0;
    record->kind = PatchRecordKind::kRun;
    record->size = ReadBig16(bytes + head_bytes);
    record->value = bytes[head_bytes + kRecordSizeBytes];
    return head_bytes + kRunTailBytes;
}

QUILLET_SERVICE FileError NextRecord(RecordSource& source, PatchRecord* record) {
    uint32_t length =
        DecodeRecord(source.format, source.bytes + source.next, source.end - source.next, record);
    if (length == 0) return FileError{kFileErrorEndOfFile, QUILLET_CALLER};
    source.crc = Crc32(source.crc, source.bytes + source.next, length);
    source.next += length;
    source.consumed += length;
    return kFileOk;
}

FileError WalkRecords(RecordSource& source, RecordVisitor visit, void* context, PatchWalk* walk) {
    return WalkRecordsOf(source, visit, context, walk);
}

FileError MeasurePatch(PatchFormat format, const uint8_t* data, size_t size, uint64_t* length,
                       uint32_t* records) {
    RecordSource source = MemoryRecords(data, size, format);
    PatchWalk walk{};
    FileError error = WalkRecords(source, nullptr, nullptr, &walk);
    if (error) return error;
    if (length) *length = walk.length;
    if (records) *records = walk.records;
    return kFileOk;
}

}  // namespace quillet
