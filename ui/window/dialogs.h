// The open-file dialog and the message boxes of the main window.
#pragma once

#include "ui/window/text.h"

namespace quillet::window {

class OpenFileDialog {
public:
    void SetOwner(HWND owner) { owner_ = owner; }
    // `filter` as "shown text|pattern" pairs separated by '|'.
    void SetFilter(const wchar_t* filter);
    void SetTitle(const wchar_t* title);
    // Shows the dialog modally; true when the user confirmed an existing file, whose full path
    // is then FileName(). A cancelled dialog empties FileName(). The next showing starts with
    // the kept name. Choosing a file makes its folder the current directory.
    bool Execute();
    const wchar_t* FileName() const { return file_name_.c_str(); }
    // Keeps `path` as if the user had confirmed it in the dialog.
    void SetFileName(const wchar_t* path) { file_name_ = WideText::Copy(path); }

private:
    HWND owner_ = nullptr;
    WideText filter_;  // pairs separated by zero units, ending in two
    WideText title_;
    WideText file_name_;
};

// A modal message box owned by `owner` with its caption, an OK button and no icon, brought to
// the foreground; returns when the user has closed it.
void ShowMessage(HWND owner, const wchar_t* text);
// The same with Yes and No buttons (No the default, Escape answers it); true for Yes.
bool AskYesNo(HWND owner, const wchar_t* text);

}  // namespace quillet::window
