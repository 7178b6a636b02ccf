#include "ui/window/dialogs.h"

#include <commdlg.h>

namespace quillet::window {

namespace {

// Room for a chosen path: the longest a wide path can be.
constexpr DWORD kFileNameCapacity = 32768;
constexpr int kCaptionCapacity = 1024;

}  // namespace

void OpenFileDialog::SetFilter(const wchar_t* filter) {
    WideText pairs = WideText::Copy(filter);
    pairs.Append(L"|", 1);
    // The system wants the pairs separated by zero units instead of bars.
    filter_ = WideText();
    const wchar_t* start = pairs.c_str();
    for (const wchar_t* at = start; *at; ++at) {
        if (*at != L'|') continue;
        filter_.Append(start, static_cast<int>(at - start));
        filter_.Append(L"\0", 1);
        start = at + 1;
    }
    filter_.Append(L"\0", 1);
}

void OpenFileDialog::SetTitle(const wchar_t* title) { title_ = WideText::Copy(title); }

bool OpenFileDialog::Execute() {
    auto* buffer = static_cast<wchar_t*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kFileNameCapacity * sizeof(wchar_t)));
    if (!buffer) return false;
    lstrcpynW(buffer, file_name_.c_str(), kFileNameCapacity);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = filter_.length() ? filter_.c_str() : nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = kFileNameCapacity;
    dialog.lpstrTitle = title_.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT |
                   OFN_EXPLORER | OFN_ENABLESIZING | OFN_LONGNAMES;
    bool confirmed = GetOpenFileNameW(&dialog) != 0;
    file_name_ = confirmed ? WideText::Copy(buffer) : WideText();
    HeapFree(GetProcessHeap(), 0, buffer);
    return confirmed;
}

namespace {

int ShowBox(HWND owner, const wchar_t* text, UINT buttons) {
    wchar_t caption[kCaptionCapacity] = L"";
    GetWindowTextW(owner, caption, kCaptionCapacity);
    return MessageBoxW(owner, text, caption, buttons | MB_SETFOREGROUND);
}

}  // namespace

void ShowMessage(HWND owner, const wchar_t* text) { ShowBox(owner, text, MB_OK); }

bool AskYesNo(HWND owner, const wchar_t* text) {
    // A question about going on without the user's safeguard: Return alone does not say Yes.
    return ShowBox(owner, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace quillet::window
