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

    // Keeps the `length` bytes at `bytes` that stood at `offset` in the target; false when
    // memory runs out.
    bool Keep(uint32_t offset, const uint8_t* bytes, uint32_t length);

    // Writes every kept stretch back into `target`, the newest first, so that of two stretches
    // at the same place the older one stays. A write that fails is passed over: the rest still
    // goes back.
    void PutBack(FileServices& files, FileHandle target) const;

    struct Block;  // one large block of kept stretches

private:
    Block* newest_ = nullptr;
};

}  // namespace quillet
