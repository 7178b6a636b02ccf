/*
 * Wraps stdio and POSIX calls for output files; stdout needs no binary switch on this platform.
 */
#include "platform/output_stream.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

std::FILE* OpenForWriting(const char* path) { return std::fopen(path, "wb"); }

void RemoveFile(const char* path) { std::remove(path); }

bool IsSpecialFile(const char* path) {
    struct stat info;
    // A path that stat cannot examine, such as a missing one, counts as not special.
    return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetStdoutBinary() {}

}  // namespace quillet
