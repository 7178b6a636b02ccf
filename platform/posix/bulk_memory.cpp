#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quillet {

void* bulk_alloc() {
    // Map twice the size and keep the aligned middle, so the block can be one large page.
    size_t span = 2 * kBulkBlockSize;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (start + kBulkBlockSize - 1) & ~(uintptr_t{kBulkBlockSize} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    uintptr_t end = start + span, block_end = aligned + kBulkBlockSize;
    if (end > block_end) munmap(reinterpret_cast<void*>(block_end), end - block_end);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, kBulkBlockSize, MADV_HUGEPAGE);  // a hint; plain pages serve as well
#endif
    return block;
}

void bulk_free(void* block) {
    if (block) munmap(block, kBulkBlockSize);
}

}  // namespace quillet
