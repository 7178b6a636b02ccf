// Failure texts for a person at a command line: the program's own codes in its own words,
// every other code in the system's (OsErrorText, one per system), the short names of
// FileErrorText only where the system has no words. Apart from FileErrorText, so that the
// patch program links no system texts.
#include <cstring>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

char* SystemErrorText(const FileError& error, char* out) {
    // The short names stand for system failures, which the system tells in its own words.
    const char* text = FileErrorName(error.code) ? nullptr : KnownErrorText(error.code);
    if (!text && OsErrorText(error.code, out, kSystemErrorTextCapacity)) return out;
    if (!text) return FileErrorText(error, out);
    std::strncpy(out, text, kSystemErrorTextCapacity - 1);
    out[kSystemErrorTextCapacity - 1] = '\0';
    return out;
}

}  // namespace quillet
