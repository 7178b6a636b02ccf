#include "patch/rollback_journal.h"

#include <cstring>

#include "platform/bulk_memory.h"

namespace quillet {

namespace {

// Entries and their bytes stay aligned to this within a block.
constexpr uint32_t kEntryAlignment = 8;
// A block's tail shorter than this for the next stretch's bytes is left unused and the
// stretch starts a new block, rather than being cut into many small parts.
constexpr uint32_t kSmallestPart = 4096;
constexpr uint32_t kNoEntry = UINT32_MAX;

constexpr uint32_t Aligned(uint32_t size) { return (size + kEntryAlignment - 1) & ~(kEntryAlignment - 1); }

// One kept stretch; its `length` bytes follow it.
struct Entry {
    uint32_t previous;  // position of the entry before this one in its block, kNoEntry for none
    uint32_t offset;    // where the bytes stood in the target
    uint32_t length;
    uint32_t unused;
};

static_assert(sizeof(Entry) % kEntryAlignment == 0);

}  // namespace

// A large block from bulk_alloc: this header, then entries one after the other.
struct RollbackJournal::Block {
    Block* older;   // the block filled before this one
    uint32_t used;  // bytes of entries behind the header
    uint32_t last;  // position of the newest entry, kNoEntry for none
};

namespace {

constexpr uint32_t kBlockHeader = Aligned(sizeof(RollbackJournal::Block));
constexpr uint32_t kBlockRoom = static_cast<uint32_t>(kBulkBlockSize - kBlockHeader);

uint8_t* Entries(RollbackJournal::Block* block) { return reinterpret_cast<uint8_t*>(block) + kBlockHeader; }

}  // namespace

RollbackJournal::~RollbackJournal() {
    while (newest_) {
        Block* older = newest_->older;
        bulk_free(newest_);
        newest_ = older;
    }
}

bool RollbackJournal::Keep(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    // Stretches longer than a block's room are kept in parts.
    while (length > 0) {
        uint32_t room = newest_ ? kBlockRoom - newest_->used : 0;
        uint32_t wanted = length < kSmallestPart ? length : kSmallestPart;
        if (room < sizeof(Entry) + Aligned(wanted)) {
            auto* block = static_cast<Block*>(bulk_alloc());
            if (!block) return false;
            *block = Block{newest_, 0, kNoEntry};
            newest_ = block;
            room = kBlockRoom;
        }
        uint32_t part = length;
        if (sizeof(Entry) + Aligned(part) > room) part = (room - static_cast<uint32_t>(sizeof(Entry))) & ~(kEntryAlignment - 1);
        Entry entry{newest_->last, offset, part, 0};
        uint8_t* at = Entries(newest_) + newest_->used;
        std::memcpy(at, &entry, sizeof(entry));
        std::memcpy(at + sizeof(entry), bytes, part);
        newest_->last = newest_->used;
        newest_->used += static_cast<uint32_t>(sizeof(entry)) + Aligned(part);
        offset += part;
        bytes += part;
        length -= part;
    }
    return true;
}

void RollbackJournal::PutBack(FileServices& files, FileHandle target) const {
    for (Block* block = newest_; block; block = block->older) {
        for (uint32_t at = block->last; at != kNoEntry;) {
            Entry entry;
            std::memcpy(&entry, Entries(block) + at, sizeof(entry));
            files.WriteAt(target, entry.offset, Entries(block) + at + sizeof(entry), entry.length);
            at = entry.previous;
        }
    }
}

}  // namespace quillet
