// Failure texts for a person at a command line: the names FileErrorText knows, the program's
// own codes, then the system's words (OsErrorText, one per system).
#include <cstring>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

namespace {

struct OwnText {
    uint32_t code;
    const char* text;
};

constexpr OwnText kOwnTexts[] = {
    {kFileErrorNotRegular, "not a regular file"},
    {kFileErrorExists, "already exists"},
    {kFileErrorInterrupted, "interrupted"},
    {kFileErrorNotJournal, "not a whole journal of an apply"},
    {kFileErrorNotJournalsTarget, "not the file its journal was kept for; nothing written"},
    {kFileErrorSharingViolation, "in use by another program"},
};

}  // namespace

char* SystemErrorText(const FileError& error, char* out) {
    const char* text = FileErrorName(error.code);
    for (const OwnText& own : kOwnTexts) {
        if (!text && own.code == error.code) text = own.text;
    }
    if (!text && OsErrorText(error.code, out, kSystemErrorTextCapacity)) return out;
    if (!text) return FileErrorText(error, out);
    std::strncpy(out, text, kSystemErrorTextCapacity - 1);
    out[kSystemErrorTextCapacity - 1] = '\0';
    return out;
}

}  // namespace quillet
