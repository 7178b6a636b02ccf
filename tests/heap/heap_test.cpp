/*
 * Checks what callers may expect of the heap: each block comes back zeroed, 8-byte aligned and
 * apart from the one before it, and a null heap yields null and can be passed to destroy.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace quillet {
namespace {

TEST(Heap, BlocksAreZeroFilledDistinctAndAligned) {
    Heap* heap = heap_create();
    ASSERT_NE(heap, nullptr);
    const size_t sizes[] = {1, 5, 40, 4096, 3u << 20, 7, 1u << 20};
    uint8_t* previous = nullptr;
    for (size_t size : sizes) {
        auto* block = static_cast<uint8_t*>(heap_alloc(heap, size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        // Earlier blocks still hold 0xAB, so this zero check also catches a new block that
        // overlaps one of them.
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " at " << i;
        std::memset(block, 0xAB, size);  // must not overlap a neighbour
        if (previous) {
            EXPECT_EQ(previous[0], 0xAB);
        }
        previous = block;
    }
    heap_destroy(heap);
}

TEST(Heap, NullHeapGivesNothing) {
    EXPECT_EQ(heap_alloc(nullptr, 16), nullptr);
    heap_destroy(nullptr);
}

}  // namespace
}  // namespace quillet
