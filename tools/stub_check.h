// Whether a file can be the stub of a finished patch program: our own 32-bit Windows program,
// fit to have a patch appended.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// Empty when `stub` can carry a patch, else why not (one line's text).
const char* StubProblem(const std::vector<uint8_t>& stub);

}  // namespace quillet::tool
