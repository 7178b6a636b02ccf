// The budget's functions of the private heap, the same on every system.
#include "platform/heap_budget.h"

namespace quillet {

void heap_set_budget(Heap* heap, uint32_t blocks, size_t bytes) {
    if (heap) budget_of(*heap).limit(blocks, bytes);
}

bool heap_budget_refused(const Heap* heap) { return heap && budget_of(*heap).refused; }

size_t heap_bytes_used(const Heap* heap) { return heap ? budget_of(*heap).bytes_used : 0; }

}  // namespace quillet
