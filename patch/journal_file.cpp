#include "patch/journal_file.h"

#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "patch/new_file.h"
#include "platform/byte_order.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// The file's layout is described in the header file.
constexpr uint8_t kMagic[8] = {'Q', 'U', 'I', 'L', 'J', 'R', 'N', '3'};
// Journals that earlier versions left: without the original's CRC-32 and with a check of the
// entries alone, the first one summed a byte at a time. They are still put back.
constexpr uint8_t kEntriesCheckedMagic[8] = {'Q', 'U', 'I', 'L', 'J', 'R', 'N', '2'};
constexpr uint8_t kByteCheckedMagic[8] = {'Q', 'U', 'I', 'L', 'J', 'R', 'N', '1'};
constexpr uint32_t kNumber = 8;
// Magic, length, stretches, bytes, the original's CRC-32, check.
constexpr uint32_t kHeaderSize = sizeof(kMagic) + 5 * kNumber;
// Magic, length, stretches, bytes, check.
constexpr uint32_t kEarlierHeaderSize = sizeof(kMagic) + 4 * kNumber;
constexpr uint32_t kLengthField = sizeof(kMagic);
constexpr uint32_t kCountField = kLengthField + kNumber;
constexpr uint32_t kPayloadField = kCountField + kNumber;
constexpr uint32_t kCrcField = kPayloadField + kNumber;
constexpr uint32_t kCheckField = kCrcField + kNumber;
constexpr uint32_t kEntryHead = 2 * kNumber;  // position, length
// Bytes moved at a time: the journal is written and read back through a buffer of this size
// whatever its length, so that the memory of an apply does not grow with its patch.
constexpr uint32_t kChunk = 128 * 1024;
// The target's bytes are read ahead this many at a time, so that covered stretches close
// together cost one read call between them: a read call costs more than reading the bytes
// between them along.
constexpr uint32_t kReadAhead = 128 * 1024;
constexpr uint64_t kCheckStart = 14695981039346656037ull;  // FNV-1a, 64-bit
constexpr uint64_t kCheckPrime = 1099511628211ull;

struct Range {
    uint64_t start;
    uint64_t end;
};

// The check of the bytes behind the header, taken as one stream however they are cut into
// calls: FNV-1a's step on 64-bit words (a byte at a time the serial multiplications were most
// of an apply's own time for a journal of megabytes), each followed by a shift that brings
// the high bits down; a last word of fewer bytes goes in with its length. Every step is one
// to one, so a single changed word always changes the check.
struct Checker {
    bool by_byte;  // an earlier version's check: FNV-1a a byte at a time
    uint64_t value = kCheckStart;
    uint64_t word = 0;     // bytes not yet a whole word, the first in the lowest byte
    uint32_t in_word = 0;  // how many

    void Step(uint64_t next) {
        value = (value ^ next) * kCheckPrime;
        value ^= value >> 32;
    }
    void Take(uint8_t byte) {
        word |= uint64_t{byte} << (8 * in_word);
        if (++in_word < kNumber) return;
        Step(word);
        word = 0;
        in_word = 0;
    }
    void Add(const uint8_t* bytes, uint32_t size) {
        uint32_t i = 0;
        if (by_byte) {
            for (; i < size; ++i) value = (value ^ bytes[i]) * kCheckPrime;
            return;
        }
        for (; i < size && in_word != 0; ++i) Take(bytes[i]);
        for (; i + kNumber <= size; i += kNumber) Step(ReadLittle64(bytes + i));
        for (; i < size; ++i) Take(bytes[i]);
    }
    uint64_t Value() const {
        if (by_byte || in_word == 0) return value;
        Checker last = *this;
        last.Step(word);
        last.Step(in_word);
        return last.value;
    }
};

// The check a journal of this version holds: the header's fields before it, then the check
// of the entries, so that a changed field is seen as surely as a changed byte.
uint64_t HeaderCheck(const uint8_t header[kHeaderSize], uint64_t entries) {
    Checker check{false};
    check.Add(header, kCheckField);
    uint8_t value[kNumber];
    WriteLittle64(value, entries);
    check.Add(value, kNumber);
    return check.Value();
}

// The stretches of the target below `original` that the planned pieces of `source` cover, each
// position once, in rising order, one at a time (a part of the plan after the other).
struct CoveredStretches {
    PatchSource& source;
    uint64_t original;
    uint32_t next;  // the first piece of the part held not looked at

