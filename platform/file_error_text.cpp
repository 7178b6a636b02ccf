#include <cstring>

#include "platform/file_services.h"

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
    {kFileErrorEndOfFile, "End of file"},
    {kFileErrorDiskFull, "Disk full"},
    {kFileErrorNotRegular, "not a regular file"},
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
    // Formatted by hand: the small Windows program links no printf family.
    std::strcpy(out, kOtherError);
    char digits[12];
    int count = 0;
    uint32_t code = error.code;
    do {
        digits[count++] = static_cast<char>('0' + code % 10);
        code /= 10;
    } while (code != 0);
    char* end = out + sizeof(kOtherError) - 1;
    while (count > 0) *end++ = digits[--count];
    *end = '\0';
    return out;
}

}  // namespace quillet
