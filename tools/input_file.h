// Reading a whole input file (a patch, a stub, a module) through the system's file services.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// Reads the file `path` whole into `bytes`. On failure prints `quillet: PATH: TEXT` and
// returns false.
bool ReadInputFile(const char* path, std::vector<uint8_t>* bytes);

}  // namespace quillet::tool
