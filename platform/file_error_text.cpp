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

char* FileErrorText(const FileError& error, char* out) {
    for (const NamedError& named : kNamedErrors) {
        if (named.code == error.code) {
            std::strcpy(out, named.text);
            return out;
        }
    }
    std::strcpy(out, kOtherError);
    NumberText(error.code, kDecimalBase, out + sizeof(kOtherError) - 1);
    return out;
}

}  // namespace quillet
