// Whether a file can be the stub of a patch program: the program finds its patch by the first
// patch marker (four zero bytes and "PATCH"), so the stub must end in four zero bytes and
// must not hold the marker itself.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::tool {

// Empty when `stub` can carry a patch, else why not.
const char* StubProblem(const std::vector<uint8_t>& stub);

}  // namespace quillet::tool
