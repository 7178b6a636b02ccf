// The construction step: the window record, every control with its place, text and font, the
// handlers, and at its end the start-up step.
#include "ui/form1.h"

#include "ui/texts.h"

namespace quillet {

Form1* the_form1 = nullptr;

namespace {

struct Place {
    int left, top, width, height;  // pixels, relative to the parent's client area
};

constexpr Place kFormPlace = {215, 128, 337, 393};  // client size
constexpr Place kMainPanelPlace = {0, 0, 337, 393};
constexpr Place kLabel1Place = {194, 366, 132, 22};
constexpr Place kMemo1Place = {5, 237, 320, 89};
constexpr Place kChooseFilePlace = {5, 335, 105, 22};
constexpr Place kPatchPlace = {110, 335, 110, 22};
constexpr Place kAboutPlace = {220, 335, 105, 22};
constexpr Place kBackupPlace = {4, 362, 190, 22};
constexpr Place kPicturePlace = {5, 5, 320, 224};
constexpr Place kRecordGridPlace = {256, 256, 64, 64};  // on the form itself; never shown
constexpr UINT kFadeInterval = 1;                        // milliseconds; the system raises it

const wchar_t kPictureResource[] = L"FORM1_IMAGESHOW1_BRUSH_BMP";
const wchar_t kIconResource[] = L"MAINICON";

// Creates the controls on MainPanel in their tab order.
bool CreatePanelControls(Form1& f) {
    HWND panel = f.MainPanel.handle();
    HFONT font = f.font.handle();
    bool made = f.Label1.Create(panel, kLabel1Place.left, kLabel1Place.top, kLabel1Place.width,
                                kLabel1Place.height, Wide(kLabelText).c_str()) &&
                f.Memo1.Create(panel, kMemo1Place.left, kMemo1Place.top, kMemo1Place.width, kMemo1Place.height,
                               Wide(kMemoText).c_str()) &&
                f.ChooseFileButton.Create(panel, kChooseFilePlace.left, kChooseFilePlace.top,
                                          kChooseFilePlace.width, kChooseFilePlace.height,
                                          Wide(kChooseFileCaption).c_str()) &&
                f.PatchButton.Create(panel, kPatchPlace.left, kPatchPlace.top, kPatchPlace.width,
                                     kPatchPlace.height, Wide(kPatchCaption).c_str()) &&
                f.AboutButton.Create(panel, kAboutPlace.left, kAboutPlace.top, kAboutPlace.width,
                                     kAboutPlace.height, Wide(kAboutCaption).c_str()) &&
                f.BackupCheckBox.Create(panel, kBackupPlace.left, kBackupPlace.top, kBackupPlace.width,
                                        kBackupPlace.height, Wide(kBackupCaption).c_str()) &&
                f.Picture.Create(panel, kPicturePlace.left, kPicturePlace.top, kPicturePlace.width,
                                 kPicturePlace.height);
    if (!made) return false;
    window::Window* texts[] = {&f.Label1, &f.Memo1, &f.ChooseFileButton, &f.PatchButton, &f.AboutButton,
                               &f.BackupCheckBox};
    for (window::Window* control : texts) control->SetFont(font);
    if (f.picture_brush.Load(kPictureResource)) f.Picture.SetBackgroundBrush(f.picture_brush.brush());
    return true;
}

void AboutClicked(void* form1) { ShowAbout(*static_cast<Form1*>(form1)); }

}  // namespace

window::WideText Wide(const char* text) { return window::WideText::From(text, CP_UTF8); }

bool ConstructForm1() {
    auto* f = new Form1;
    the_form1 = f;
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), kIconResource);
    if (!f->form.Create(Wide(kFormCaption).c_str(), kFormPlace.left, kFormPlace.top, kFormPlace.width,
                        kFormPlace.height, icon))
        return false;
    f->form.close_query = {CloseQuery, f};

    f->FadeOutTimer.Create(f->form, kFadeInterval, {FadeOutStep, f});
    f->FadeInTimer.Create(f->form, kFadeInterval, {FadeInStep, f});

    if (!f->MainPanel.Create(f->form.handle(), kMainPanelPlace.left, kMainPanelPlace.top, kMainPanelPlace.width,
                             kMainPanelPlace.height) ||
        !CreatePanelControls(*f))
        return false;

    if (!f->RecordGrid.Create(f->form.handle(), kRecordGridPlace.left, kRecordGridPlace.top,
                              kRecordGridPlace.width, kRecordGridPlace.height))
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

    StartUp(*f);
    return true;
}

}  // namespace quillet
