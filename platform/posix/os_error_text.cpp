// The services map errno onto Win32 numbers; the text comes from the errno the number stands for.
#include <cerrno>
#include <cstring>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

namespace {

// errno values well past any the system defines are not taken for one.
constexpr uint32_t kErrnoLimit = 4096;

constexpr struct {
    uint32_t code;
    int error;
} kErrnoOf[] = {
    {kFileErrorNoMemory, ENOMEM},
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
