// Win32 private heap: a growable heap of its own, zero-filled unlocked allocations, and one
// call that releases everything. The small bookkeeping record lives in the heap itself, so it
// goes with the same HeapDestroy.
#include "platform/heap.h"

#include <windows.h>

#include <cstdint>

namespace quillet {

struct Heap {
    HANDLE handle;         // the private heap
    uint32_t blocks_left;  // budget: blocks still allowed
    size_t bytes_left;     // budget: bytes still allowed
};

namespace {
constexpr DWORD kAllocFlags = HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE;
}

Heap* heap_create() {
    HANDLE handle = HeapCreate(0, 0, 0);
    if (!handle) return nullptr;
    auto* heap = static_cast<Heap*>(HeapAlloc(handle, kAllocFlags, sizeof(Heap)));
    if (!heap) {
        HeapDestroy(handle);
        return nullptr;
    }
    heap->handle = handle;
    heap->blocks_left = UINT32_MAX;
    heap->bytes_left = SIZE_MAX;
    return heap;
}

void* heap_alloc(Heap* heap, size_t size) {
    if (!heap || heap->blocks_left == 0 || size > heap->bytes_left) return nullptr;
    void* block = HeapAlloc(heap->handle, kAllocFlags, size);
    if (!block) return nullptr;
    heap->blocks_left--;
    heap->bytes_left -= size;
    return block;
}

void heap_set_budget(Heap* heap, uint32_t blocks, size_t bytes) {
    if (!heap) return;
    heap->blocks_left = blocks;
    heap->bytes_left = bytes;
}

void heap_destroy(Heap* heap) {
    if (heap) HeapDestroy(heap->handle);
}

}  // namespace quillet
