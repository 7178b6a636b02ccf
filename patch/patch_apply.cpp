#include "patch/patch_apply.h"

#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "patch/embedded_patch.h"
#include "patch/file_records.h"
#include "patch/rollback_journal.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// Spans never cross a window, which bounds the working buffer.
constexpr uint32_t kWindowSize = kPlanWindow;
// Two records are written with one call, the bytes between them carried along, only when
// they lie closer than what one more call costs in bytes carried, as the whole apply pays it
// with the target flushed at the end: inside the target's original bytes a stretch is read
// and written, past its end only written (the figures: docs/performance.md).
constexpr uint32_t kJoinInside = 48 * 1024;
constexpr uint32_t kJoinPastTheEnd = 28 * 1024;
// Once this much of the target lies wholly behind the writes, the disk is set to work on it
// while the rest is written, so that the flush at the end has less left to wait for.
constexpr uint32_t kFlushAhead = 1u << 20;
// Covered stretches closer than this share one journal entry.
constexpr uint32_t kJournalGap = 32;
// Room for this many pieces in a plan's first block; it doubles as it fills.
constexpr uint32_t kFirstPlanPieces = 1024;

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

// Adds the pieces of `record` (record number `order`, its data at `data_at` in the patch from
// its first record on) to the plan; false when memory runs out.
bool PlanRecord(WritePlan& plan, const PatchRecord& record, uint32_t order, uint64_t data_at) {
    const uint64_t start = record.offset, end = RecordEnd(record);
    if (record.kind == PatchRecordKind::kEnd || end == start || IsCutRecord(record)) return true;
    uint32_t source =
        record.kind == PatchRecordKind::kRun ? kRunPiece | record.value : static_cast<uint32_t>(data_at);
    const uint64_t boundary = (start / kWindowSize + 1) * kWindowSize;
    if (end <= boundary) return AddPiece(plan, PlannedPiece{start, end, order, source});
    uint32_t second =
        record.kind == PatchRecordKind::kRun ? source : source + static_cast<uint32_t>(boundary - start);
    return AddPiece(plan, PlannedPiece{start, boundary, order, source}) &&
           AddPiece(plan, PlannedPiece{boundary, end, order, second});
}

struct Planning {
    WritePlan* plan;
    const uint64_t* consumed;  // the bytes of the records read so far, for a patch read from its file
    RecordVisitor visit;
    void* context;
    BytesPass pass;
    PatchFormat format;
    bool rising;  // so far each record starts at or after the end of the one before
};

// Notes the patch bytes a record of `format` is read from, its head included, as touched by
// `pass`.
void NoteRecordTouched(BytesPass& pass, const WritePlan& plan, PatchFormat format,
                       const PatchRecord& record) {
    if (!kPatchBytesInMemory || !record.data || !plan.base) return;
    const size_t at = static_cast<size_t>(record.data - plan.base);
    NoteTouched(pass, at - RecordHeadBytes(format), at + record.size);
}

// What a walk learns of each record, planned or not: where the records end, which bytes it
// touched and, when asked (`rising`), whether they still rise.
void Learn(Planning& planning, const PatchRecord& record, bool rising) {
    WritePlan& plan = *planning.plan;
    if (record.kind != PatchRecordKind::kEnd && record.size > 0) {
        if (rising && record.offset < plan.end) planning.rising = false;
        if (RecordEnd(record) > plan.end) plan.end = RecordEnd(record);
    }
    NoteRecordTouched(planning.pass, plan, planning.format, record);
}

// Where the data of `record`, just read, lie in the patch from its first record on: at the end
// of what was read so far.
uint64_t DataAt(const WritePlan& plan, const uint64_t* consumed, const PatchRecord& record) {
    return kPatchBytesInMemory && plan.base ? static_cast<uint64_t>(record.data - plan.base)
                                            : *consumed - record.size;
}

QUILLET_SERVICE FileError PlanVisit(void* context, const PatchRecord& record, uint32_t number) {
    auto* planning = static_cast<Planning*>(context);
    WritePlan& plan = *planning->plan;
    if (!PlanRecord(plan, record, number, DataAt(plan, planning->consumed, record)))
        return FileError{kFileErrorNoMemory, QUILLET_CALLER};
    Learn(*planning, record, false);
    return planning->visit ? planning->visit(planning->context, record, number) : kFileOk;
}

