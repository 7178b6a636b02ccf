#include "platform/output_stream.h"

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <system_error>

#include "platform/win32/wide_string.h"

namespace quillet {

std::FILE* OpenForWriting(const char* path) { return _wfopen(WideString(path).c_str(), L"wb"); }

void RemoveFile(const char* path) { _wremove(WideString(path).c_str()); }

bool IsSpecialFile(const char* path) {
    std::error_code unknown;
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(WideString(path)), unknown);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void SetStdoutBinary() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace quillet
