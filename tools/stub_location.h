// Where `quillet build` finds the patch program stub when none is named: beside the tool
// (a release archive, a build's out/bin) or where an install put it (PREFIX/share/quillet
// for PREFIX/bin/quillet).
#pragma once

#include <string>
#include <vector>

namespace quillet::tool {

inline constexpr char kStubFileName[] = "quillet-stub.exe";

// The places looked at, in order.
std::vector<std::string> StubCandidates();

// The first candidate that is a file; empty when there is none.
std::string FindStub();

}  // namespace quillet::tool
