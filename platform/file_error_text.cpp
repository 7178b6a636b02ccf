// The texts of the file services' error codes: the names every program shows, and the texts
// of the program's own codes, which only a command line shows in words.
#include <cstring>

#include "platform/file_services.h"
#include "platform/number_text.h"

namespace quillet {

namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
    bool named;  // FileErrorText gives the text too; else only SystemErrorText does
};

constexpr ErrorText kErrorTexts[] = {
    {kFileErrorNotFound, "File not found", true},
    {kFileErrorInvalidName, "Invalid filename", true},
    {kFileErrorTooManyOpen, "Too many open files", true},
    {kFileErrorAccessDenied, "File access denied", true},
    {kFileErrorNoMemory, "Out of memory", true},
    {kFileErrorEndOfFile, "End of file", true},
    {kFileErrorDiskFull, "Disk full", true},
    {kFileErrorNotRegular, "not a regular file", false},
    {kFileErrorExists, "already exists", false},
    {kFileErrorInterrupted, "interrupted", false},
    {kFileErrorNotJournal, "not a whole journal of an apply", false},
    {kFileErrorNotJournalsTarget, "not the file its journal was kept for; nothing written", false},
    {kFileErrorSharingViolation, "in use by another program", false},
};

constexpr char kOtherError[] = "I/O error ";

const ErrorText* FindErrorText(uint32_t code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

const char* KnownErrorText(uint32_t code) {
    const ErrorText* entry = FindErrorText(code);
    return entry ? entry->text : nullptr;
}

const char* FileErrorName(uint32_t code) {
    const ErrorText* entry = FindErrorText(code);
    return entry && entry->named ? entry->text : nullptr;
}

char* FileErrorText(const FileError& error, char* out) {
    if (const char* name = FileErrorName(error.code)) {
        std::strcpy(out, name);
        return out;
    }
    std::strcpy(out, kOtherError);
    // sizeof counts the terminator, so the number starts at offset 10, on top of it. The 22
    // characters NumberText may ask for then end exactly at kFileErrorTextCapacity, 32.
    NumberText(error.code, kDecimalBase, out + sizeof(kOtherError) - 1);
    return out;
}

}  // namespace quillet
