// The rollback journal: the original bytes of every stretch of the target that a write
// overwrites, kept until the whole patch is written, so that a failing write can be undone.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

class RollbackJournal {
public:
    RollbackJournal() = default;
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    // Takes the memory for `stretches` stretches of `bytes` bytes in all before anything is
    // kept, so that keeping them cannot run out of memory half-way; false (nothing taken) when
    // the memory cannot be had.
    bool Reserve(uint64_t bytes, uint64_t stretches);

    // Keeps the `length` bytes at `bytes` that stood at `offset` in the target; false when
    // memory runs out (never within what Reserve took).
    bool Keep(uint64_t offset, const uint8_t* bytes, uint32_t length);

    // Writes every kept stretch back into `target`, the newest first, so that of two stretches
    // at the same place the older one stays. A write that fails is passed over: the rest still
    // goes back.
    void PutBack(FileServices& files, FileHandle target) const;

    struct Block;  // a block of kept stretches

private:
    Block* newest_ = nullptr;  // the block being filled, and behind it the ones filled before
    Block* spare_ = nullptr;   // blocks Reserve took that are not filled yet
};

}  // namespace quillet
