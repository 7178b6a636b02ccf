// The embedded patch: the IPS data appended to the program's file behind four zero bytes,
// always read from the self-copy (the program's file copied to its name + "_backup" in the
// current directory), found by the first occurrence of the patch marker, and walked record by
// record.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

inline constexpr uint32_t kPatchMarkerSize = 9;   // 00 00 00 00 + the IPS header
inline constexpr uint32_t kPatchHeaderSize = 5;   // the IPS header alone
inline constexpr uint32_t kPatchEndMarker = 0x454F46;  // an offset field reading "EOF"
inline constexpr uint32_t kSelfCopyNameCapacity = kPathCapacity;

enum class PatchRecordKind : uint8_t {
    kEnd,   // the end marker: nothing more is read
    kData,  // `size` data bytes follow the record
    kRun,   // `size` copies of `value`
};

// One record as read from the IPS data.
struct PatchRecord {
    PatchRecordKind kind;
    uint32_t offset;  // 0..0xFFFFFF: first position written (kEnd: kPatchEndMarker)
    uint32_t size;    // kData: 1..65535 data bytes; kRun: run length 0..65535; kEnd: 0
    uint8_t value;    // kRun: the byte written
};

// The last position a record covers, offset + size - 1 (-1 for an empty run at offset 0).
inline int64_t RecordLast(const PatchRecord& record) {
    return static_cast<int64_t>(record.offset) + record.size - 1;
}

// Writes the self-copy's name, the running program's file name without folder + "_backup",
// into `out` (kSelfCopyNameCapacity bytes).
FileError SelfCopyName(FileServices& files, char* out);

// Copies the running program's file onto the self-copy in the current directory, replacing
// an existing one; true when the copy was made.
bool MakeSelfCopy(FileServices& files);

// Opens the self-copy in the current directory for reading and writing, position 0.
FileError OpenSelfCopy(FileServices& files, FileHandle* file);

// Searches `file` from its start for the first patch marker. `*found` is true with the file
// positioned at the first record (marker + 9), or false when the file holds none (also for a
// file shorter than 9 bytes). `*first_record` (optional) gets that position.
FileError FindEmbeddedPatch(FileServices& files, FileHandle file, bool* found, uint64_t* first_record = nullptr);

// The position of the first patch marker in `data`, or -1.
int64_t FindPatchMarker(const uint8_t* data, uint64_t size);

// True when `data` starts with the IPS header (a bare patch file).
bool StartsWithPatchHeader(const uint8_t* data, uint32_t size);

// A reader of IPS data: either buffered reads from a file at its current position, or a block
// of memory. A read that runs past the end of the data fails with kFileErrorEndOfFile.
struct PatchReader {
    FileServices* files;   // null for a memory reader
    FileHandle file;
    const uint8_t* bytes;  // unread bytes are bytes[next..end)
    uint32_t next;
    uint32_t end;
    uint8_t* buffer;       // file reader: its buffer of `capacity` bytes
    uint32_t capacity;
    uint64_t consumed;     // bytes handed out so far
};

// A reader of `file` from its current position through `buffer` (at least 16 bytes).
PatchReader FilePatchReader(FileServices& files, FileHandle file, uint8_t* buffer, uint32_t capacity);
// A reader of the `size` bytes at `data`.
PatchReader MemoryPatchReader(const uint8_t* data, uint32_t size);

// Reads exactly `size` bytes into `out`.
FileError ReadPatchBytes(PatchReader& reader, void* out, uint32_t size);
// Reads and discards exactly `size` bytes.
FileError SkipPatchBytes(PatchReader& reader, uint32_t size);
// Reads one record; after a data record the reader stands at its first data byte, after a
// run record at the next record.
FileError ReadPatchRecord(PatchReader& reader, PatchRecord* record);

}  // namespace quillet
