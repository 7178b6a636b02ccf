// POSIX private heap: every block is an allocation of its own, recorded in a list that is
// released in one pass. Separate allocations let the sanitizers see each block's bounds, which
// an arena carved into shared chunks would hide.
#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/heap_budget.h"

namespace quillet {

namespace {
constexpr size_t kFirstListCapacity = 64;
}  // namespace

struct Heap {
    HeapBudget budget;
    void** blocks = nullptr;  // every block given out, released by heap_destroy
    size_t count = 0;         // blocks in use
    size_t capacity = 0;      // room in `blocks`
};

HeapBudget& budget_of(Heap& heap) { return heap.budget; }
const HeapBudget& budget_of(const Heap& heap) { return heap.budget; }

Heap* heap_create() {
    void* memory = std::malloc(sizeof(Heap));
    return memory ? new (memory) Heap : nullptr;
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
    if (!heap || !heap->budget.admits(size)) return nullptr;
    if (!reserve_entry(*heap)) return nullptr;
    // A zero-byte block still gets an address of its own, as the Windows heap gives one.
    void* block = std::calloc(1, size ? size : 1);
    if (!block) return nullptr;
    heap->blocks[heap->count++] = block;
    heap->budget.take(size);
    return block;
}

void heap_destroy(Heap* heap) {
    if (!heap) return;
    for (size_t i = 0; i < heap->count; ++i) std::free(heap->blocks[i]);
    std::free(heap->blocks);
    heap->~Heap();
    std::free(heap);
}

}  // namespace quillet
