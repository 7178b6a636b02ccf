#include "patch/patch_apply.h"

#include <cstdlib>
#include <cstring>

#include "patch/call_site.h"
#include "patch/embedded_patch.h"
#include "platform/bulk_memory.h"

namespace quillet {

namespace {

// Spans never cross a multiple of this, which bounds the working buffer.
constexpr uint32_t kWindowSize = 64 * 1024;
// Records closer than this are read and written with one call each, the bytes between
// rewritten unchanged: copying a few pages costs less than a call.
constexpr uint32_t kMergeGap = 16384;
// Covered stretches closer than this share one rollback entry.
constexpr uint32_t kJournalGap = 32;
// Pieces sorted at a time; a record gives at most two (kWindowSize exceeds any record).
constexpr uint32_t kBatchPieces = 4096;
// Patch bytes read from a file at a time; holds any record whole.
constexpr uint32_t kChunkSize = 128 * 1024;
constexpr uint32_t kRecordHead = 5;   // offset (3) and size (2)
constexpr uint32_t kRunTail = 3;      // run length (2) and value (1)
constexpr uint32_t kLoadChunk = 16u << 20;

// The part of one record that falls into one window.
struct Piece {
    uint32_t start;   // first position written
    uint32_t end;     // one past the last position written
    uint32_t record;  // position of the record in the patch chunk; records in file order
};

// One record decoded straight from the patch data.
struct Parsed {
    PatchRecord record;
    uint32_t next;  // position of the following record
};

// Decodes the record at `at` of `size` bytes of patch data; false when they end inside it.
inline bool Decode(const uint8_t* data, uint32_t size, uint32_t at, Parsed* parsed) {
    if (size - at < 3) return false;
    const uint8_t* p = data + at;
    parsed->record = PatchRecord{PatchRecordKind::kEnd, (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2], 0, 0};
    if (parsed->record.offset == kPatchEndMarker) {
        parsed->next = at + 3;
        return true;
    }
    if (size - at < kRecordHead) return false;
    uint32_t count = (uint32_t{p[3]} << 8) | p[4];
    if (count > 0) {
        if (size - at - kRecordHead < count) return false;
        parsed->record.kind = PatchRecordKind::kData;
        parsed->record.size = count;
        parsed->next = at + kRecordHead + count;
        return true;
    }
    if (size - at - kRecordHead < kRunTail) return false;
    parsed->record.kind = PatchRecordKind::kRun;
    parsed->record.size = (uint32_t{p[5]} << 8) | p[6];
    parsed->record.value = p[7];
    parsed->next = at + kRecordHead + kRunTail;
    return true;
}

int ByStart(const void* a, const void* b) {
    auto* x = static_cast<const Piece*>(a);
    auto* y = static_cast<const Piece*>(b);
    if (x->start != y->start) return x->start < y->start ? -1 : 1;
    return x->record < y->record ? -1 : (x->record > y->record ? 1 : 0);
}

int ByRecord(const void* a, const void* b) {
    auto* x = static_cast<const Piece*>(a);
    auto* y = static_cast<const Piece*>(b);
    return x->record < y->record ? -1 : (x->record > y->record ? 1 : 0);
}

// Sorts `count` pieces with `order` unless they are in that order already (the usual case:
// patches made by comparing files list their records by rising offset).
void SortPieces(Piece* pieces, uint32_t count, int (*order)(const void*, const void*)) {
    for (uint32_t i = 1; i < count; ++i) {
        if (order(&pieces[i - 1], &pieces[i]) > 0) {
            std::qsort(pieces, count, sizeof(Piece), order);
            return;
        }
    }
}

// Patch data in a window that moves over the records: all of it for data in memory, or a
// chunk of a file that is refilled from where the first unread record starts.
struct Chunk {
    FileServices* files;  // null: the data is all in memory
    FileHandle file;
    uint8_t* buffer;      // file: kChunkSize bytes
    const uint8_t* data;
    uint32_t size;        // valid bytes at data
    uint32_t at;          // the next record's position in data
    bool ended;           // nothing more to read

    // Keeps data[at..size) and reads more behind it; kFileErrorEndOfFile when nothing comes.
    __attribute__((noinline)) FileError Refill() {
        const void* where = __builtin_return_address(0);
        if (!files || ended) return FileError{kFileErrorEndOfFile, where};
        uint32_t kept = size - at;
        std::memmove(buffer, buffer + at, kept);
        at = 0;
        uint32_t got = 0;
        FileError error = files->ReadSome(file, buffer + kept, kChunkSize - kept, &got);
        if (error) return error;
        size = kept + got;
        if (got == 0) {
            ended = true;
            return FileError{kFileErrorEndOfFile, where};
        }
        return kFileOk;
    }

