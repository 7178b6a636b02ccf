// Win32 private heap: a growable heap of its own, zero-filled unlocked allocations, and one
// call that releases everything.
#include "platform/heap.h"

#include <windows.h>

namespace quillet {

Heap* heap_create() { return reinterpret_cast<Heap*>(HeapCreate(0, 0, 0)); }

void* heap_alloc(Heap* heap, size_t size) {
    if (!heap) return nullptr;
    return HeapAlloc(reinterpret_cast<HANDLE>(heap), HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, size);
}

void heap_destroy(Heap* heap) {
    if (heap) HeapDestroy(reinterpret_cast<HANDLE>(heap));
}

}  // namespace quillet
