// The fade in and out of the main window and its close query.
#include "ui/form1.h"

namespace quillet {

namespace {

constexpr uint8_t kFadeStep = 5;
constexpr uint8_t kOpaque = 255;
// The fade-out asks for the close at this opacity or below; the close query accepts it there.
constexpr uint8_t kCloseOpacity = 10;

Form1& Record(void* form1) { return *static_cast<Form1*>(form1); }

}  // namespace

void FadeInStep(void* form1) {
    Form1& f = Record(form1);
    uint8_t opacity = f.form.Opacity();
    if (opacity < kOpaque)
        f.form.SetOpacity(static_cast<uint8_t>(opacity + kFadeStep));
    else
        f.FadeInTimer.SetEnabled(false);
}

void FadeOutStep(void* form1) {
    Form1& f = Record(form1);
    uint8_t opacity = f.form.Opacity();
    if (opacity <= kCloseOpacity)
        f.form.PostClose();
    else
        f.form.SetOpacity(static_cast<uint8_t>(opacity - kFadeStep));
}

bool CloseQuery(void* form1) {
    Form1& f = Record(form1);
    f.FadeOutTimer.SetEnabled(true);
    // A close asked while the window still fades in turns the fade round at once; with both
    // timers running their steps would cancel out.
    f.FadeInTimer.SetEnabled(false);
    // The information text still on its way is not wanted any more, and would hold the fade up.
    f.InformationTimer.SetEnabled(false);
    bool accept = f.form.Opacity() <= kCloseOpacity;
    DeleteSelfCopy(SystemFileServices(), f.session);
    return accept;
}

}  // namespace quillet
