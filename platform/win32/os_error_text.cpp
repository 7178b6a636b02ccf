// The system's message for a Win32 error code, as one line.
#include <windows.h>

#include "platform/file_services.h"
#include "platform/os_error_text.h"

namespace quillet {

namespace {

// The services carry a short read and a short write under numbers of their own; Windows has
// words for what they stand for under other numbers.
DWORD WindowsCodeOf(uint32_t code) {
    if (code == kFileErrorEndOfFile) return ERROR_HANDLE_EOF;
    if (code == kFileErrorDiskFull) return ERROR_DISK_FULL;
    return code;
}

}  // namespace

bool OsErrorText(uint32_t code, char* out, uint32_t capacity) {
    code = WindowsCodeOf(code);
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // In English like the rest of the tool's lines where the system has it, else in its own.
    DWORD length = FormatMessageA(
        kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), out, capacity, nullptr);
    if (length == 0) length = FormatMessageA(kFlags, nullptr, code, 0, out, capacity, nullptr);
    // The message ends with a full stop and a line break; the caller's line has its own end.
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == '.'))
        --length;
    out[length] = '\0';
    return length > 0;
}

}  // namespace quillet
