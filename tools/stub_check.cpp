#include "tools/stub_check.h"

#include <cstddef>

#include "patch/embedded_patch.h"

namespace quillet::tool {

namespace {

constexpr size_t kStubTailZeros = 4;

}  // namespace

const char* StubProblem(const std::vector<uint8_t>& stub) {
    if (FindPatchMarker(stub.data(), stub.size()) >= 0) return "the stub holds the patch marker";
    if (stub.size() < kStubTailZeros) return "the stub does not end in four zero bytes";
    for (size_t i = stub.size() - kStubTailZeros; i < stub.size(); ++i) {
        if (stub[i] != 0) return "the stub does not end in four zero bytes";
    }
    return "";
}

}  // namespace quillet::tool