    // The next stretch; false when there is none.
    bool Next(Range* range) {
        const WritePlan& plan = source.plan;
        if (next >= plan.count) {
            if (!PlanNextPart(source)) return false;
            next = 0;
        }
        if (plan.pieces[next].start >= original) return false;
        *range = Range{plan.pieces[next].start, plan.pieces[next].end};
        for (++next; next < plan.count && plan.pieces[next].start <= range->end; ++next) {
            if (plan.pieces[next].end > range->end) range->end = plan.pieces[next].end;
        }
        if (range->end > original) range->end = original;
        return true;
    }
};

// The target's original bytes, read ahead a window at a time.
struct ReadAhead {
    uint8_t* bytes;   // kReadAhead bytes
    uint64_t start;   // the target position of bytes[0]
    uint32_t length;  // bytes held
};

// Copies the `size` original bytes at `from` (below `original`) into `out`.
FileError ReadOriginal(FileServices& files, FileHandle target, uint64_t original, ReadAhead& ahead,
                       uint64_t from, uint8_t* out, uint32_t size) {
    while (size > 0) {
        if (from < ahead.start || from >= ahead.start + ahead.length) {
            uint64_t left = original - from;
            uint32_t length = left < kReadAhead ? static_cast<uint32_t>(left) : kReadAhead;
            FileError error = files.ReadAt(target, from, ahead.bytes, length);
            if (error) return error;
            ahead.start = from;
            ahead.length = length;
        }
        uint32_t offset = static_cast<uint32_t>(from - ahead.start);
        uint32_t part = size < ahead.length - offset ? size : ahead.length - offset;
        std::memcpy(out, ahead.bytes + offset, part);
        out += part;
        from += part;
        size -= part;
    }
    return kFileOk;
}

// Writes the stretches' original bytes behind the header, then the header with their check.
// Entries are gathered in `buffer` (kChunk bytes, then kReadAhead for reading ahead) and
// written, and checked, a buffer at a time: one call per stretch would cost more than the
// stretches themselves for a patch of many small records.
FileError WriteEntries(FileServices& files, FileHandle target, FileHandle journal, uint64_t original,
                       uint32_t original_crc, CoveredStretches& stretches, uint8_t* buffer) {
    uint64_t at = kHeaderSize;  // where buffer[0] goes
    Checker check{false};
    uint32_t held = 0;
    ReadAhead ahead{buffer + kChunk, 0, 0};
    auto write_held = [&]() {
        check.Add(buffer, held);
        FileError error = held ? files.WriteAt(journal, at, buffer, held) : kFileOk;
        at += held;
        held = 0;
        return error;
    };
    uint64_t count = 0;
    for (Range range; stretches.Next(&range); ++count) {
        FileError error = held + kEntryHead > kChunk ? write_held() : kFileOk;
        if (error) return error;
        WriteLittle64(buffer + held, range.start);
        WriteLittle64(buffer + held + kNumber, range.end - range.start);
        held += kEntryHead;
        for (uint64_t from = range.start; from < range.end;) {
            if (held == kChunk && (error = write_held())) return error;
            uint32_t room = kChunk - held;
            uint32_t size = range.end - from < room ? static_cast<uint32_t>(range.end - from) : room;
            error = ReadOriginal(files, target, original, ahead, from, buffer + held, size);
            if (error) return error;
            held += size;
            from += size;
        }
    }
    FileError error = write_held();
    if (error) return error;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof(kMagic));
    WriteLittle64(header + kLengthField, original);
    WriteLittle64(header + kCountField, count);
    WriteLittle64(header + kPayloadField, at - kHeaderSize);
    WriteLittle64(header + kCrcField, original_crc);
    WriteLittle64(header + kCheckField, HeaderCheck(header, check.Value()));
    return files.WriteAt(journal, 0, header, kHeaderSize);
}

// The journal file read from front to back a buffer at a time, so that its entries of a few
// bytes cost no read call each.
struct JournalReader {
    FileServices& files;
    FileHandle file;
    uint64_t size;    // the file's length
    uint8_t* buffer;  // kChunk bytes
    uint64_t start;   // the file position of buffer[0]
    uint32_t held;    // bytes in the buffer

    // Points `*bytes` at the file's bytes from `at` (below `size`), of which at least `least`
    // (no more than kChunk, nor than the file has from `at`) are in memory, and stores how
    // many are, up to `most`, in `*count`.
    FileError At(uint64_t at, uint32_t least, uint64_t most, const uint8_t** bytes, uint32_t* count) {
        if (at < start || at + least > start + held) {
            uint64_t left = size - at;
            start = at;
            held = left < kChunk ? static_cast<uint32_t>(left) : kChunk;
            FileError error = files.ReadAt(file, at, buffer, held);
            if (error) {
                held = 0;
                return error;
            }
        }
        uint64_t there = start + held - at;
        *bytes = buffer + (at - start);
        *count = static_cast<uint32_t>(most < there ? most : there);
        return kFileOk;
    }
};

