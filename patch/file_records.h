// Whole records one after the other read from an open patch file through a buffer of a fixed
// size, so that a walk holds a bounded part of the patch however large it is (the patch
// program is a 32-bit process, and a patch may take a gigabyte). Reads go by position, so
// that other reads of the same file (the data of a record being written) may come between.
#pragma once

#include <cstdint>

#include "patch/ips_records.h"
#include "platform/file_services.h"

namespace quillet {

// Buffer bytes a reader needs at least: the longest record and room to read ahead.
inline constexpr uint32_t kFileRecordsBuffer = 4 * kLongestRecordBytes;

struct FileRecords {
    FileServices* files;
    FileHandle file;
    PatchFormat format;
    uint8_t* buffer;    // kFileRecordsBuffer bytes
    uint64_t start;     // file position of buffer[0]
    uint64_t end;       // the file's length
    uint32_t held;      // bytes in the buffer
    uint32_t next;      // buffer[next..held) are not handed out yet
    uint64_t consumed;  // bytes of the records handed out so far
    uint32_t crc;       // their CRC-32 after what the owner summed first, as RecordSource's
};

// A reader of the records of `format` in `file` from `first_record` on, through `buffer`
// (kFileRecordsBuffer bytes, the caller's).
FileError BeginFileRecords(FileServices& files, FileHandle file, uint64_t first_record, PatchFormat format,
                           uint8_t* buffer, FileRecords* records);

// The next record (the end marker too), as NextRecord of a source in memory gives it; a data
// record's `data` points into the buffer until the next call. A read that fails is returned.
FileError NextRecord(FileRecords& records, PatchRecord* record);

// WalkRecords over the records of `format` in `file` from `first_record` on, through a buffer
// of its own (kFileErrorNoMemory when it cannot be had).
FileError WalkPatchFile(FileServices& files, FileHandle file, uint64_t first_record, PatchFormat format,
                        RecordVisitor visit, void* context, PatchWalk* walk);

}  // namespace quillet
