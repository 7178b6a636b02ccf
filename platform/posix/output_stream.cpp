#include "platform/output_stream.h"

#include <filesystem>
#include <system_error>

namespace quillet {

std::FILE* OpenForWriting(const char* path) { return std::fopen(path, "wb"); }

void RemoveFile(const char* path) { std::remove(path); }

bool IsSpecialFile(const char* path) {
    std::error_code unknown;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), unknown);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void SetStdoutBinary() {}

}  // namespace quillet
