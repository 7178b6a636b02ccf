// A private heap of zero-filled blocks that are released all at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

struct Heap;

// A new empty heap, or null.
Heap* heap_create();
// A zero-filled block of `size` bytes from `heap`, or null.
void* heap_alloc(Heap* heap, size_t size);
// Releases the heap and every block it gave out.
void heap_destroy(Heap* heap);

// From now on `heap` gives at most `blocks` more blocks of together at most `bytes` bytes
// (requested sizes); beyond either limit heap_alloc gives null. Lets callers exercise their
// allocation failure paths and cap what one untrusted input may claim.
void heap_set_budget(Heap* heap, uint32_t blocks, size_t bytes);

}  // namespace quillet
