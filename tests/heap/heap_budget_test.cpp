/*
 * Checks the limits a heap puts on its allocations: a number of blocks and a number of bytes,
 * either of which can refuse a request by returning null. The tests set a budget, allocate against
 * it and read back the bytes used and the refusal flag. They also pin down that a budget set later
 * neither forgets what was already given nor lifts the heap above kPlayerHeapBytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace quillet {
namespace {

TEST(HeapBudget, BlocksAndBytesRunOutIndependently) {
    // In the third row 40 + 60 uses up the 100 bytes, so 1 is refused while 0 still fits. In the
    // fourth, 40 + 61 would make 101 and is refused, after which 60 still fits.
    struct Case {
        uint32_t blocks;
        size_t bytes;
        size_t sizes[4];
        bool granted[4];
    } cases[] = {
        {0, SIZE_MAX, {1, 1, 1, 1}, {false, false, false, false}},
        {2, SIZE_MAX, {1, 1, 1, 1}, {true, true, false, false}},
        {10, 100, {40, 60, 1, 0}, {true, true, false, true}},   // exactly 100 bytes
        {10, 100, {40, 61, 60, 0}, {true, false, true, true}},  // a refusal takes nothing
        {3, 0, {0, 0, 0, 0}, {true, true, true, false}},        // empty blocks still count
    };
    for (const Case& c : cases) {
        Heap* heap = heap_create();
        ASSERT_NE(heap, nullptr);
        heap_set_budget(heap, c.blocks, c.bytes);
        for (int i = 0; i < 4; ++i) {
            void* block = heap_alloc(heap, c.sizes[i]);
            EXPECT_EQ(block != nullptr, c.granted[i]) << c.blocks << " " << c.bytes << " request " << i;
            // Writing the full requested size shows that a granted block is really usable; for
            // size 0 nothing is written.
            if (block) std::memset(block, 0x5A, c.sizes[i]);
        }
        heap_destroy(heap);
    }
}

TEST(HeapBudget, ZeroByteBlocksAreDistinctAddresses) {
    Heap* heap = heap_create();
    void* a = heap_alloc(heap, 0);
    void* b = heap_alloc(heap, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    heap_destroy(heap);
}

TEST(HeapBudget, EarlierBlocksStayValidWhenTheBudgetRunsOut) {
    Heap* heap = heap_create();
    auto* first = static_cast<uint8_t*>(heap_alloc(heap, 64));
    ASSERT_NE(first, nullptr);
    std::memset(first, 7, 64);
    heap_set_budget(heap, 0, 0);
    EXPECT_EQ(heap_alloc(heap, 1), nullptr);
    // The last of the 64 bytes is read, after a refusal under a zero budget.
    EXPECT_EQ(first[63], 7);
    heap_set_budget(nullptr, 1, 1);  // harmless
    heap_destroy(heap);
}

TEST(HeapBudget, EveryHeapHoldsAtMostThePlayersBudget) {
    // A fresh heap, and one whose caller asks for more: neither gives a block beyond the
    // budget, and neither asks the system for it.
    for (bool raised : {false, true}) {
        Heap* heap = heap_create();
        ASSERT_NE(heap, nullptr);
        if (raised) heap_set_budget(heap, UINT32_MAX, SIZE_MAX);
        EXPECT_FALSE(heap_budget_refused(heap));
        EXPECT_EQ(heap_alloc(heap, kPlayerHeapBytes + 1), nullptr) << raised;
        EXPECT_TRUE(heap_budget_refused(heap)) << raised;
        EXPECT_EQ(heap_bytes_used(heap), 0u);
        heap_destroy(heap);
    }
}

TEST(HeapBudget, WhatWasGivenCountsAgainstTheBudgetWhenItIsSetAgain) {
    Heap* heap = heap_create();
    ASSERT_NE(heap, nullptr);
    ASSERT_NE(heap_alloc(heap, 1000), nullptr);
    EXPECT_EQ(heap_bytes_used(heap), 1000u);
    heap_set_budget(heap, UINT32_MAX, SIZE_MAX);
    // 1000 + (kPlayerHeapBytes - 999) is one byte over the limit, so this fails only if the first
    // 1000 bytes are still counted.
    EXPECT_EQ(heap_alloc(heap, kPlayerHeapBytes - 999), nullptr);
    EXPECT_TRUE(heap_budget_refused(heap));
    EXPECT_NE(heap_alloc(heap, 24), nullptr);
    EXPECT_EQ(heap_bytes_used(heap), 1024u);
    EXPECT_FALSE(heap_budget_refused(nullptr));
    EXPECT_EQ(heap_bytes_used(nullptr), 0u);
    heap_destroy(heap);
}

}  // namespace
}  // namespace quillet
