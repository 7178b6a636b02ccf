// What the host tool's output files need of the system beyond the C library: UTF-8 paths for
// opening and removing (Windows' narrow calls would read them in the ANSI code page), the
// kind of file a path names, and standard output that passes bytes unchanged.
#pragma once

#include <cstdio>

namespace quillet {

// Opens `path` for writing in binary, replacing what is there; null with errno set on failure.
std::FILE* OpenForWriting(const char* path);

// Removes the file at `path`, quietly when it cannot.
void RemoveFile(const char* path);

// True when `path` names something that exists and is not a regular file (a pipe, a device).
bool IsSpecialFile(const char* path);

// True when `stream` goes to a terminal (a person watching), not to a file or a pipe.
bool IsTerminal(std::FILE* stream);

// Standard output writes bytes as they are (Windows would turn "\n" into "\r\n").
void SetStdoutBinary();

}  // namespace quillet
