/*
 * Looks a code up in a short table of fixed texts; a code without an entry, such as 32, is written
 * out as a number instead.
 */
#include <cstring>

#include "platform/file_services.h"
#include "platform/number_text.h"

namespace quillet {

namespace {

struct NamedError {
    uint32_t code;
    const char* text;
};

constexpr NamedError kNamedErrors[] = {
    {kFileErrorNotFound, "File not found"},
    {kFileErrorInvalidName, "Invalid filename"},
    {kFileErrorTooManyOpen, "Too many open files"},
    {kFileErrorAccessDenied, "File access denied"},
    {kFileErrorNoMemory, "Out of memory"},
    {kFileErrorEndOfFile, "End of file"},
    {kFileErrorDiskFull, "Disk full"},
};

constexpr char kOtherError[] = "I/O error ";

}  // namespace

const char* FileErrorName(uint32_t code) {
    for (const NamedError& named : kNamedErrors) {
        if (named.code == code) return named.text;
    }
    return nullptr;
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
