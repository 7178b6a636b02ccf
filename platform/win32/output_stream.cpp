/*
 * Opens, removes and tests output files by wide name, and handles C streams through their
 * descriptors.
 */
#include "platform/output_stream.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32/wide_string.h"

namespace quillet {

std::FILE* OpenForWriting(const char* path) { return _wfopen(WideString(path).c_str(), L"wb"); }

void RemoveFile(const char* path) { _wremove(WideString(path).c_str()); }

bool IsSpecialFile(const char* path) {
    struct _stat64 info;
    // A failed query gives false, so a missing path is not special; a directory is.
    return _wstat64(WideString(path).c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Text mode would write each \n as \r\n.
void SetStdoutBinary() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace quillet
