#include "patch/patch_apply.h"

#include <cstdlib>
#include <cstring>

#include "patch/rollback_journal.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// Spans never cross a multiple of this, which bounds the working buffer; a record (at most
// 65535 bytes) falls into two windows at the most.
constexpr uint32_t kWindowSize = 64 * 1024;
// Records closer than this are read and written with one call each, the bytes between
// rewritten unchanged: copying a few pages costs less than a call.
constexpr uint32_t kMergeGap = 16384;
// Covered stretches closer than this share one journal entry.
constexpr uint32_t kJournalGap = 32;
// Room for this many pieces in a plan's first block; it doubles as it fills.
constexpr uint32_t kFirstPlanPieces = 1024;

int ByStart(const void* a, const void* b) {
    auto* x = static_cast<const PlannedPiece*>(a);
    auto* y = static_cast<const PlannedPiece*>(b);
    if (x->start != y->start) return x->start < y->start ? -1 : 1;
    return x->order < y->order ? -1 : (x->order > y->order ? 1 : 0);
}

int ByOrder(const void* a, const void* b) {
    auto* x = static_cast<const PlannedPiece*>(a);
    auto* y = static_cast<const PlannedPiece*>(b);
    return x->order < y->order ? -1 : (x->order > y->order ? 1 : 0);
}

// Sorts `count` pieces with `order` unless they are in that order already (the usual case:
// patches made by comparing files list their records by rising offset).
void SortPieces(PlannedPiece* pieces, uint32_t count, int (*order)(const void*, const void*)) {
    for (uint32_t i = 1; i < count; ++i) {
        if (order(&pieces[i - 1], &pieces[i]) > 0) {
            std::qsort(pieces, count, sizeof(PlannedPiece), order);
            return;
        }
    }
}

bool AddPiece(WritePlan& plan, const PlannedPiece& piece) {
    if (plan.count == plan.capacity) {
        uint32_t capacity = plan.capacity ? plan.capacity * 2 : kFirstPlanPieces;
        if (capacity <= plan.capacity) return false;
        auto* pieces = static_cast<PlannedPiece*>(std::realloc(plan.pieces, sizeof(PlannedPiece) * capacity));
        if (!pieces) return false;
        plan.pieces = pieces;
        plan.capacity = capacity;
    }
    plan.pieces[plan.count++] = piece;
    return true;
}

// Adds the pieces of `record` (record number `order`) to the plan; false when memory runs out.
bool PlanRecord(WritePlan& plan, const PatchRecord& record, uint32_t order) {
    uint32_t start = record.offset, end = start + record.size;
    if (record.kind == PatchRecordKind::kEnd || end == start || IsCutRecord(record)) return true;
    uint32_t source = record.kind == PatchRecordKind::kRun ? kRunPiece | record.value
                                                           : static_cast<uint32_t>(record.data - plan.base);
    uint32_t boundary = (start / kWindowSize + 1) * kWindowSize;
    if (end <= boundary) return AddPiece(plan, PlannedPiece{start, end, order, source});
    uint32_t second = record.kind == PatchRecordKind::kRun ? source : source + (boundary - start);
    return AddPiece(plan, PlannedPiece{start, boundary, order, source}) &&
           AddPiece(plan, PlannedPiece{boundary, end, order, second});
}

struct Planning {
    WritePlan* plan;
    RecordVisitor visit;
    void* context;
};

QUILLET_SERVICE FileError PlanVisit(void* context, const PatchRecord& record, uint32_t number) {
    auto* planning = static_cast<Planning*>(context);
    if (!PlanRecord(*planning->plan, record, number)) return FileError{kFileErrorNoMemory, QUILLET_CALLER};
    return planning->visit ? planning->visit(planning->context, record, number) : kFileOk;
}

struct Applier {
    FileServices& files;
    FileHandle target;
    const uint8_t* base;  // the patch bytes
    uint64_t original;    // the target's length before the first write
    uint8_t* buffer;      // kWindowSize bytes
    RollbackJournal journal;

    // Keeps the original bytes of what the pieces (in start order) cover in span [start, end).
    bool Remember(uint32_t start, const PlannedPiece* pieces, uint32_t count) {
        uint32_t from = pieces[0].start, to = pieces[0].end;
        for (uint32_t i = 1; i <= count; ++i) {
            if (i < count && pieces[i].start <= to + kJournalGap) {
                if (pieces[i].end > to) to = pieces[i].end;
                continue;
            }
            // Bytes past the original end go with the length.
            uint32_t kept_to = original < to ? static_cast<uint32_t>(original) : to;
            if (kept_to > from && !journal.Keep(from, buffer + (from - start), kept_to - from)) return false;
            if (i < count) from = pieces[i].start, to = pieces[i].end;
        }
        return true;
    }