// A walk that plans nothing yet.
FileError LearnVisit(void* context, const PatchRecord& record, uint32_t number) {
    auto* planning = static_cast<Planning*>(context);
    Learn(*planning, record, true);
    return planning->visit ? planning->visit(planning->context, record, number) : kFileOk;
}

// One span: pieces [first, last) of the plan (in start order), written with one call.
struct Span {
    uint32_t first;
    uint32_t last;
    uint64_t start;  // first position written
    uint64_t end;    // one past the last
};

// The span that starts with piece `first`: the pieces of its window that follow it closer than
// the break-even of one more call.
Span SpanAt(const PlannedPiece* pieces, uint32_t count, uint32_t first, uint64_t original) {
    Span span{first, first + 1, pieces[first].start, pieces[first].end};
    const uint64_t window = span.start / kWindowSize;
    while (span.last < count) {
        const PlannedPiece& next = pieces[span.last];
        uint32_t join = span.end < original ? kJoinInside : kJoinPastTheEnd;
        if (next.start / kWindowSize != window || next.start > span.end + join) break;
        if (next.end > span.end) span.end = next.end;
        ++span.last;
    }
    return span;
}

// One after the other, the stretches of original bytes a span's pieces overwrite: their union
// within the original length (bytes past it go with the length), stretches closer than
// kJournalGap as one.
struct OverwrittenStretches {
    const PlannedPiece* pieces;
    uint32_t last;      // one past the span's last piece
    uint64_t original;  // the target's length before the first write
    uint32_t next;      // the first piece not looked at
    uint64_t from = 0, to = 0;

    OverwrittenStretches(const PlannedPiece* all, const Span& span, uint64_t length)
        : pieces(all), last(span.last), original(length), next(span.first) {}

    // The next stretch [from, to), false when none is left.
    bool Next() {
        while (next < last) {
            from = pieces[next].start;
            to = pieces[next].end;
            for (++next; next < last && pieces[next].start <= to + kJournalGap; ++next) {
                if (pieces[next].end > to) to = pieces[next].end;
            }
            if (original < to) to = original;
            if (to > from) return true;
        }
        return false;
    }
};

// What the journal is to hold for a whole plan, and the length the target ends with.
struct Needs {
    uint64_t bytes;      // original bytes overwritten
    uint64_t stretches;  // stretches they come in
    uint64_t length;     // the target's final length
};

// One span after the other through the pieces of a plan (in start order).
struct Spans {
    PlannedPiece* pieces;
    uint32_t count;
    uint64_t original;
    uint32_t next = 0;

    bool Next(Span* span) {
        if (next >= count) return false;
        *span = SpanAt(pieces, count, next, original);
        next = span->last;
        return true;
    }
};

// Adds what the spans of the plan part `pieces` overwrite to `needs`.
void CountOverwritten(PlannedPiece* pieces, uint32_t count, uint64_t original, Needs& needs) {
    Spans spans{pieces, count, original};
    for (Span span; spans.Next(&span);) {
        for (OverwrittenStretches stretches(pieces, span, original); stretches.Next();) {
            needs.bytes += stretches.to - stretches.from;
            ++needs.stretches;
        }
    }
}

struct Applier;

// Keeps every stretch of original bytes the span's pieces overwrite in the applier's journal (its
// original bytes are in the buffer). False when memory runs out.
bool KeepOverwritten(Applier& applier, const PlannedPiece* pieces, const Span& span);

// For a result written into a file of its own: copies the original bytes no span covers from
// where the last copy ended up to `to` (no further than the original length).
FileError CopyUncovered(Applier& applier, uint64_t to);

