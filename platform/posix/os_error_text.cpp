// The services map errno onto Win32 numbers; the text comes from the errno the number stands for.
#include <cerrno>
#include <cstring>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

namespace {

// errno values well past any the system defines are not taken for one.
constexpr uint32_t kErrnoLimit = 4096;

// The errno each Win32 number of the services stands for (the first errno MapErrno gives it);
// a short read has none and keeps the program's name for it.
constexpr struct {
    uint32_t code;
    int error;
} kErrnoOf[] = {
    {kFileErrorNotFound, ENOENT},
    {kFileErrorInvalidName, EINVAL},
    {kFileErrorTooManyOpen, EMFILE},
    {kFileErrorAccessDenied, EACCES},
    {kFileErrorNoMemory, ENOMEM},
    {kFileErrorDiskFull, ENOSPC},
    {kFileErrorExists, EEXIST},
    {kFileErrorBufferTooSmall, ERANGE},
};

}  // namespace

bool OsErrorText(uint32_t code, char* out, uint32_t capacity) {
    int error = 0;
    for (const auto& mapped : kErrnoOf) {
        if (mapped.code == code) error = mapped.error;
    }
    if (code > kFileErrorPosixBase && code - kFileErrorPosixBase < kErrnoLimit)
        error = static_cast<int>(code - kFileErrorPosixBase);
    if (error == 0) return false;
    std::strncpy(out, std::strerror(error), capacity - 1);
    out[capacity - 1] = '\0';
    return true;
}

}  // namespace quillet
