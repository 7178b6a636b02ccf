#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/cli_report.h"
#include "tools/file_identity.h"
#include "tools/wide_path.h"

namespace quillet::tool {

namespace {

constexpr char kStdoutPath[] = "-";

#if defined(_WIN32)
std::filesystem::path SystemPath(const char* path) { return std::filesystem::path(WidePath(path)); }
// Paths are UTF-8; the C library's narrow calls would read them in the ANSI code page.
std::FILE* OpenForWriting(const char* path) { return _wfopen(WidePath(path).c_str(), L"wb"); }
void RemoveFile(const char* path) { _wremove(WidePath(path).c_str()); }
#else
std::filesystem::path SystemPath(const char* path) { return std::filesystem::path(path); }
std::FILE* OpenForWriting(const char* path) { return std::fopen(path, "wb"); }
void RemoveFile(const char* path) { std::remove(path); }
#endif

void ReportErrno(const char* path, int error) {
    ReportFile(path, error ? std::strerror(error) : "cannot be written");
}

}  // namespace

bool IsStdoutPath(const char* path) { return !std::strcmp(path, kStdoutPath); }

bool MayTakeOutput(const char* path) {
    if (IsStdoutPath(path)) return true;
    // Windows refuses a folder as "permission denied"; say what it is on both systems.
    if (IsDirectory(path)) {
        ReportFile(path, kIsDirectory);
        return false;
    }
    // Only a regular file (or a new name) takes the output: a pipe would hold the command
    // up and a device swallow what it is given.
    std::error_code unknown;
    std::filesystem::file_status status = std::filesystem::status(SystemPath(path), unknown);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        ReportFile(path, FileError{kFileErrorNotRegular, nullptr});
        return false;
    }
    return true;
}

void RemoveOutput(const char* path) {
    if (!IsStdoutPath(path)) RemoveFile(path);
}

OutputFile OpenOutput(const char* path) {
    if (IsStdoutPath(path)) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return OutputFile{stdout, path, true};
    }
    if (!MayTakeOutput(path)) return OutputFile{nullptr, path, false};
    errno = 0;
    std::FILE* file = OpenForWriting(path);
    if (!file) ReportErrno(path, errno);
    return OutputFile{file, path, false};
}

bool CloseOutput(OutputFile& output, bool ok) {
    int error = ok ? 0 : errno;  // why the write that failed did
    errno = 0;
    const bool closed = output.is_stdout ? std::fflush(output.file) == 0 : std::fclose(output.file) == 0;
    if (!closed && !error) error = errno;
    output.file = nullptr;
    if (ok && closed) return true;
    if (!output.is_stdout) RemoveFile(output.path);
    ReportErrno(output.path, error);
    return false;
}

}  // namespace quillet::tool