struct Applier {
    FileServices& files;
    FileHandle from;           // where the original bytes are read: the target, or the original file
    FileHandle target;         // where the result is written
    const uint8_t* base;       // the patch bytes; null: read from the patch file
    FileHandle patch;          // without bytes: the patch file
    uint64_t first_record;     // and where its records start
    uint64_t original;         // the target's length before the first write
    uint8_t* buffer;           // kWindowSize bytes
    RollbackJournal* journal;  // null: the caller puts the target back
    BytesPass& pass;
    // KeepOverwritten when the apply keeps its rollback, else null; and CopyUncovered for a
    // result apart from its original, else null (the original bytes no span covers are in
    // place already). Set by the way of the apply (ApplyWay), so that a program that never
    // takes a way links neither.
    bool (*keep)(Applier&, const PlannedPiece*, const Span&);
    FileError (*copy_uncovered)(Applier&, uint64_t to);
    uint64_t flushing = 0;  // the disk has been set to work on the target up to here
    uint64_t copied = 0;    // with copy_uncovered: the result holds its bytes up to here

    // Reads the span's original bytes, keeps what it overwrites, lays the pieces over them in
    // record order and writes it.
    FileError WriteSpan(PlannedPiece* pieces, const Span& span) {
        const auto length = static_cast<uint32_t>(span.end - span.start);
        const uint32_t present =
            original > span.start
                ? static_cast<uint32_t>((original < span.end ? original : span.end) - span.start)
                : 0;
        if (present > 0) {
            FileError error = files.ReadAt(from, span.start, buffer, present);
            if (error) return error;
        }
        std::memset(buffer + present, 0, length - present);
        if (keep && !keep(*this, pieces, span)) return FileError{kFileErrorNoMemory, CallSite()};
        SortPieces(pieces + span.first, span.last - span.first, PiecesByOrder);
        for (uint32_t i = span.first; i < span.last; ++i) {
            const PlannedPiece& piece = pieces[i];
            uint8_t* out = buffer + (piece.start - span.start);
            const auto size = static_cast<uint32_t>(piece.end - piece.start);
            if (piece.source & kRunPiece) {
                std::memset(out, static_cast<uint8_t>(piece.source), size);
            } else if (kPatchBytesInMemory && base) {
                std::memcpy(out, base + piece.source, size);
                NoteTouched(pass, piece.source, piece.source + size);
            } else {
                FileError error = files.ReadAt(patch, first_record + piece.source, out, size);
                if (error) return error;
            }
        }
        return files.WriteAt(target, span.start, buffer, length);
    }

    // Writes the spans of the plan part `pieces` (in start order).
    FileError WriteSpans(PlannedPiece* pieces, uint32_t count) {
        Spans spans{pieces, count, original};
        for (Span span; spans.Next(&span);) {
            // The windows before this span's are written for good.
            const uint64_t behind = span.start / kWindowSize * kWindowSize;
            if (behind - flushing >= kFlushAhead) {
                files.StartFlush(target, flushing, behind - flushing);
                flushing = behind;
            }
            FileError error = copy_uncovered ? copy_uncovered(*this, span.start) : kFileOk;
            if (!error) error = WriteSpan(pieces, span);
            if (error) return error;
            copied = span.end;
        }
        return kFileOk;
    }
};

FileError CopyUncovered(Applier& applier, uint64_t to) {
    if (to > applier.original) to = applier.original;
    while (applier.copied < to) {
        const uint64_t left = to - applier.copied;
        const auto size = static_cast<uint32_t>(left < kWindowSize ? left : kWindowSize);
        FileError error = applier.files.ReadAt(applier.from, applier.copied, applier.buffer, size);
        if (!error) error = applier.files.WriteAt(applier.target, applier.copied, applier.buffer, size);
        if (error) return error;
        applier.copied += size;
    }
    return kFileOk;
}

bool KeepOverwritten(Applier& applier, const PlannedPiece* pieces, const Span& span) {
    for (OverwrittenStretches stretches(pieces, span, applier.original); stretches.Next();) {
        const uint8_t* bytes = applier.buffer + (stretches.from - span.start);
        if (!applier.journal->Keep(
                stretches.from, bytes, static_cast<uint32_t>(stretches.to - stretches.from)))
            return false;
    }
    return true;
}

