// Large blocks of memory straight from the system, on large pages where the system offers
// them: touching a fresh 2 MiB block then costs one page fault instead of five hundred, which
// is most of the time a few megabytes of fresh memory take.
#pragma once

#include <cstddef>

namespace quillet {

inline constexpr size_t kBulkBlockSize = size_t{2} << 20;  // one large page on x86

// A block of kBulkBlockSize zero bytes, or null.
void* bulk_alloc();
// Gives a block from bulk_alloc back.
void bulk_free(void* block);

}  // namespace quillet
