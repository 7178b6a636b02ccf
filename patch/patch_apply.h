// Writing IPS records into a file in place, all or nothing: the records are walked through
// their end marker and planned before the first write, and a failing write puts back every
// byte written before it and the file's original length.
#pragma once

#include <cstdint>

#include "patch/ips_records.h"
#include "patch/patch_memory.h"
#include "platform/file_services.h"

namespace quillet {

// The part of one record that falls into one window of the target, with where its bytes
// come from: the decoded record travels with the plan to the write.
struct PlannedPiece {
    uint64_t start;   // first position written
    uint64_t end;     // one past the last position written
    uint32_t order;   // the record's number: later records are laid over earlier ones
    uint32_t source;  // data: position of the byte for `start` in the patch bytes; run: kRunPiece | value
};

inline constexpr uint32_t kRunPiece = 1u << 31;

// The two orders of planned pieces, as qsort compares them: by start (then record number),
// and by record number alone.
int PiecesByStart(const void* a, const void* b);
int PiecesByOrder(const void* a, const void* b);

// Sorts `count` pieces in `order` unless they are in that order already (the usual case:
// patches made by comparing files list their records by rising offset).
void SortPieces(PlannedPiece* pieces, uint32_t count, int (*order)(const void*, const void*));
static_assert(kMaxPatchBytes <= kRunPiece, "a data piece's source never reads as a run");
// No piece crosses a multiple of this: a record (at most 65535 bytes) falls into two windows
// at the most, and a window's pieces follow one another in a plan in start order.
inline constexpr uint32_t kPlanWindow = 64 * 1024;

struct PatchSource;

// The writes of a patch, planned record by record during its one walk; or, for a patch whose
// records rise without overlapping, a part of them at a time, so that the plan's memory does
// not grow with the patch (OpenPatchSource).
struct WritePlan {
    const uint8_t* base;  // the patch bytes the pieces' data are in
    PlannedPiece* pieces;
    uint32_t count;
    uint32_t capacity;
    uint64_t end;  // one past the last position a record writes (0: none)
    // The plan holds one part of the records at a time, at most `capacity` pieces, the next
    // one from `next` in the patch bytes on; else it holds every record.
    bool in_parts;
    size_t next;
};

// Pieces a part holds at most (24 bytes each).
inline constexpr uint32_t kPlanPartPieces = 16 * 1024;

// The records of a patch from its first record on, in memory, walked through the end marker
// and planned: what the applier needs, and what a check of the patch before the first write
// can look at (the records end at bytes.data + walk.length; what follows them is there too).
struct PatchSource {
    FileBytes bytes;  // the records from the first on; none (data null): read from `file`
    PatchFormat format;
    PatchWalk walk;
    WritePlan plan;
    // What the passes over the bytes after the walk (planning parts, writing) have touched: one
    // for all of them, so that together they hold a bounded part of the bytes.
    BytesPass pass;
    // The CRC-32 of the patch's header, which the walk's CRC-32 (walk.crc) goes on from, so
    // that it covers the patch from its header through its end marker.
    uint32_t header_crc;
    // Without bytes in memory: the patch file, where its first record is, and the buffer its
    // records are read through (kFileRecordsBuffer bytes from malloc).
    FileHandle file = kNoFile;
    uint64_t first_record = 0;
    uint8_t* reader = nullptr;
    FileError part_error = kFileOk;  // a read that ended the parts early
};

// Walks the records at `source->bytes` through the end marker, planning each, and calls
// `visit` (optional) for each as WalkRecords does. A walk that runs out of data fails with
// kFileErrorEndOfFile, a plan that cannot be held with kFileErrorNoMemory. The pages of a
// mapped patch are handed back as the walk goes past them.
FileError WalkAndPlan(FileServices& files, PatchSource& source, RecordVisitor visit, void* context);

// Walks the records of `format` of the open `patch` from `first_record` (behind the patch's
// header) to the end marker and makes `*source` ready for ApplyPatchSource; on a failure
// nothing needs closing. Records that rise without overlapping are planned later,
// `part_pieces` pieces at a time.
FileError OpenPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                          PatchSource* source, uint32_t part_pieces = kPlanPartPieces);

// OpenPatchSource for a patch read from `patch` as it is walked and written, a bounded part of
// it in memory at a time; the file must stay open until ClosePatchSource.
// `visit` (optional) is called for each record of the walk as WalkRecords does.
FileError StreamPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                            PatchSource* source, RecordVisitor visit = nullptr, void* context = nullptr,
                            uint32_t part_pieces = kPlanPartPieces);

// Plans the first part of the plan of `source` (the whole plan, in start order, when it has
// no parts); false when there is nothing to plan.
bool PlanFirstPart(PatchSource& source);

// Plans the part after the one the plan holds; false when none is left, and always for a plan
// without parts.
bool PlanNextPart(PatchSource& source);

// Who puts the target back when a write fails.
enum class Undo : uint8_t {
    kInMemory,  // the applier, from the original bytes it keeps in memory
    kByCaller,  // the caller, from a journal of its own (on the disk) or by dropping the target
};

// ApplyPatchSource with each Undo, apart, so that a program that leaves every rollback to
// itself carries none in memory.
FileError ApplyKeepingRollback(FileServices& files, FileHandle target, PatchSource& source);
FileError ApplyLeavingRollback(FileServices& files, FileHandle target, PatchSource& source);

// Writes the planned records of `source` into the open `target` by the IPS rules: in order,
// later records over earlier ones, growth filled with zero bytes, never shortened, nothing
// written after the end marker. Reads and writes only the stretches the records cover, and
// the bytes between two records only where carrying them along costs less than one more call
// (they are written back unchanged); keeps each original byte it overwrites once, in a journal
// whose memory is taken before the first write (kFileErrorNoMemory, target untouched, when it
// cannot be). On a failure (also when the patch's view turns out damaged, since bytes from it
// may be wrong) the target holds its original bytes and length again, and the failure is
// returned. With Undo::kByCaller nothing is kept and a failure leaves the target as the writes
// before it left it, for the caller to put back.
inline FileError ApplyPatchSource(FileServices& files, FileHandle target, PatchSource& source, Undo undo) {
    return undo == Undo::kInMemory ? ApplyKeepingRollback(files, target, source)
                                   : ApplyLeavingRollback(files, target, source);
}

// Writes into the empty `result` what ApplyPatchSource would make of `original` in place, which
// stays as it is: each original byte is read once and written once, where a copy and an apply
// in place would write the bytes the records cover twice. On a failure `result` holds a part,
// for the caller to drop.
FileError ApplyPatchSourceInto(FileServices& files, FileHandle original, FileHandle result,
                               PatchSource& source);

// Gives back what OpenPatchSource or WalkAndPlan took (the patch file stays open).
void ClosePatchSource(FileServices& files, PatchSource* source);

// Walks and applies the `size` bytes of records of `format` at `data` (the first record at
// data[0]). Bytes in memory: refused in the patch program's build (kPatchBytesInMemory).
FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, size_t size,
                     PatchFormat format = PatchFormat::kIps);

// OpenPatchSource, ApplyPatchSource and ClosePatchSource in one.
FileError ApplyPatchFile(FileServices& files, FileHandle target, FileHandle patch, uint64_t first_record,
                         PatchFormat format = PatchFormat::kIps);

}  // namespace quillet