// Walks the records of `source` through the end marker with `walker` (PlanVisit or LearnVisit,
// `visit` for PlanVisit to call on); true in `*rising` when they rise without overlapping.
FileError Walk(FileServices& files, PatchSource& source, RecordVisitor walker, RecordVisitor visit,
               void* context, bool* rising) {
    source.plan = WritePlan{source.bytes.data, nullptr, 0, 0, 0, false, 0};
    Planning planning{
        &source.plan, nullptr, visit, context, BeginBytesPass(files, source.bytes), source.format, true};
    FileError error = kFileOk;
    if (kPatchBytesInMemory && source.bytes.data) {
        RecordSource records = MemoryRecords(source.bytes.data, source.bytes.size, source.format);
        records.crc = source.header_crc;
        error = WalkRecords(records, walker, &planning, &source.walk);
    } else {
        FileRecords records;
        error =
            BeginFileRecords(files, source.file, source.first_record, source.format, source.reader, &records);
        records.crc = source.header_crc;
        planning.consumed = &records.consumed;
        if (!error) error = WalkRecordsOf(records, walker, &planning, &source.walk);
    }
    EndBytesPass(planning.pass);
    source.pass = BeginBytesPass(files, source.bytes);
    *rising = planning.rising;
    return error;
}

// Plans the records of the part that starts at plan.next, as many as fit in its pieces;
// false when no record is left.
bool PlanPart(PatchSource& source) {
    WritePlan& plan = source.plan;
    plan.count = 0;
    PatchRecord record{};
    if (!kPatchBytesInMemory || !source.bytes.data) {
        // Nothing after the end marker the walk found is read. A read that fails ends the
        // parts, and the apply reports it (PatchSource::part_error).
        if (plan.next >= source.walk.length) return false;
        FileRecords records{source.pass.files,
                            source.file,
                            source.format,
                            source.reader,
                            source.first_record + plan.next,
                            source.first_record + source.walk.length,
                            0,
                            0,
                            0,
                            0};
        while (plan.count + 2 <= plan.capacity) {
            FileError error = NextRecord(records, &record);
            if (error) {
                source.part_error = error;
                return false;
            }
            if (record.kind == PatchRecordKind::kEnd) break;
            PlanRecord(plan, record, 0, plan.next + records.consumed - record.size);
        }
        plan.next += records.consumed;
        return plan.count > 0;
    }
    RecordSource records = MemoryRecords(source.bytes.data, source.walk.length, source.format);
    records.next = plan.next;
    // A record takes two pieces at the most, so the pieces never need to grow here.
    while (plan.count + 2 <= plan.capacity && !NextRecord(records, &record) &&
           record.kind != PatchRecordKind::kEnd) {
        PlanRecord(plan, record, 0, static_cast<uint64_t>(record.data - plan.base));
        NoteRecordTouched(source.pass, plan, source.format, record);
    }
    plan.next = records.next;
    return plan.count > 0;
}

// The spans of each part of the plan of `source` in turn (a plan without parts is one part),
// given to `visit(part_pieces, count)`; stops at the first failure.
template <typename Visit>
FileError ForEachPart(PatchSource& source, Visit visit) {
    for (bool more = PlanFirstPart(source); more; more = PlanNextPart(source)) {
        FileError error = visit(source.plan.pieces, source.plan.count);
        if (error) return error;
    }
    return source.part_error;
}

}  // namespace

int PiecesByStart(const void* a, const void* b) {
    auto* x = static_cast<const PlannedPiece*>(a);
    auto* y = static_cast<const PlannedPiece*>(b);
    if (x->start != y->start) return x->start < y->start ? -1 : 1;
    return x->order < y->order ? -1 : (x->order > y->order ? 1 : 0);
}

int PiecesByOrder(const void* a, const void* b) {
    auto* x = static_cast<const PlannedPiece*>(a);
    auto* y = static_cast<const PlannedPiece*>(b);
    return x->order < y->order ? -1 : (x->order > y->order ? 1 : 0);
}

void SortPieces(PlannedPiece* pieces, uint32_t count, int (*order)(const void*, const void*)) {
    for (uint32_t i = 1; i < count; ++i) {
        if (order(&pieces[i - 1], &pieces[i]) > 0) {
            std::qsort(pieces, count, sizeof(PlannedPiece), order);
            return;
        }
    }
}

