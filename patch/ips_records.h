// IPS records: decoding one record from bytes, and a source that yields whole records one
// after the other from a patch in memory (a mapped view of its file or the file read once,
// patch/patch_memory.h, or any block). Every walk over a patch goes through here, and every
// fact of the two formats is written here once.
//
// IPS: "PATCH", then records of a 3-byte big-endian offset and a 2-byte big-endian size
// followed by that many data bytes, or, for size 0, a 2-byte run length and a value byte; the
// end marker "EOF" stands where the next record's offset would stand.
// IPS32: "IPS32", records as in IPS with 4-byte offsets, and the end marker "EEOF". Its
// offsets reach 4 GiB - 1, so a record ends at most 64 KiB - 1 past that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

enum class PatchFormat : uint8_t {
    kIps,
    kIps32,
};

inline constexpr uint32_t kPatchHeaderSize = 5;  // "PATCH" or "IPS32"
inline constexpr uint32_t kRecordSizeBytes = 2;
inline constexpr uint32_t kRunTailBytes = 3;  // run length (2) and value (1)
inline constexpr uint32_t kMaxRecordSize = 0xFFFF;

inline constexpr uint32_t RecordOffsetBytes(PatchFormat format) {
    return format == PatchFormat::kIps ? 3 : 4;
}
// An offset field that reads as the end marker: "EOF" or "EEOF". No record starts there.
inline constexpr uint32_t EndMarkerOffset(PatchFormat format) {
    return format == PatchFormat::kIps ? 0x454F46 : 0x45454F46;
}
inline constexpr uint64_t MaxRecordOffset(PatchFormat format) {
    return format == PatchFormat::kIps ? 0xFFFFFF : 0xFFFFFFFF;
}
// The last position a record can write: a longest record at the highest offset.
inline constexpr uint64_t LastReachable(PatchFormat format) {
    return MaxRecordOffset(format) + kMaxRecordSize - 1;
}
inline constexpr uint32_t RecordHeadBytes(PatchFormat format) {
    return RecordOffsetBytes(format) + kRecordSizeBytes;
}
inline constexpr uint32_t RunRecordBytes(PatchFormat format) {
    return RecordHeadBytes(format) + kRunTailBytes;
}
// The header and the end marker.
inline constexpr uint32_t PatchFrameBytes(PatchFormat format) {
    return kPatchHeaderSize + RecordOffsetBytes(format);
}
inline constexpr uint32_t kLongestRecordBytes = RecordHeadBytes(PatchFormat::kIps32) + kMaxRecordSize;

// Writes the header of `format` (kPatchHeaderSize bytes) into `out`.
void WritePatchHeader(PatchFormat format, uint8_t* out);

// True when the `size` bytes at `data` start with a header; its format goes to `*format`.
bool ReadPatchHeader(const uint8_t* data, size_t size, PatchFormat* format);

enum class PatchRecordKind : uint8_t {
    kEnd,   // the end marker: nothing more is read
    kData,  // `size` data bytes follow the record
    kRun,   // `size` copies of `value`
};

// One record as read from the IPS data.
struct PatchRecord {
    PatchRecordKind kind;
    uint32_t offset;                // first position written (kEnd: EndMarkerOffset)
    uint32_t size;                  // kData: 1..65535 data bytes; kRun: run length 0..65535; kEnd: 0
    uint8_t value;                  // kRun: the byte written
    const uint8_t* data = nullptr;  // kData: its bytes, where the source holds them
};

// The last position a record covers, offset + size - 1 (-1 for an empty run at offset 0).
inline int64_t RecordLast(const PatchRecord& record) {
    return static_cast<int64_t>(record.offset) + record.size - 1;
}

// One past the last position a record covers.
inline uint64_t RecordEnd(const PatchRecord& record) { return uint64_t{record.offset} + record.size; }

// Decodes the record of `format` at the start of the `available` bytes at `bytes`: its length
// in bytes (the offset's bytes for the end marker, data bytes included for a data record,
// whose `data` then points into `bytes`), or 0 when the bytes end inside it. Bytes that end
// inside a data record's data leave its head in `*record` with `data` null (a cut record);
// any other cut leaves an end marker there.
uint32_t DecodeRecord(PatchFormat format, const uint8_t* bytes, size_t available, PatchRecord* record);

// What a walk through the end marker learned of a patch.
struct PatchWalk {
    uint64_t length;   // bytes of the records, the end marker included
    uint32_t records;  // records before the end marker
    uint32_t crc;      // the source's `crc` once the end marker was read
};

// Whole records one after the other from `size` bytes at `data`; a data record's `data`
// points into them.
struct RecordSource {
    const uint8_t* bytes;  // bytes[next..end) are not handed out yet
    size_t next;
    size_t end;
    uint64_t consumed;  // bytes of the records handed out so far
    PatchFormat format;
    // The CRC-32 of the bytes handed out, after whatever the walk's owner summed first (the
    // patch's header), summed as they are read: what a check compares is what is applied.
    uint32_t crc;
};

inline RecordSource MemoryRecords(const uint8_t* data, size_t size, PatchFormat format) {
    return RecordSource{data, 0, size, 0, format, 0};
}

// The next record (the end marker too). Data that runs out inside a record fails with
// kFileErrorEndOfFile, which names the caller as the code that found it; `*record` is then
// as DecodeRecord leaves it.
FileError NextRecord(RecordSource& source, PatchRecord* record);

// True for the head of a data record whose data is cut off.
inline bool IsCutRecord(const PatchRecord& record) {
    return record.kind == PatchRecordKind::kData && !record.data;
}

// Calls `visit(context, record, number)` for every record (numbered from 1) and the end
// marker (numbered as the record it stands in place of), and stops at the end marker or at
// the first failure, of the source or of `visit`. A cut record is visited before the walk
// fails, as a record is listed once its head has been read. `*walk` (optional) gets what the
// walk learned.
using RecordVisitor = FileError (*)(void* context, const PatchRecord& record, uint32_t number);
FileError WalkRecords(RecordSource& source, RecordVisitor visit, void* context, PatchWalk* walk);

// WalkRecords over any source with a NextRecord and a `consumed` count.
template <typename Source>
FileError WalkRecordsOf(Source& source, RecordVisitor visit, void* context, PatchWalk* walk) {
    const uint64_t start = source.consumed;
    for (uint32_t number = 1;; ++number) {
        PatchRecord record;
        FileError error = NextRecord(source, &record);
        // A data record cut inside its data is still visited (listed) before the walk fails.
        const bool cut = error && IsCutRecord(record);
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

// Walks the `size` bytes of records of `format` at `data` (the first record at data[0])
// through the end marker; `*length` (optional) gets the bytes through the end marker,
// `*records` (optional) the record count.
FileError MeasurePatch(PatchFormat format, const uint8_t* data, size_t size, uint64_t* length,
                       uint32_t* records);

}  // namespace quillet
