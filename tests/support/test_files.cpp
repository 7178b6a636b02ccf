/*
 * Locates test input under two roots, QUILLET_SOURCE_DIR and QUILLET_SHARED_DIR, and reads it.
 * Both module lists come from files_in, which does the filtering and sorting.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace quillet::test {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fixture_path(const char* name) { return fs::path(QUILLET_SOURCE_DIR) / "tests" / "fixtures" / name; }

fs::path demo_song_path() { return fs::path(QUILLET_SOURCE_DIR) / "tools" / "demo" / "demo.xm"; }

std::vector<fs::path> files_in(const fs::path& folder, const char* extension) {
    std::vector<fs::path> found;
    // With an error code, opening an absent folder gives an empty range instead of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        // The comparison includes the dot and respects case: ".xm" passes over "A.XM".
        if (*extension != '\0' && entry.path().extension() != extension) continue;
        found.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> fixture_modules() { return files_in(fixture_path(""), ".xm"); }

std::vector<fs::path> shared_modules(const char* folder) {
    return files_in(fs::path(QUILLET_SHARED_DIR) / "modules" / folder, "");
}

}  // namespace quillet::test