// Original bytes of the target kept in the journal, as far as one piece in memory holds them.
struct JournalPiece {
    uint64_t position;     // where they go in the target
    const uint8_t* bytes;  // null: the journal has been read, and checked, whole
    uint32_t size;
};

// Reads a journal's stretches in order, a piece at a time, checking the file on the way: a
// file that is not a whole journal fails with kFileErrorNotJournal, at the latest when the
// last piece has been read. `buffer` holds kChunk bytes.
class JournalWalk {
public:
    JournalWalk(FileServices& files, FileHandle journal, uint8_t* buffer)
        : reader_{files, journal, 0, buffer, 0, 0}, check_{false} {}

    // Reads the header; `*original` is the target's length before the apply.
    FileError Start(uint64_t* original) {
        uint64_t& size = reader_.size;
        FileError error = reader_.files.Size(reader_.file, &size);
        if (!error)
            error = size < kEarlierHeaderSize
                        ? NotJournal()
                        : reader_.files.ReadAt(reader_.file, 0, header_, kEarlierHeaderSize);
        if (error) return error;
        current_ = std::memcmp(header_, kMagic, sizeof(kMagic)) == 0;
        check_.by_byte = std::memcmp(header_, kByteCheckedMagic, sizeof(kMagic)) == 0;
        if (!current_ && !check_.by_byte && std::memcmp(header_, kEntriesCheckedMagic, sizeof(kMagic)) != 0)
            return NotJournal();
        const uint32_t header_size = current_ ? kHeaderSize : kEarlierHeaderSize;
        if (current_) {
            error = size < kHeaderSize ? NotJournal()
                                       : reader_.files.ReadAt(reader_.file,
                                                              kEarlierHeaderSize,
                                                              header_ + kEarlierHeaderSize,
                                                              kHeaderSize - kEarlierHeaderSize);
            if (error) return error;
        }
        *original = original_ = ReadLittle64(header_ + kLengthField);
        count_ = ReadLittle64(header_ + kCountField);
        uint64_t payload = ReadLittle64(header_ + kPayloadField);
        if (payload != size - header_size) return NotJournal();
        at_ = header_size;
        return kFileOk;
    }

    // True for a journal that names the original's CRC-32, which is then `crc()`.
    bool names_crc() const { return current_; }
    uint64_t crc() const { return ReadLittle64(header_ + kCrcField); }

    // The next piece; its `bytes` are null after the last.
    FileError Next(JournalPiece* piece) {
        const uint64_t size = reader_.size;
        const uint8_t* bytes = nullptr;
        uint32_t part = 0;
        FileError error = kFileOk;
        while (taken_ == length_) {
            if (entry_ == count_) {
                const uint64_t check = current_ ? HeaderCheck(header_, check_.Value()) : check_.Value();
                if (at_ != size ||
                    check != ReadLittle64(header_ + (current_ ? kCheckField : kEarlierHeaderSize - kNumber)))
                    return NotJournal();
                *piece = JournalPiece{0, nullptr, 0};
                return kFileOk;
            }
            ++entry_;
            if (size - at_ < kEntryHead) return NotJournal();
            if ((error = reader_.At(at_, kEntryHead, kEntryHead, &bytes, &part))) return error;
            check_.Add(bytes, kEntryHead);
            at_ += kEntryHead;
            position_ = ReadLittle64(bytes);
            length_ = ReadLittle64(bytes + kNumber);
            taken_ = 0;
            if (length_ > size - at_ || position_ > original_ || length_ > original_ - position_)
                return NotJournal();
        }
        if ((error = reader_.At(at_, 1, length_ - taken_, &bytes, &part))) return error;
        check_.Add(bytes, part);
        *piece = JournalPiece{position_ + taken_, bytes, part};
        taken_ += part;
        at_ += part;
        return kFileOk;
    }

private:
    static FileError NotJournal() { return FileError{kFileErrorNotJournal, CallSite()}; }

    JournalReader reader_;
    Checker check_;
    uint8_t header_[kHeaderSize] = {};
    bool current_ = false;  // this version's header
    uint64_t original_ = 0;
    uint64_t count_ = 0;                              // stretches
    uint64_t entry_ = 0;                              // stretches begun
    uint64_t at_ = 0;                                 // the journal's next byte
    uint64_t position_ = 0, length_ = 0, taken_ = 0;  // the current stretch
};

