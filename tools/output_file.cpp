#include "tools/output_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/output_stream.h"
#include "tools/cli_report.h"

namespace quillet::tool {

namespace {

constexpr char kStdoutPath[] = "-";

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
    if (IsSpecialFile(path)) {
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
        SetStdoutBinary();
        return OutputFile{stdout, path, true};
    }
    if (!MayTakeOutput(path)) return OutputFile{nullptr, path, false};
    errno = 0;
    std::FILE* file = OpenForWriting(path);
    if (!file) ReportErrno(path, errno);
    return OutputFile{file, path, false};
}

bool WriteAll(std::FILE* file, const void* data, size_t size) {
    return std::fwrite(data, 1, size, file) == size;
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
