// The host tool's one error format: `quillet: FILE: TEXT` for a fault of a file and
// `quillet: COMMAND: TEXT` for one of the command, each one line on standard error.
#pragma once

#include "platform/file_services.h"

namespace quillet::tool {

// What a folder given where a file belongs is called, on every system.
inline constexpr char kIsDirectory[] = "Is a directory";

// Exit status of a command that failed on its input or output.
inline constexpr int kFailed = 1;

// Prints `quillet: SUBJECT: TEXT`; returns kFailed.
int ReportCommand(const char* command, const char* text);
int ReportFile(const char* path, const char* text);
// The file's failure in the system's words; a folder where a file belongs says so.
int ReportFile(const char* path, const FileError& error);

// Prints `quillet: SUBJECT: warning: TEXT`; the command goes on.
void Warn(const char* subject, const char* text);

// The text ReportFile prints for `error` on `path`, into `out` (kSystemErrorTextCapacity bytes).
const char* FileFailureText(const char* path, const FileError& error, char* out);

}  // namespace quillet::tool

#include <initializer_list>

namespace quillet::tool {

// True (after one line naming both) when `output` is the same file as one of `inputs`:
// writing it would destroy that input before it is read.
bool ReportIfSameFile(const char* output, std::initializer_list<const char*> inputs);

}  // namespace quillet::tool
