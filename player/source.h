// The byte source a module is loaded from: memory, a file, or an executable resource.
#pragma once

#include <cstdint>

#include "platform/source_file.h"

namespace quillet {

struct Player;

enum class SourceKind : uint8_t { memory, file, resource };

struct Source {
    uint32_t length;      // bytes
    uint32_t position;    // bytes from the start
    const uint8_t* data;  // memory and resource forms
    void* file;           // file form: platform file handle
    SourceKind kind;
    uint32_t error;  // file form: system error code of a failed open, 0 if none
};

// Copies up to `count` bytes from the position into `destination` and advances the position;
// bytes past the end are not delivered and leave the destination as it was.
void read_source(Source& source, void* destination, uint32_t count);
// Moves the position to `offset` from the start, or by `offset` from where it is.
void seek_source(Source& source, int32_t offset, SeekFrom from);

// True when no further read can deliver a byte: a memory or resource source whose position
// has reached its length. (A file source never says so.)
bool source_at_end(const Source& source);

// Prepares `player.source` for a load. memory: `source` points at `size` bytes. file: `source`
// is a zero-ended file name (`size` unused). resource: `source` names an RCDATA resource of
// the executable module whose handle is `size` (0: the program itself). False when the file
// or resource cannot be had; the source then delivers nothing.
bool open_source(Player& player, const void* source, uint32_t size, SourceKind kind);
// Releases what open_source took (the file handle); harmless to call twice.
void close_source(Player& player);

}  // namespace quillet