    // Decodes the next record, reading on as needed; the record's bytes stay in data until
    // the next call.
    FileError Next(Parsed* parsed, uint32_t* position) {
        while (!Decode(data, size, at, parsed)) {
            FileError error = Refill();
            if (error) return error;
        }
        *position = at;
        at = parsed->next;
        return kFileOk;
    }

    // True when the record after `at` is whole in data already (no refill needed).
    bool HasWholeRecord() const {
        Parsed parsed;
        return Decode(data, size, at, &parsed);
    }
};

Chunk MemoryChunk(const uint8_t* data, uint32_t size) { return Chunk{nullptr, kNoFile, nullptr, data, size, 0, false}; }

Chunk FileChunk(FileServices& files, FileHandle file, uint8_t* buffer) {
    return Chunk{&files, file, buffer, buffer, 0, 0, false};
}

// Walks `chunk` to the end marker.
FileError Measure(Chunk& chunk, uint64_t* length, uint32_t* records) {
    uint64_t consumed = 0;
    uint32_t count = 0;
    for (;;) {
        Parsed parsed{};
        uint32_t position = 0;
        FileError error = chunk.Next(&parsed, &position);
        if (error) return error;
        consumed += parsed.next - position;
        if (parsed.record.kind == PatchRecordKind::kEnd) break;
        ++count;
    }
    if (length) *length = consumed;
    if (records) *records = count;
    return kFileOk;
}

// The original bytes of every stretch written, to be put back newest first, kept in a chain
// of large blocks (a rollback copy of megabytes is mostly fresh pages to touch).
struct JournalEntry {
    uint32_t previous;  // position of the entry before this one in its block, kNoEntry for none
    uint32_t offset;    // where the bytes stood in the target
    uint32_t length;    // bytes that follow the entry
    uint32_t unused;
};

struct JournalBlock {
    JournalBlock* older;  // the block filled before this one
    uint32_t used;        // bytes of entries behind the block's header
    uint32_t last;        // position of the newest entry, kNoEntry for none
};

constexpr uint32_t kNoEntry = UINT32_MAX;
// Entries start behind the block's header, rounded so every entry stays 8-byte aligned.
constexpr uint32_t kJournalHeader = (sizeof(JournalBlock) + 7u) & ~7u;
constexpr uint32_t kJournalRoom = static_cast<uint32_t>(kBulkBlockSize - kJournalHeader);

struct Journal {
    JournalBlock* newest = nullptr;

    ~Journal() {
        while (newest) {
            JournalBlock* older = newest->older;
            bulk_free(newest);
            newest = older;
        }
    }

    static uint8_t* Entries(JournalBlock* block) { return reinterpret_cast<uint8_t*>(block) + kJournalHeader; }

    // Keeps `length` bytes that stood at `offset`; false when memory runs out.
    bool Add(uint32_t offset, const uint8_t* bytes, uint32_t length) {
        // Stretches longer than a block's room are kept in parts.
        while (length > 0) {
            uint32_t part = length;
            uint32_t room = newest ? kJournalRoom - newest->used : 0;
            if (room < sizeof(JournalEntry) + 8 + (part < 4096 ? part : 4096)) {
                auto* block = static_cast<JournalBlock*>(bulk_alloc());
                if (!block) return false;
                *block = JournalBlock{newest, 0, kNoEntry};
                newest = block;
                room = kJournalRoom;
            }
            if (sizeof(JournalEntry) + ((part + 7u) & ~7u) > room)
                part = static_cast<uint32_t>(room - sizeof(JournalEntry)) & ~7u;
            JournalEntry entry{newest->last, offset, part, 0};
            uint8_t* at = Entries(newest) + newest->used;
            std::memcpy(at, &entry, sizeof(entry));
            std::memcpy(at + sizeof(entry), bytes, part);
            newest->last = newest->used;
            newest->used += static_cast<uint32_t>(sizeof(entry) + ((part + 7u) & ~7u));
            offset += part;
            bytes += part;
            length -= part;
        }
        return true;
    }
};

struct Applier {
    FileServices& files;
    FileHandle target;
    uint64_t original;  // the target's length before the first write
    uint64_t current;   // its length now
    uint8_t* buffer;    // kWindowSize bytes
    Journal journal;

