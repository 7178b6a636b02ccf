// What the module fuzz targets share: one player whose song is loaded from the input bytes
// through the memory source into a heap with a budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/heap.h"
#include "player/loader.h"

namespace quillet {

// Inputs are a few kilobytes, so whatever a song holds beyond this is counts that no data
// backs: large enough for every path of the loader (patterns, added slots, samples with their
// room), small enough that zero-filling and walking what hostile counts ask for cannot make
// every run slow.
inline constexpr size_t kFuzzHeapBytes = size_t{256} << 10;

// The targets' one player (large, so it lives on the heap rather than the stack).
inline Player& fuzz_player() {
    static std::unique_ptr<Player> player = std::make_unique<Player>();
    return *player;
}

// Loads `data` as a module into a fresh budgeted heap; false when it does not load. The heap
// stays set either way; release it with release_fuzz_song.
inline bool load_fuzz_song(Player& player, const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return false;
    player.heap = heap_create();
    if (!player.heap) return false;
    heap_set_budget(player.heap, UINT32_MAX, kFuzzHeapBytes);
    open_source(player, data, static_cast<uint32_t>(size));
    return load_module(player);
}

// Releases whatever heap the last input left.
inline void release_fuzz_song(Player& player) {
    if (player.heap) heap_destroy(player.heap);
    player.heap = nullptr;
}

}  // namespace quillet
