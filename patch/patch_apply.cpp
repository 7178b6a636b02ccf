#include "patch/patch_apply.h"

#include <cstdlib>
#include <cstring>

#include "patch/embedded_patch.h"

namespace quillet {

namespace {

// Spans never cross a multiple of this, which bounds the working buffer.
constexpr uint32_t kWindowSize = 256 * 1024;
// Records closer than this are written with one call, the bytes between rewritten unchanged.
constexpr uint32_t kMergeGap = 2048;
// Pieces sorted at a time; a record gives at most two (kWindowSize exceeds any record).
constexpr uint32_t kBatchPieces = 16384;
constexpr uint32_t kRecordHead = 5;   // offset (3) and size (2)
constexpr uint32_t kRunTail = 3;      // run length (2) and value (1)
constexpr uint32_t kLoadChunk = 16u << 20;
constexpr size_t kFirstJournalCapacity = 64 * 1024;

// The part of one record that falls into one window.
struct Piece {
    uint32_t start;   // first position written
    uint32_t end;     // one past the last position written
    uint32_t record;  // position of the record in the patch data; records in file order
};

// One record parsed from checked patch data.
struct Parsed {
    PatchRecord record;
    uint32_t next;  // position of the following record
};

Parsed ParseChecked(const uint8_t* data, uint32_t at) {
    PatchReader reader = MemoryPatchReader(data + at, kRecordHead + kRunTail);
    Parsed parsed{};
    ReadPatchRecord(reader, &parsed.record);
    parsed.next = at + static_cast<uint32_t>(reader.consumed) +
                  (parsed.record.kind == PatchRecordKind::kData ? parsed.record.size : 0);
    return parsed;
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

// The original bytes of every stretch written, to be put back in reverse order.
struct JournalEntry {
    uint64_t offset;    // where the bytes stood in the target
    uint64_t previous;  // byte position of the entry before this one, kNoEntry for none
    uint32_t length;    // bytes that follow the entry
    uint32_t unused;
};

constexpr uint64_t kNoEntry = UINT64_MAX;

struct Journal {
    uint8_t* data = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    uint64_t last = kNoEntry;  // position of the newest entry

    ~Journal() { std::free(data); }

    bool Add(uint64_t offset, const uint8_t* bytes, uint32_t length) {
        size_t need = sizeof(JournalEntry) + ((length + 7u) & ~size_t{7});
        if (used + need > capacity) {
            size_t grown = capacity ? capacity : kFirstJournalCapacity;
            while (grown < used + need) grown *= 2;
            auto* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
            if (!bigger) return false;
            data = bigger;
            capacity = grown;
        }
        JournalEntry entry{offset, last, length, 0};
        std::memcpy(data + used, &entry, sizeof(entry));
        std::memcpy(data + used + sizeof(entry), bytes, length);
        last = used;
        used += need;
        return true;
    }
};

struct Applier {
    FileServices& files;
    FileHandle target;
    const uint8_t* data;
    uint64_t original;  // the target's length before the first write
    uint64_t current;   // its length now
    uint8_t* buffer;    // kWindowSize bytes
    Journal journal;

    // Reads the span's bytes, lays the pieces over them in record order and writes it back.
    FileError WriteSpan(uint32_t start, uint32_t end, Piece* pieces, uint32_t count) {
        uint32_t length = end - start;
        uint32_t present = current > start ? static_cast<uint32_t>((current < end ? current : end) - start) : 0;
        if (present > 0) {
            FileError error = files.ReadAt(target, start, buffer, present);
            if (error) return error;
        }
        std::memset(buffer + present, 0, length - present);
        uint32_t kept = original > start ? static_cast<uint32_t>((original < end ? original : end) - start) : 0;
        if (!journal.Add(start, buffer, kept)) return FileError{kFileErrorNoMemory, nullptr};
        std::qsort(pieces, count, sizeof(Piece), ByRecord);
        for (uint32_t i = 0; i < count; ++i) {
            const Piece& piece = pieces[i];
            PatchRecord record = ParseChecked(data, piece.record).record;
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
        for (uint64_t at = journal.last; at != kNoEntry;) {
            JournalEntry entry;
            std::memcpy(&entry, journal.data + at, sizeof(entry));
            if (entry.length > 0) files.WriteAt(target, entry.offset, journal.data + at + sizeof(entry), entry.length);
            at = entry.previous;
        }
        files.SetSize(target, original);
    }

    // Sorts one batch of pieces into spans and writes them.
    FileError WriteBatch(Piece* pieces, uint32_t count) {
        std::qsort(pieces, count, sizeof(Piece), ByStart);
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

    FileError Run(Piece* pieces) {
        uint32_t at = 0;
        bool done = false;
        while (!done) {
            uint32_t count = 0;
            while (count + 2 <= kBatchPieces) {
                Parsed parsed = ParseChecked(data, at);
                if (parsed.record.kind == PatchRecordKind::kEnd) {
                    done = true;
                    break;
                }
                uint32_t start = parsed.record.offset, end = start + parsed.record.size;
                if (end > start) {
                    uint32_t boundary = (start / kWindowSize + 1) * kWindowSize;
                    if (end > boundary) {
                        pieces[count++] = Piece{start, boundary, at};
                        pieces[count++] = Piece{boundary, end, at};
                    } else {
                        pieces[count++] = Piece{start, end, at};
                    }
                }
                at = parsed.next;
            }
            FileError error = WriteBatch(pieces, count);
            if (error) return error;
        }
        return kFileOk;
    }
};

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
    if (!block) return FileError{kFileErrorNoMemory, nullptr};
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

__attribute__((noinline)) FileError MeasurePatch(const uint8_t* data, uint32_t size, uint32_t* length, uint32_t* records) {
    PatchReader reader = MemoryPatchReader(data, size);
    uint32_t count = 0;
    for (;;) {
        PatchRecord record;
        FileError error = ReadPatchRecord(reader, &record);
        if (!error && record.kind == PatchRecordKind::kData) error = SkipPatchBytes(reader, record.size);
        if (error) {
            error.where = __builtin_return_address(0);
            return error;
        }
        if (record.kind == PatchRecordKind::kEnd) break;
        ++count;
    }
    if (length) *length = static_cast<uint32_t>(reader.consumed);
    if (records) *records = count;
    return kFileOk;
}

FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, uint32_t size) {
    uint32_t length = 0;
    FileError error = MeasurePatch(data, size, &length, nullptr);
    if (error) return error;
    uint64_t original = 0;
    error = files.Size(target, &original);
    if (error) return error;
    auto* pieces = static_cast<Piece*>(std::malloc(sizeof(Piece) * kBatchPieces));
    auto* buffer = static_cast<uint8_t*>(std::malloc(kWindowSize));
    if (!pieces || !buffer) {
        std::free(pieces);
        std::free(buffer);
        return FileError{kFileErrorNoMemory, nullptr};
    }
    Applier applier{files, target, data, original, original, buffer, {}};
    error = applier.Run(pieces);
    if (error) applier.RollBack();
    std::free(pieces);
    std::free(buffer);
    return error;
}

}  // namespace quillet
