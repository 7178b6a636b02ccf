// The construction step: the window record, every control with its place, text and font, the
// handlers, and at its end the start-up step.
#include "ui/form1.h"

#include <shellapi.h>

#include "ui/texts.h"

namespace quillet {

Form1* the_form1 = nullptr;

namespace {

using window::Place;

constexpr Place kMainPanelPlace = {0, 0, 337, 393};
constexpr Place kRecordGridPlace = {256, 256, 64, 64};  // on the form itself; never shown
constexpr UINT kFadeInterval = 1;                       // milliseconds; the system raises it

const wchar_t kPictureResource[] = L"FORM1_IMAGESHOW1_BRUSH_BMP";
const wchar_t kIconResource[] = L"MAINICON";

// A control on MainPanel: where it stands and its text at creation.
struct PanelControl {
    Place place;
    const wchar_t* text;  // null: the control shows no text, and takes no font
};

// In creation order, which is the tab order of those that take the focus: Label1, Memo1,
// ChooseFileButton, PatchButton, AboutButton, BackupCheckBox, Picture.
const PanelControl kPanelControls[] = {
    {{194, 366, 132, 22}, kLabelText},
    {{5, 237, 320, 89}, kMemoText},
    {{5, 335, 105, 22}, kChooseFileCaption},
    {{110, 335, 110, 22}, kPatchCaption},
    {{220, 335, 105, 22}, kAboutCaption},
    {{4, 362, 190, 22}, kBackupCaption},
    {{5, 5, 320, 224}, nullptr},
};

bool CreatePanelControls(Form1& f) {
    window::Window* controls[] = {&f.Label1,
                                  &f.Memo1,
                                  &f.ChooseFileButton,
                                  &f.PatchButton,
                                  &f.AboutButton,
                                  &f.BackupCheckBox,
                                  &f.Picture};
    static_assert(sizeof controls / sizeof controls[0] == sizeof kPanelControls / sizeof kPanelControls[0]);
    int index = 0;
    for (const PanelControl& entry : kPanelControls) {
        window::Window& control = *controls[index++];
        if (!control.CreateChild(f.MainPanel.handle(), entry.place, entry.text)) return false;
        if (entry.text) control.SetFont(f.font.handle());
    }
    if (f.picture_brush.Load(kPictureResource)) f.Picture.SetBackgroundBrush(f.picture_brush.brush());
    return true;
}

void AboutClicked(void* form1) { ShowAbout(*static_cast<Form1*>(form1)); }

}  // namespace

window::WideText Wide(const char* text) { return window::WideText::From(text, CP_UTF8); }

bool ConstructForm1() {
    auto* f = new Form1();
    the_form1 = f;
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), kIconResource);
    if (!f->form.Create(kFormCaption, kFormPlace, icon)) return false;
    f->form.close_query = {CloseQuery, f};

    f->FadeOutTimer.Create(f->form, kFadeInterval, {FadeOutStep, f});
    f->FadeInTimer.Create(f->form, kFadeInterval, {FadeInStep, f});
    f->InformationTimer.Create(f->form, kFadeInterval, {InformationStep, f});

    if (!f->MainPanel.CreateChild(f->form.handle(), kMainPanelPlace, nullptr) || !CreatePanelControls(*f) ||
        !f->RecordGrid.CreateChild(f->form.handle(), kRecordGridPlace, nullptr))
        return false;
    f->RecordGrid.SetVisible(false);

    f->Memo1.SetBackground(COLOR_BTNFACE);

    f->ChooseFileButton.on_click = {ChooseFileClicked, f};
    f->PatchButton.on_click = {PatchClicked, f};
    f->AboutButton.on_click = {AboutClicked, f};

    f->FadeOutTimer.SetEnabled(true);
    f->FadeInTimer.SetEnabled(true);

    f->OpenFileDialog.SetOwner(f->form.handle());
    f->form.CentreOnPointerMonitor();
    f->form.FixSize();
    // The first key press goes somewhere: to the first button.
    f->form.SetFocus(f->ChooseFileButton);
    // A file dropped on the window, or named on the command line ("Open with", a drop on the
    // program's icon), is chosen as if picked in the dialog.
    f->form.on_file = {FileGiven, f};
    f->form.AcceptDroppedFiles();
    int arguments = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &arguments)) {
        if (arguments > 1) f->form.OfferFile(argv[1]);
        LocalFree(argv);
    }

    StartUp(*f);
    return true;
}

}  // namespace quillet
