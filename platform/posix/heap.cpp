// POSIX private heap: every block is an allocation of its own, recorded in a list that is
// released in one pass. Separate allocations let the sanitizers see each block's bounds, which
// an arena carved into shared chunks would hide.
#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>

namespace quillet {

namespace {
// What one heap may hold in all: the ceiling a 32-bit process of the target system would meet
// anyway, so a hostile module cannot make a 64-bit host commit unbounded memory.
constexpr size_t kMaxHeapBytes = size_t{1} << 30;
constexpr size_t kFirstListCapacity = 64;
}  // namespace

struct Heap {
    void** blocks;      // every block given out, released by heap_destroy
    size_t count;       // blocks in use
    size_t capacity;    // room in `blocks`
    uint32_t blocks_left;  // budget: blocks still allowed
    size_t bytes_left;     // budget: bytes still allowed
};

Heap* heap_create() {
    auto* heap = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
    if (!heap) return nullptr;
    heap->blocks_left = UINT32_MAX;
    heap->bytes_left = kMaxHeapBytes;
    return heap;
}

namespace {
// Makes room for one more entry in the block list; false when memory is short.
bool reserve_entry(Heap& heap) {
    if (heap.count < heap.capacity) return true;
    size_t capacity = heap.capacity ? heap.capacity * 2 : kFirstListCapacity;
    auto* grown = static_cast<void**>(std::realloc(heap.blocks, capacity * sizeof(void*)));
    if (!grown) return false;
    heap.blocks = grown;
    heap.capacity = capacity;
    return true;
}
}  // namespace

void* heap_alloc(Heap* heap, size_t size) {
    if (!heap || heap->blocks_left == 0 || size > heap->bytes_left) return nullptr;
    if (!reserve_entry(*heap)) return nullptr;
    // A zero-byte block still gets an address of its own, as the Windows heap gives one.
    void* block = std::calloc(1, size ? size : 1);
    if (!block) return nullptr;
    heap->blocks[heap->count++] = block;
    heap->blocks_left--;
    heap->bytes_left -= size;
    return block;
}

void heap_set_budget(Heap* heap, uint32_t blocks, size_t bytes) {
    if (!heap) return;
    heap->blocks_left = blocks;
    heap->bytes_left = bytes < kMaxHeapBytes ? bytes : kMaxHeapBytes;
}

void heap_destroy(Heap* heap) {
    if (!heap) return;
    for (size_t i = 0; i < heap->count; ++i) std::free(heap->blocks[i]);
    std::free(heap->blocks);
    std::free(heap);
}

}  // namespace quillet
