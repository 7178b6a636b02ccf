// A private heap of zero-filled blocks that are released all at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

struct Heap;

// What one heap may hold in all, on every system: several times what the largest real song
// takes (a few megabytes), and a small part of a 32-bit process's address space, so that a
// module that declares huge samples and patterns is refused before it takes the memory.
inline constexpr size_t kPlayerHeapBytes = size_t{256} << 20;

// A new empty heap, or null.
Heap* heap_create();
// A zero-filled block of `size` bytes from `heap`, or null. A request beyond the heap's
// budget is refused before the system is asked for any memory.
void* heap_alloc(Heap* heap, size_t size);
// Releases the heap and every block it gave out.
void heap_destroy(Heap* heap);

// From now on `heap` gives at most `blocks` more blocks of together at most `bytes` bytes
// (requested sizes), and never more than kPlayerHeapBytes in all; beyond either limit
// heap_alloc gives null. Lets callers exercise their allocation failure paths and cap what
// one untrusted input may claim.
void heap_set_budget(Heap* heap, uint32_t blocks, size_t bytes);

// True once `heap` has refused a request because of its budget (rather than because the
// system had no memory to give).
bool heap_budget_refused(const Heap* heap);
// The bytes (requested sizes) `heap` has given out.
size_t heap_bytes_used(const Heap* heap);

}  // namespace quillet