// The original as the journal would lay it back into the target, summed from the target's
// bytes between the stretches and the journal's own bytes over them, without writing.
struct LaidBack {
    FileServices& files;
    FileHandle target;
    uint8_t* buffer;  // kChunk bytes
    uint64_t summed;  // positions below this are summed
    uint32_t crc;
    bool fits;  // false once a stretch goes back or a byte is missing from the target

    // Sums the target's bytes from `summed` up to `to`.
    FileError SumTargetUpTo(uint64_t to) {
        if (to < summed) fits = false;
        while (fits && summed < to) {
            uint32_t part = to - summed < kChunk ? static_cast<uint32_t>(to - summed) : kChunk;
            FileError error = files.ReadAt(target, summed, buffer, part);
            if (error.code == kFileErrorEndOfFile) fits = false;
            if (error) return fits ? error : kFileOk;
            crc = Crc32(crc, buffer, part);
            summed += part;
        }
        return kFileOk;
    }
    // Sums the journal's bytes of `piece`.
    FileError Lay(const JournalPiece& piece) {
        FileError error = SumTargetUpTo(piece.position);
        crc = Crc32(crc, piece.bytes, piece.size);
        summed = piece.position + piece.size;
        return error;
    }
};

// Reads the whole journal, writing nothing: fails when it is not a whole journal, or when it
// names the original's CRC-32 and laid back into `target` would not give exactly that file
// (kFileErrorNotJournalsTarget). `buffer` and `target_buffer` hold kChunk bytes each.
FileError CheckJournal(FileServices& files, FileHandle journal, FileHandle target, uint8_t* buffer,
                       uint8_t* target_buffer, uint64_t* original) {
    JournalWalk walk(files, journal, buffer);
    LaidBack laid{files, target, target_buffer, 0, kCrc32Start, true};
    FileError error = walk.Start(original);
    const bool verify = !error && walk.names_crc();
    for (JournalPiece piece{0, buffer, 0}; !error && piece.bytes;) {
        error = walk.Next(&piece);
        if (!error && piece.bytes && verify) error = laid.Lay(piece);
    }
    if (!error && verify) error = laid.SumTargetUpTo(*original);
    if (!error && verify && (!laid.fits || laid.crc != walk.crc()))
        error = FileError{kFileErrorNotJournalsTarget, CallSite()};
    return error;
}

// Writes the journal's original bytes back into `target`.
FileError WriteBackJournal(FileServices& files, FileHandle journal, FileHandle target, uint8_t* buffer,
                           uint64_t* original) {
    JournalWalk walk(files, journal, buffer);
    FileError error = walk.Start(original);
    JournalPiece piece{0, buffer, 0};
    while (!error && !(error = walk.Next(&piece)) && piece.bytes)
        error = files.WriteAt(target, piece.position, piece.bytes, piece.size);
    return error;
}

}  // namespace

FileError SaveJournal(FileServices& files, FileHandle target, PatchSource& source, const char* journal,
                      uint32_t original_crc) {
    uint64_t original = 0;
    FileError error = files.Size(target, &original);
    if (error) return error;
    // A plan in parts holds pieces that do not overlap, so no stretch is cut where a part ends
    // but between two records that merely touch.
    CoveredStretches stretches{source, original, PlanFirstPart(source) ? 0u : UINT32_MAX};
    auto* buffer = static_cast<uint8_t*>(std::malloc(kChunk + kReadAhead));
    NewFile file;
    if (!buffer) error = FileError{kFileErrorNoMemory, CallSite()};
    if (!error) error = BeginNewFile(files, journal, target, &file);
    if (!error) {
        error = WriteEntries(files, target, file.file, original, original_crc, stretches, buffer);
        if (error) {
            AbandonNewFile(files, &file);
        } else {
            error = FinishNewFile(files, &file, ExistingFile::kKeep);
        }
    }
    std::free(buffer);
    return error;
}

FileError RestoreJournal(FileServices& files, FileHandle target, const char* journal) {
    FileHandle file = kNoFile;
    FileError error = files.OpenRead(journal, &file);
    if (error) return error;
    auto* buffer = static_cast<uint8_t*>(std::malloc(2 * kChunk));
    uint64_t original = 0;
    error = buffer ? CheckJournal(files, file, target, buffer, buffer + kChunk, &original)
                   : FileError{kFileErrorNoMemory, CallSite()};
    if (!error) error = WriteBackJournal(files, file, target, buffer, &original);
    if (!error) error = files.SetSize(target, original);
    if (!error) error = files.Flush(target);
    std::free(buffer);
    files.Close(file);
    return error;
}

}  // namespace quillet