    // Keeps the original bytes of what the pieces (in start order) cover in span [start, end).
    bool Remember(uint32_t start, const Piece* pieces, uint32_t count) {
        uint32_t from = pieces[0].start, to = pieces[0].end;
        for (uint32_t i = 1; i <= count; ++i) {
            if (i < count && pieces[i].start <= to + kJournalGap) {
                if (pieces[i].end > to) to = pieces[i].end;
                continue;
            }
            // Bytes past the original end go with the length.
            uint32_t kept_to = original < to ? static_cast<uint32_t>(original) : to;
            if (kept_to > from && !journal.Add(from, buffer + (from - start), kept_to - from)) return false;
            if (i < count) from = pieces[i].start, to = pieces[i].end;
        }
        return true;
    }

    // Reads the span's bytes, lays the pieces over them in record order and writes it back.
    FileError WriteSpan(const uint8_t* data, uint32_t start, uint32_t end, Piece* pieces, uint32_t count) {
        uint32_t length = end - start;
        uint32_t present = current > start ? static_cast<uint32_t>((current < end ? current : end) - start) : 0;
        if (present > 0) {
            FileError error = files.ReadAt(target, start, buffer, present);
            if (error) return error;
        }
        std::memset(buffer + present, 0, length - present);
        if (!Remember(start, pieces, count)) return FileError{kFileErrorNoMemory, CallSite()};
        SortPieces(pieces, count, ByRecord);
        for (uint32_t i = 0; i < count; ++i) {
            const Piece& piece = pieces[i];
            Parsed parsed{};
            Decode(data, UINT32_MAX, piece.record, &parsed);
            const PatchRecord& record = parsed.record;
            uint8_t* out = buffer + (piece.start - start);
            if (record.kind == PatchRecordKind::kData) {
                std::memcpy(out, data + piece.record + kRecordHead + (piece.start - record.offset), piece.end - piece.start);
            } else {
                std::memset(out, record.value, piece.end - piece.start);
            }
        }
        FileError error = files.WriteAt(target, start, buffer, length);
        if (error) return error;
        if (end > current) current = end;
        return kFileOk;
    }

    // Puts the journal back, newest first, then the original length.
    void RollBack() {
        for (JournalBlock* block = journal.newest; block; block = block->older) {
            for (uint32_t at = block->last; at != kNoEntry;) {
                JournalEntry entry;
                std::memcpy(&entry, Journal::Entries(block) + at, sizeof(entry));
                files.WriteAt(target, entry.offset, Journal::Entries(block) + at + sizeof(entry), entry.length);
                at = entry.previous;
            }
        }
        files.SetSize(target, original);
    }

    // Sorts one batch of pieces into spans and writes them.
    FileError WriteBatch(const uint8_t* data, Piece* pieces, uint32_t count) {
        SortPieces(pieces, count, ByStart);
        uint32_t i = 0;
        while (i < count) {
            uint32_t window = pieces[i].start / kWindowSize;
            uint32_t start = pieces[i].start, end = pieces[i].end;
            uint32_t j = i + 1;
            while (j < count && pieces[j].start / kWindowSize == window && pieces[j].start <= end + kMergeGap) {
                if (pieces[j].end > end) end = pieces[j].end;
                ++j;
            }
            FileError error = WriteSpan(data, start, end, pieces + i, j - i);
            if (error) return error;
            i = j;
        }
        return kFileOk;
    }

