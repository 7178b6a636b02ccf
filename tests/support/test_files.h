// Where the tests find their input files: the project's own fixtures (tests/fixtures), the demo
// song, and the shared modules beside the repository, which a bare clone does not have (tests
// of them skip when a folder is empty).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillet::test {

// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> read_file(const std::filesystem::path& path);

// tests/fixtures/NAME.
std::filesystem::path fixture_path(const char* name);

// The demo song, tools/demo/demo.xm.
std::filesystem::path demo_song_path();

// The files of `folder` ending in `extension` (".xm"; empty for every file), sorted; none
// when the folder is absent.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder, const char* extension);

// The modules of the project's fixtures, and of a folder of the shared modules ("songs",
// "behaviour", "malformed"), sorted.
std::vector<std::filesystem::path> fixture_modules();
std::vector<std::filesystem::path> shared_modules(const char* folder);

}  // namespace quillet::test