FileError WalkAndPlan(FileServices& files, PatchSource& source, RecordVisitor visit, void* context) {
    bool rising = false;
    return Walk(files, source, PlanVisit, visit, context, &rising);
}

bool PlanFirstPart(PatchSource& source) {
    WritePlan& plan = source.plan;
    if (!plan.in_parts) {
        SortPieces(plan.pieces, plan.count, PiecesByStart);
        return true;
    }
    plan.next = 0;
    source.part_error = kFileOk;
    return PlanPart(source);
}

bool PlanNextPart(PatchSource& source) { return source.plan.in_parts && PlanPart(source); }

namespace {

// Walks the records of `source` (in memory, or in its file) and makes the plan: a part at a
// time for records that rise, else whole. On a failure nothing needs closing.
FileError PrepareSource(FileServices& files, PatchSource* source, uint32_t part_pieces, FileError error,
                        RecordVisitor visit = nullptr, void* context = nullptr) {
    bool rising = false;
    if (!error) error = Walk(files, *source, LearnVisit, visit, context, &rising);
    if (!error && rising) {
        // The pieces of a part are taken now, before anything is written.
        WritePlan& plan = source->plan;
        plan.capacity = part_pieces + 1;
        plan.pieces = static_cast<PlannedPiece*>(std::malloc(sizeof(PlannedPiece) * plan.capacity));
        plan.in_parts = true;
        if (!plan.pieces) error = FileError{kFileErrorNoMemory, CallSite()};
    } else if (!error) {
        error = WalkAndPlan(files, *source, nullptr, nullptr);
    }
    if (!error && !FileBytesIntact(files, source->bytes)) error = FileError{kFileErrorEndOfFile, CallSite()};
    if (error) ClosePatchSource(files, source);
    return error;
}

}  // namespace

namespace {

// The CRC-32 of the header in front of `first_record` in `patch` (none in front: the CRC-32
// start), which the walk's CRC-32 goes on from.
FileError HeaderCrc(FileServices& files, FileHandle patch, uint64_t first_record, uint32_t* crc) {
    *crc = kCrc32Start;
    if (first_record < kPatchHeaderSize) return kFileOk;
    uint8_t header[kPatchHeaderSize];
    FileError error = files.ReadAt(patch, first_record - kPatchHeaderSize, header, sizeof header);
    if (!error) *crc = Crc32(kCrc32Start, header, sizeof header);
    return error;
}

}  // namespace

FileError OpenPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                          PatchSource* source, uint32_t part_pieces) {
    *source = PatchSource{kNoFileBytes, format, {}, {}, {}, kCrc32Start};
    FileError error = HeaderCrc(files, patch, first_record, &source->header_crc);
    if (!error) error = LoadFileBytes(files, patch, first_record, &source->bytes);
    return PrepareSource(files, source, part_pieces, error);
}

FileError StreamPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                            PatchSource* source, RecordVisitor visit, void* context, uint32_t part_pieces) {
    *source = PatchSource{kNoFileBytes, format, {}, {}, {}, kCrc32Start, patch, first_record, nullptr};
    FileError error = HeaderCrc(files, patch, first_record, &source->header_crc);
    source->reader = static_cast<uint8_t*>(std::malloc(kFileRecordsBuffer));
    if (!error && !source->reader) error = FileError{kFileErrorNoMemory, CallSite()};
    return PrepareSource(files, source, part_pieces, error, visit, context);
}