    // Collects the pieces of the records whose bytes are in the chunk, writes them, and
    // goes on with the next chunk until the end marker.
    FileError Run(Chunk& chunk, Piece* pieces) {
        for (bool done = false; !done;) {
            uint32_t count = 0;
            // A batch ends where the chunk would have to be refilled, so every piece's record
            // stays in the chunk until the batch is written.
            bool first = true;
            while (count + 2 <= kBatchPieces && (first || chunk.HasWholeRecord())) {
                first = false;
                Parsed parsed{};
                uint32_t position = 0;
                FileError error = chunk.Next(&parsed, &position);
                if (error) return error;
                if (parsed.record.kind == PatchRecordKind::kEnd) {
                    done = true;
                    break;
                }
                uint32_t start = parsed.record.offset, end = start + parsed.record.size;
                if (end > start) {
                    uint32_t boundary = (start / kWindowSize + 1) * kWindowSize;
                    if (end > boundary) {
                        pieces[count++] = Piece{start, boundary, position};
                        pieces[count++] = Piece{boundary, end, position};
                    } else {
                        pieces[count++] = Piece{start, end, position};
                    }
                }
            }
            FileError error = WriteBatch(chunk.data, pieces, count);
            if (error) return error;
        }
        return kFileOk;
    }
};

// Applies the records of `chunk` (checked already) to `target`, rolling back on failure;
// with a `view`, also when the view turns out damaged, since bytes from it may be wrong.
FileError ApplyChunks(FileServices& files, FileHandle target, Chunk& chunk, const FileView* view = nullptr) {
    uint64_t original = 0;
    FileError error = files.Size(target, &original);
    if (error) return error;
    auto* pieces = static_cast<Piece*>(std::malloc(sizeof(Piece) * kBatchPieces));
    auto* buffer = static_cast<uint8_t*>(std::malloc(kWindowSize));
    if (!pieces || !buffer) {
        std::free(pieces);
        std::free(buffer);
        return FileError{kFileErrorNoMemory, CallSite()};
    }
    Applier applier{files, target, original, original, buffer, {}};
    error = applier.Run(chunk, pieces);
    if (!error && view && !files.ViewIntact(*view)) error = FileError{kFileErrorEndOfFile, CallSite()};
    if (error) applier.RollBack();
    std::free(pieces);
    std::free(buffer);
    return error;
}

}  // namespace

FileError LoadPatchRest(FileServices& files, FileHandle file, uint64_t position, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    uint64_t length = 0;
    FileError error = files.Size(file, &length);
    if (error) return error;
    uint64_t rest = length > position ? length - position : 0;
    if (rest > kMaxPatchBytes) rest = kMaxPatchBytes;
    auto* block = static_cast<uint8_t*>(std::malloc(rest ? rest : 1));
    if (!block) return FileError{kFileErrorNoMemory, CallSite()};
    error = files.Seek(file, position);
    for (uint64_t done = 0; !error && done < rest;) {
        uint32_t chunk = rest - done < kLoadChunk ? static_cast<uint32_t>(rest - done) : kLoadChunk;
        error = files.Read(file, block + done, chunk);
        done += chunk;
    }
    if (error) {
        std::free(block);
        return error;
    }
    *data = block;
    *size = static_cast<uint32_t>(rest);
    return kFileOk;
}

FileError MeasurePatch(const uint8_t* data, uint32_t size, uint32_t* length, uint32_t* records) {
    Chunk chunk = MemoryChunk(data, size);
    uint64_t consumed = 0;
    FileError error = Measure(chunk, &consumed, records);
    if (error) return error;
    if (length) *length = static_cast<uint32_t>(consumed);
    return kFileOk;
}

FileError MeasurePatchFile(FileServices& files, FileHandle patch, uint64_t first_record, uint64_t* length,
                           uint32_t* records) {
    FileError error = files.Seek(patch, first_record);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kChunkSize));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    Chunk chunk = FileChunk(files, patch, buffer);
    error = Measure(chunk, length, records);
    std::free(buffer);
    return error;
}

FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, uint32_t size) {
    FileError error = MeasurePatch(data, size, nullptr, nullptr);
    if (error) return error;
    Chunk chunk = MemoryChunk(data, size);
    return ApplyChunks(files, target, chunk);
}

FileError OpenPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchSource* source) {
    *source = PatchSource{patch, first_record, kNoView};
    uint64_t length = 0;
    FileError error = files.Size(patch, &length);
    if (error) return error;
    uint64_t rest = length > first_record ? length - first_record : 0;
    if (rest > 0 && rest <= kMaxPatchBytes) {
        error = files.MapView(patch, first_record, rest, &source->view);
        if (error) return error;
    }
    if (source->view.data) {
        error = MeasurePatch(source->view.data, static_cast<uint32_t>(source->view.size), nullptr, nullptr);
        if (!error && !files.ViewIntact(source->view)) error = FileError{kFileErrorEndOfFile, CallSite()};
    } else {
        error = MeasurePatchFile(files, patch, first_record, nullptr, nullptr);
    }
    if (error) ClosePatchSource(files, source);
    return error;
}

FileError ApplyPatchSource(FileServices& files, FileHandle target, PatchSource& source) {
    if (source.view.data) {
        Chunk chunk = MemoryChunk(source.view.data, static_cast<uint32_t>(source.view.size));
        return ApplyChunks(files, target, chunk, &source.view);
    }
    FileError error = files.Seek(source.file, source.first_record);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(kChunkSize));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    Chunk chunk = FileChunk(files, source.file, buffer);
    // Should the patch change after the walk and end early, the failure is reported like any
    // other, with the target put back.
    error = ApplyChunks(files, target, chunk);
    std::free(buffer);
    return error;
}

void ClosePatchSource(FileServices& files, PatchSource* source) {
    files.UnmapView(source->view);
    source->view = kNoView;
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
