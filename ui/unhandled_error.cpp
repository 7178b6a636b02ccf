#include "ui/unhandled_error.h"

#include <windows.h>

#include "platform/number_text.h"
#include "runtime/entry.h"
#include "ui/window/text.h"
#include "ui/window/window.h"

namespace quillet {

namespace {

constexpr int kHexDigits = 8;

// `value` as eight upper-case hexadecimal digits.
void AppendHex(window::WideText& text, uint32_t value) {
    char digits[kNumberTextCapacity];
    NumberText(value, kHexBase, digits, kHexDigits);
    text.AppendBytes(digits, CP_UTF8);
}

// Room for the longest path the system hands out; kept outside the heap, since the report
// may be about the heap running out.
constexpr DWORD kModulePathCapacity = 32768;
wchar_t module_path[kModulePathCapacity];

}  // namespace

void ReportUnhandledError(const FileError& error) {
    auto module_base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(error.where) - module_base);
    char error_text[kFileErrorTextCapacity];
    FileErrorText(error, error_text);

    window::WideText text = window::WideText::Copy(L"Exception Exception in module ");
    DWORD length = GetModuleFileNameW(nullptr, module_path, kModulePathCapacity);
    if (length < kModulePathCapacity) text.Append(module_path, static_cast<int>(length));
    text.Append(L" at ");
    AppendHex(text, offset);
    text.Append(L".\n");
    text.AppendBytes(error_text, CP_UTF8);
    // A system-modal box without owner leaves the program's own windows live; they are held
    // so that nothing starts, ticks or writes behind the report.
    window::Window::HoldAll();
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_SYSTEMMODAL);
    ExitProcess(1);
}

}  // namespace quillet

void OutOfMemory(const void* where) {
    quillet::ReportUnhandledError(quillet::FileError{quillet::kFileErrorNoMemory, where});
}
