// The main window record: the form, every control on it, the timers, the dialog and the
// picture's bitmap. Exactly one exists while the program runs; it owns everything it holds.
#pragma once

#include "patch/patch_flows.h"
#include "ui/information.h"
#include "ui/texts.h"
#include "ui/window/controls.h"
#include "ui/window/dialogs.h"
#include "ui/window/form.h"
#include "ui/window/string_grid.h"

namespace quillet {

// The main window's place on the screen at creation and its client size.
inline constexpr window::Place kFormPlace = {215, 128, 337, 393};

// RecordGrid's creation settings: 5 x 5 cells, one fixed column and row, 64 x 24 pixels each.
inline constexpr window::StringGridSettings kRecordGridSettings = {kRecordColumns, 5, 1, 1, 64, 24};

struct Form1 {
    window::Form form;  // the main window
    window::PatternBrush picture_brush;
    window::Panel MainPanel;
    window::Memo Memo1;
    window::Button ChooseFileButton;
    window::Button PatchButton;
    window::Button AboutButton;
    window::CheckBox BackupCheckBox;
    window::Label Label1;
    window::OpenFileDialog OpenFileDialog;
    window::StringGrid RecordGrid{kRecordGridSettings};
    window::ImageShow Picture;
    window::Timer FadeInTimer;
    window::Timer FadeOutTimer;
    window::Timer InformationTimer;  // hands the information text to Memo1 piece by piece
    PendingText information;
    // Made after the members above, which take no system call to make: so the fill that zeroes
    // a new record before its members are made (ConstructForm1) stands for their zero members.
    window::Font font{kControlFontFace, 11};

    PatchSession session{};         // the file-chosen flag and the start directory
    char base_name[kPathCapacity];  // UTF-8: the program file's name without folder and extension

    Form1() = default;
    ~Form1() { EndPatchSession(SystemFileServices(), session); }
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;
};

// The one window record, set by the construction step before anything else is made.
extern Form1* the_form1;

// A UTF-8 text of the program as UTF-16 for the controls.
window::WideText Wide(const char* text);

// Builds Form1 and every control, then runs the start-up step; false when the system refused
// to make a window.
bool ConstructForm1();
// The start-up step: start directory, base name, information memo, status, caption, opacity
// and fade-in, music.
void StartUp(Form1& form1);
// The About box.
void ShowAbout(Form1& form1);

// Fade and close handlers of the main window.
void FadeInStep(void* form1);
void FadeOutStep(void* form1);
// The next piece of the information text into Memo1.
void InformationStep(void* form1);
bool CloseQuery(void* form1);

// The flows behind ChooseFileButton and PatchButton, run against the window.
void ChooseFileClicked(void* form1);
// The choose-file flow for a file handed to the window, which stands in for the dialog's answer.
void FileGiven(void* form1, const wchar_t* path);
void PatchClicked(void* form1);

}  // namespace quillet
