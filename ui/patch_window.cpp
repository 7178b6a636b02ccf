// The window operations of the patch flows, over the controls of Form1.
#include "ui/form1.h"
#include "ui/unhandled_error.h"

namespace quillet {

namespace {

class Form1Window final : public PatchWindow {
public:
    // `given`: a file handed to the window (dropped on it, or named on the command line),
    // taken in place of the dialog's answer; "" for a name that is no existing file.
    // While a flow works through this window, a close request waits for the flow's end: the
    // close query would delete the self-copy and close the window under it.
    explicit Form1Window(Form1& form1, const wchar_t* given = nullptr) : f_(form1), given_(given) {
        f_.form.BeginWork();
    }

    void SetDialogFilter(const char* filter) override { f_.OpenFileDialog.SetFilter(Wide(filter).c_str()); }
    void SetDialogTitle(const char* title) override { f_.OpenFileDialog.SetTitle(Wide(title).c_str()); }

    bool ShowDialog() override {
        bool confirmed = given_ ? *given_ != 0 : f_.OpenFileDialog.Execute();
        if (given_) f_.OpenFileDialog.SetFileName(given_);
        // The kept name changed (or became empty): the next ask converts it afresh.
        delete file_name_;
        file_name_ = nullptr;
        return confirmed;
    }

    const char* DialogFileName() override {
        if (!file_name_) file_name_ = new window::Utf8Text(f_.OpenFileDialog.FileName());
        return file_name_->c_str();
    }

    int RowCount() override { return f_.RecordGrid.cells().RowCount(); }
    void SetRowCount(int rows) override { f_.RecordGrid.cells().SetRowCount(rows); }
    void SetCell(int column, int row, const char* text) override {
        f_.RecordGrid.cells().SetCell(column, row, text);
    }

    void SetStatus(const char* text, TextColour colour) override {
        f_.Label1.SetText(Wide(text).c_str());
        if (colour.system)
            f_.Label1.UseSystemColour();
        else
            f_.Label1.SetTextColour(RGB(colour.red, colour.green, colour.blue));
    }

    void SetPatchButtonEnabled(bool enabled) override {
        // A disabled button that keeps the focus leaves the keyboard on nothing.
        if (!enabled) f_.form.MoveFocus(f_.PatchButton, f_.ChooseFileButton);
        f_.PatchButton.SetEnabled(enabled);
    }
    bool BackupChecked() override { return f_.BackupCheckBox.Checked(); }
    void ShowMessage(const char* text) override { window::ShowMessage(f_.form.handle(), Wide(text).c_str()); }
    bool AskYesNo(const char* text) override {
        return window::AskYesNo(f_.form.handle(), Wide(text).c_str());
    }
    void ReportUnhandledError(const FileError& error) override { quillet::ReportUnhandledError(error); }

    ~Form1Window() {
        delete file_name_;
        f_.form.EndWork();
    }

private:
    Form1& f_;
    const wchar_t* given_;
    window::Utf8Text* file_name_ = nullptr;  // the dialog's path as UTF-8, made when first asked
};

}  // namespace

void ChooseFileClicked(void* form1) {
    Form1Window window(*static_cast<Form1*>(form1));
    ChooseFileFlow(window, SystemFileServices(), static_cast<Form1*>(form1)->session);
}

void FileGiven(void* form1, const wchar_t* path) {
    // Only an existing file, as the dialog accepts. A name relative to the start directory
    // (from the command line) stays so: the flows work in that directory.
    // Asked through the file services, which take a name of any length.
    bool file = SystemFileServices().IsFile(window::Utf8Text(path).c_str());
    Form1Window window(*static_cast<Form1*>(form1), file ? path : L"");
    ChooseFileFlow(window, SystemFileServices(), static_cast<Form1*>(form1)->session);
}

void PatchClicked(void* form1) {
    Form1& f = *static_cast<Form1*>(form1);
    Form1Window window(f);
    // Windows is not let end the session between the backup and the written (or put back)
    // file: its messages come only inside the flow's message boxes.
    f.form.keep_session = true;
    PatchFlow(window, SystemFileServices(), f.session);
    f.form.keep_session = false;
}

}  // namespace quillet
