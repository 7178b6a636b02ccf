#include "patch/rollback_journal.h"

#include <cstdlib>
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

constexpr uint64_t Aligned(uint64_t size) {
    return (size + kEntryAlignment - 1) & ~uint64_t{kEntryAlignment - 1};
}

// One kept stretch; its `length` bytes follow it.
struct Entry {
    uint64_t offset;    // where the bytes stood in the target
    uint32_t previous;  // position of the entry before this one in its block, kNoEntry for none
    uint32_t length;
};

static_assert(sizeof(Entry) % kEntryAlignment == 0);

// What a block may lose to what it cannot use: a tail too short for the next stretch, and
// the entry and alignment of a stretch cut in two at its end.
constexpr uint64_t kBlockSlack = kSmallestPart + 3 * sizeof(Entry) + kEntryAlignment;

// Journals needing less than this take their memory from malloc instead of a large page.
constexpr uint64_t kSmallJournal = 256 * 1024;

}  // namespace

// A block: this header, then entries one after the other. Full-size blocks are large pages
// from bulk_alloc (a rollback copy of megabytes is mostly fresh pages to touch); the last one
// Reserve takes is only as large as what is left, from malloc.
struct RollbackJournal::Block {
    Block* older;   // the block filled before this one (spare blocks: the next spare one)
    uint32_t room;  // bytes for entries behind the header
    uint32_t used;  // bytes of entries behind the header
    uint32_t last;  // position of the newest entry, kNoEntry for none
    bool bulk;      // from bulk_alloc, else from malloc
};

namespace {

using Block = RollbackJournal::Block;

constexpr uint32_t kBlockHeader = static_cast<uint32_t>(Aligned(sizeof(Block)));
constexpr uint32_t kBulkRoom = static_cast<uint32_t>(kBulkBlockSize - kBlockHeader);

uint8_t* Entries(Block* block) { return reinterpret_cast<uint8_t*>(block) + kBlockHeader; }

// A block with room for `room` bytes of entries (a full-size one for kBulkRoom), or null.
Block* NewBlock(uint32_t room) {
    bool bulk = room >= kBulkRoom;
    void* memory = bulk ? bulk_alloc() : std::malloc(kBlockHeader + room);
    if (!memory) return nullptr;
    auto* block = static_cast<Block*>(memory);
    *block = Block{nullptr, bulk ? kBulkRoom : room, 0, kNoEntry, bulk};
    return block;
}

void FreeChain(Block* block) {
    while (block) {
        Block* older = block->older;
        if (block->bulk)
            bulk_free(block);
        else
            std::free(block);
        block = older;
    }
}

}  // namespace

RollbackJournal::~RollbackJournal() {
    FreeChain(newest_);
    FreeChain(spare_);
}

bool RollbackJournal::Reserve(uint64_t bytes, uint64_t stretches) {
    // Every stretch costs its entry and its alignment, every block its slack.
    uint64_t need = bytes + stretches * (sizeof(Entry) + kEntryAlignment);
    Block* taken = nullptr;
    while (need > 0) {
        // A small journal takes a block of its own size: a large page is worth its zeroing only
        // for megabytes.
        uint64_t room = need + kBlockSlack;
        Block* block = NewBlock(room < kSmallJournal ? static_cast<uint32_t>(room) : kBulkRoom);
        if (!block) {
            FreeChain(taken);
            return false;
        }
        block->older = taken;
        taken = block;
        uint64_t usable = block->room - kBlockSlack;
        need = need > usable ? need - usable : 0;
    }
    // Spare blocks are used in the order they were taken.
    while (taken) {
        Block* next = taken->older;
        taken->older = spare_;
        spare_ = taken;
        taken = next;
    }
    return true;
}

bool RollbackJournal::Keep(uint64_t offset, const uint8_t* bytes, uint32_t length) {
    // Stretches longer than a block's room are kept in parts.
    while (length > 0) {
        uint32_t room = newest_ ? newest_->room - newest_->used : 0;
        uint32_t wanted = length < kSmallestPart ? length : kSmallestPart;
        if (room < sizeof(Entry) + Aligned(wanted)) {
            Block* block = spare_;
            if (block)
                spare_ = block->older;
            else
                block = NewBlock(kBulkRoom);
            if (!block) return false;
            block->older = newest_;
            newest_ = block;
            room = block->room;
        }
        uint32_t part = length;
        if (sizeof(Entry) + Aligned(part) > room)
            part = (room - static_cast<uint32_t>(sizeof(Entry))) & ~(kEntryAlignment - 1);
        Entry entry{offset, newest_->last, part};
        uint8_t* at = Entries(newest_) + newest_->used;
        std::memcpy(at, &entry, sizeof(entry));
        std::memcpy(at + sizeof(entry), bytes, part);
        newest_->last = newest_->used;
        newest_->used += static_cast<uint32_t>(sizeof(entry) + Aligned(part));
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
