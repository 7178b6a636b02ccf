// A file opened for reading front to back, for the player's file source.
#pragma once

#include <cstdint>

namespace quillet {

struct SourceFile;

// Where a move of the read position counts from.
enum class SeekFrom : uint8_t { start, current };

// Opens the file named `path` (zero-ended; UTF-8, or the system code page on Windows when the
// name is not valid UTF-8) for sequential reading. Null on failure, with `*error` set to the
// system error code.
SourceFile* source_file_open(const char* path, uint32_t* error);
// Reads up to `count` bytes into `destination`; returns how many arrived (0 at the end or on
// an error). Bytes that do not arrive leave the destination as it was.
uint32_t source_file_read(SourceFile* file, void* destination, uint32_t count);
// Moves the file position by `offset` from the start or from the current position. A move the
// system refuses (before the start) leaves the position.
void source_file_seek(SourceFile* file, int32_t offset, SeekFrom from);
// Closes the file.
void source_file_close(SourceFile* file);

}  // namespace quillet
