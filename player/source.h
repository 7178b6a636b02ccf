// The bytes a module is loaded from, read front to back with moves back and forth.
#pragma once

#include <cstdint>

namespace quillet {

struct Player;

// Where a move of the read position counts from.
enum class SeekFrom : uint8_t { start, current };

struct Source {
    uint32_t length;      // bytes
    uint32_t position;    // bytes from the start
    const uint8_t* data;  // the module's bytes
};

// Copies up to `count` bytes from the position into `destination` and advances the position;
// bytes past the end are not delivered and leave the destination as it was.
void read_source(Source& source, void* destination, uint32_t count);
// Moves the position to `offset` from the start, or by `offset` from where it is.
void seek_source(Source& source, int32_t offset, SeekFrom from);

// True when no further read can deliver a byte: the position has reached the length.
bool source_at_end(const Source& source);

// Prepares `player.source` for a load from the `size` bytes at `data`. False for null data;
// the source then delivers nothing.
bool open_source(Player& player, const void* data, uint32_t size);

}  // namespace quillet