    // Reads the span's bytes, lays the pieces over them in record order and writes it back.
    FileError WriteSpan(uint32_t start, uint32_t end, PlannedPiece* pieces, uint32_t count) {
        uint32_t length = end - start;
        uint32_t present = original > start ? static_cast<uint32_t>((original < end ? original : end) - start) : 0;
        if (present > 0) {
            FileError error = files.ReadAt(target, start, buffer, present);
            if (error) return error;
        }
        std::memset(buffer + present, 0, length - present);
        if (!Remember(start, pieces, count)) return FileError{kFileErrorNoMemory, CallSite()};
        SortPieces(pieces, count, ByOrder);
        for (uint32_t i = 0; i < count; ++i) {
            const PlannedPiece& piece = pieces[i];
            uint8_t* out = buffer + (piece.start - start);
            if (piece.source & kRunPiece) {
                std::memset(out, static_cast<uint8_t>(piece.source), piece.end - piece.start);
            } else {
                std::memcpy(out, base + piece.source, piece.end - piece.start);
            }
        }
        return files.WriteAt(target, start, buffer, length);
    }

    // Writes the plan's pieces (in start order) span by span: pieces of one window that lie
    // close together share one read and one write.
    FileError Run(PlannedPiece* pieces, uint32_t count) {
        uint32_t i = 0;
        while (i < count) {
            uint32_t window = pieces[i].start / kWindowSize;
            uint32_t start = pieces[i].start, end = pieces[i].end;
            uint32_t j = i + 1;
            while (j < count && pieces[j].start / kWindowSize == window && pieces[j].start <= end + kMergeGap) {
                if (pieces[j].end > end) end = pieces[j].end;
                ++j;
            }
            FileError error = WriteSpan(start, end, pieces + i, j - i);
            if (error) return error;
            i = j;
        }
        return kFileOk;
    }
};

}  // namespace

FileError WalkAndPlan(PatchSource& source, RecordVisitor visit, void* context) {
    source.plan = WritePlan{source.bytes.data, nullptr, 0, 0};
    RecordSource records = MemoryRecords(source.bytes.data, source.bytes.size);
    Planning planning{&source.plan, visit, context};
    return WalkRecords(records, PlanVisit, &planning, &source.walk);
}

FileError OpenPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchSource* source) {
    *source = PatchSource{kNoFileBytes, {}, {}};
    FileError error = LoadFileBytes(files, patch, first_record, &source->bytes);
    if (!error) error = WalkAndPlan(*source, nullptr, nullptr);
    if (!error && !FileBytesIntact(files, source->bytes)) error = FileError{kFileErrorEndOfFile, CallSite()};
    if (error) ClosePatchSource(files, source);
    return error;
}

FileError ApplyPatchSource(FileServices& files, FileHandle target, PatchSource& source) {
    uint64_t original = 0;
    FileError error = files.Size(target, &original);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kWindowSize));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    WritePlan& plan = source.plan;
    SortPieces(plan.pieces, plan.count, ByStart);
    Applier applier{files, target, plan.base, original, buffer, {}};
    error = applier.Run(plan.pieces, plan.count);
    if (!error && !FileBytesIntact(files, source.bytes)) error = FileError{kFileErrorEndOfFile, CallSite()};
    if (error) {
        applier.journal.PutBack(files, target);
        files.SetSize(target, original);
    }
    std::free(buffer);
    return error;
}

void ClosePatchSource(FileServices& files, PatchSource* source) {
    std::free(source->plan.pieces);
    source->plan = WritePlan{};
    ReleaseFileBytes(files, &source->bytes);
}

FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, uint64_t size) {
    PatchSource source{FileBytes{data, size, kNoView, nullptr}, {}, {}};
    FileError error = WalkAndPlan(source, nullptr, nullptr);
    if (!error) error = ApplyPatchSource(files, target, source);
    std::free(source.plan.pieces);
    return error;
}

FileError ApplyPatchFile(FileServices& files, FileHandle target, FileHandle patch, uint64_t first_record) {
    PatchSource source;
    FileError error = OpenPatchSource(files, patch, first_record, &source);
    if (error) return error;
    error = ApplyPatchSource(files, target, source);
    ClosePatchSource(files, &source);
    return error;
}

}  // namespace quillet
