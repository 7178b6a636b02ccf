// Win32 private heap: a growable heap of its own, zero-filled unlocked allocations, and one
// call that releases everything. The small bookkeeping record lives in the heap itself, so it
// goes with the same HeapDestroy.
#include "platform/heap.h"

#include <windows.h>

#include <cstdint>

#include "platform/heap_budget.h"

namespace quillet {

struct Heap {
    HeapBudget budget;
    HANDLE handle;  // the private heap
};

HeapBudget& budget_of(Heap& heap) { return heap.budget; }
const HeapBudget& budget_of(const Heap& heap) { return heap.budget; }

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
    heap->budget = HeapBudget{};
    return heap;
}

void* heap_alloc(Heap* heap, size_t size) {
    if (!heap || !heap->budget.admits(size)) return nullptr;
    void* block = HeapAlloc(heap->handle, kAllocFlags, size);
    if (!block) return nullptr;
    heap->budget.take(size);
    return block;
}

void heap_destroy(Heap* heap) {
    if (heap) HeapDestroy(heap->handle);
}

}  // namespace quillet
