#include "tools/stub_location.h"

#include "platform/file_services.h"
#include "platform/path_separator.h"

namespace quillet::tool {

namespace {

// Relative to the folder of the tool.
constexpr const char* kStubFolders[] = {"", "../share/quillet/"};

// The tool's folder with its trailing separator; empty when unknown.
std::string ToolFolder() {
    char path[kPathCapacity];
    if (SystemFileServices().ModulePath(path, sizeof path)) return std::string();
    const char* slash = nullptr;
    for (const char* at = path; *at; ++at) {
        if (IsPathSeparator(*at)) slash = at;
    }
    return slash ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string();
}

}  // namespace

std::vector<std::string> StubCandidates() {
    std::vector<std::string> candidates;
    const std::string folder = ToolFolder();
    if (folder.empty()) return candidates;
    for (const char* relative : kStubFolders) candidates.push_back(folder + relative + kStubFileName);
    return candidates;
}

std::string FindStub() {
    for (const std::string& candidate : StubCandidates()) {
        if (SystemFileServices().IsFile(candidate.c_str())) return candidate;
    }
    return std::string();
}

}  // namespace quillet::tool
