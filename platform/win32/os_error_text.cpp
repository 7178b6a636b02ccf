// The system's message for a Win32 error code, as one line.
#include <windows.h>

#include "platform/os_error_text.h"

namespace quillet {

bool OsErrorText(uint32_t code, char* out, uint32_t capacity) {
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
