// The byte source a module is loaded from: memory, a file, or an executable resource.
#pragma once

#include <cstdint>

namespace quillet {

enum class SourceKind : uint8_t { memory, file, resource };

struct Source {
    uint32_t length;       // bytes
    uint32_t position;     // bytes from the start
    const uint8_t* data;   // memory and resource forms
    void* file;            // file form: platform file handle
    SourceKind kind;
};

// Copies up to `count` bytes from the position into `destination` and advances the position;
// bytes past the end are not delivered and leave the destination as it was.
void read_source(Source& source, void* destination, uint32_t count);
// Mode 0: position := offset; mode 1: position += offset.
void seek_source(Source& source, int32_t offset, int mode);

}  // namespace quillet
