// Reading a whole input file (a patch, a stub, a module) through the system's file services.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// True (after the line `quillet: PATH: not a regular file`) when `path` leads to a pipe, a
// device or the like: such an input would read as empty or endless, never as the file meant.
bool RefuseIrregularInput(const char* path);

// Reads the file `path` whole into `bytes`. On failure prints `quillet: PATH: TEXT` and
// returns false. Only a regular file is read (RefuseIrregularInput).
bool ReadInputFile(const char* path, std::vector<uint8_t>* bytes);

}  // namespace quillet::tool