namespace {

// The ways to apply: in place, keeping the original bytes in memory (Undo::kInMemory) or
// leaving the rollback to the caller (Undo::kByCaller), or into a file apart from the original
// (ApplyPatchSourceInto). Each is an instance of Apply of its own, so that a program links
// only the ways it takes: the patch program, which leaves every rollback to its journal on the
// disk, carries neither the journal in memory nor the copying of uncovered stretches.
enum class ApplyWay : uint8_t { kKeepingRollback, kLeavingRollback, kInto };

// Applies `source` by `kWay`: the result written into `target`, the original bytes read from
// `from` (the same file in place), those it overwrites kept in `journal` when it keeps them.
template <ApplyWay kWay>
FileError Apply(FileServices& files, FileHandle from, FileHandle target, PatchSource& source,
                RollbackJournal* journal) {
    constexpr bool keeps = kWay == ApplyWay::kKeepingRollback;
    constexpr bool apart = kWay == ApplyWay::kInto;
    uint64_t original = 0;
    FileError error = files.Size(from, &original);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kWindowSize));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    WritePlan& plan = source.plan;
    Applier applier{files,
                    from,
                    target,
                    plan.base,
                    source.file,
                    source.first_record,
                    original,
                    buffer,
                    journal,
                    source.pass,
                    keeps ? KeepOverwritten : nullptr,
                    apart ? CopyUncovered : nullptr};
    // Everything the rollback needs is taken before the first write: a patch whose journal
    // cannot be held is refused with the target untouched.
    Needs needs{0, 0, plan.end > original ? plan.end : original};
    if constexpr (keeps) {
        error = ForEachPart(source, [&](PlannedPiece* pieces, uint32_t count) {
            CountOverwritten(pieces, count, original, needs);
            return kFileOk;
        });
        if (error) {
            std::free(buffer);
            return error;
        }
        if (!journal->Reserve(needs.bytes, needs.stretches)) {
            std::free(buffer);
            return FileError{kFileErrorNoMemory, CallSite()};
        }
    }
    // The target takes its final length first, so the writes past the old end extend nothing
    // and the bytes no record covers there read as zeros without being written.
    if (needs.length > original || apart) error = files.SetSize(target, needs.length);
    if (!error) {
        error = ForEachPart(
            source, [&](PlannedPiece* pieces, uint32_t count) { return applier.WriteSpans(pieces, count); });
    }
    if (apart && !error) error = CopyUncovered(applier, original);
    EndBytesPass(applier.pass);
    if (!error && !FileBytesIntact(files, source.bytes)) error = FileError{kFileErrorEndOfFile, CallSite()};
    if constexpr (keeps) {
        if (error) {
            journal->PutBack(files, target);
            files.SetSize(target, original);
        }
    }
    std::free(buffer);
    return error;
}

}  // namespace

FileError ApplyKeepingRollback(FileServices& files, FileHandle target, PatchSource& source) {
    RollbackJournal journal;
    return Apply<ApplyWay::kKeepingRollback>(files, target, target, source, &journal);
}

FileError ApplyLeavingRollback(FileServices& files, FileHandle target, PatchSource& source) {
    return Apply<ApplyWay::kLeavingRollback>(files, target, target, source, nullptr);
}

FileError ApplyPatchSourceInto(FileServices& files, FileHandle original, FileHandle result,
                               PatchSource& source) {
    return Apply<ApplyWay::kInto>(files, original, result, source, nullptr);
}

void ClosePatchSource(FileServices& files, PatchSource* source) {
    std::free(source->plan.pieces);
    source->plan = WritePlan{};
    std::free(source->reader);
    source->reader = nullptr;
    ReleaseFileBytes(files, &source->bytes);
}

FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, size_t size,
                     PatchFormat format) {
    if (!kPatchBytesInMemory) return FileError{kFileErrorNoMemory, CallSite()};
    PatchSource source{FileBytes{data, size, kNoView, nullptr}, format, {}, {}, {}, kCrc32Start};
    FileError error = WalkAndPlan(files, source, nullptr, nullptr);
    if (!error) error = ApplyPatchSource(files, target, source, Undo::kInMemory);
    std::free(source.plan.pieces);
    return error;
}

FileError ApplyPatchFile(FileServices& files, FileHandle target, FileHandle patch, uint64_t first_record,
                         PatchFormat format) {
    PatchSource source;
    FileError error = OpenPatchSource(files, patch, first_record, format, &source);
    if (error) return error;
    error = ApplyPatchSource(files, target, source, Undo::kInMemory);
    ClosePatchSource(files, &source);
    return error;
}

}  // namespace quillet
