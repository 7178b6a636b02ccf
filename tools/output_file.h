// An output file of the host tool (a WAV, a patch program): "-" is standard output, in binary.
#pragma once

#include <cstddef>
#include <cstdio>

namespace quillet::tool {

struct OutputFile {
    std::FILE* file;   // null when it did not open
    const char* path;  // as given; "-" for standard output
    bool is_stdout;
};

// True when `path` may take an output: standard output, a new name or a regular file. Else
// prints the line (a folder, a pipe, a device) and returns false.
bool MayTakeOutput(const char* path);

// Removes an output written earlier by a command that failed later (standard output stays).
void RemoveOutput(const char* path);

// Opens `path` for writing, replacing what is there. On failure prints the line and leaves
// `file` null.
OutputFile OpenOutput(const char* path);

// True when standard output is where `path` sends the output.
bool IsStdoutPath(const char* path);

// Writes `size` bytes at `data` to `file`; false when not all of them went.
bool WriteAll(std::FILE* file, const void* data, size_t size);

// Closes the output. `ok` false (a write failed) or a failing close: prints the line with
// the system's text, removes a partial file (never standard output), and returns false.
bool CloseOutput(OutputFile& output, bool ok);

}  // namespace quillet::tool
