// The budget both private heaps keep: how many more blocks and bytes they may give, what they
// have given, and whether a request was refused for it. Each system's heap record holds one
// (budget_of); the budget's functions of platform/heap.h are written once over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace quillet {

struct HeapBudget {
    uint32_t blocks_left = UINT32_MAX;
    size_t bytes_left = kPlayerHeapBytes;
    size_t bytes_used = 0;
    bool refused = false;

    // True when a block of `size` bytes fits; otherwise notes the refusal.
    bool admits(size_t size) {
        if (blocks_left != 0 && size <= bytes_left) return true;
        refused = true;
        return false;
    }
    // Counts a block that was given.
    void take(size_t size) {
        blocks_left--;
        bytes_left -= size;
        bytes_used += size;
    }
    // At most `blocks` more blocks and `bytes` more bytes, within kPlayerHeapBytes in all.
    void limit(uint32_t blocks, size_t bytes) {
        blocks_left = blocks;
        const size_t room = kPlayerHeapBytes - bytes_used;
        bytes_left = bytes < room ? bytes : room;
    }
};

// The budget `heap` keeps; each system defines these beside its heap record.
HeapBudget& budget_of(Heap& heap);
const HeapBudget& budget_of(const Heap& heap);

}  // namespace quillet
