// Failure texts for a person at a command line: the texts the program knows, then the
// system's words (OsErrorText, one per system). Apart from FileErrorText, so that the patch
// program links no system texts.
#include <cstring>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

char* SystemErrorText(const FileError& error, char* out) {
    const char* text = KnownErrorText(error.code);
    if (!text && OsErrorText(error.code, out, kSystemErrorTextCapacity)) return out;
    if (!text) return FileErrorText(error, out);
    std::strncpy(out, text, kSystemErrorTextCapacity - 1);
    out[kSystemErrorTextCapacity - 1] = '\0';
    return out;
}

}  // namespace quillet
