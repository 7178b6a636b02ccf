// A private heap of zero-filled blocks that are released all at once.
#pragma once

#include <cstddef>

namespace quillet {

struct Heap;

// A new empty heap, or null.
Heap* heap_create();
// A zero-filled block of `size` bytes from `heap`, or null.
void* heap_alloc(Heap* heap, size_t size);
// Releases the heap and every block it gave out.
void heap_destroy(Heap* heap);

}  // namespace quillet
