// The patch program: build the window, run the message loop until it has closed, end.
#include "runtime/entry.h"
#include "ui/form1.h"

int ProgramMain() {
    if (!quillet::ConstructForm1()) return 1;
    quillet::window::RunMessageLoop(quillet::the_form1->form);
    // The window and every control on it are gone with the loop; what Form1 still holds
    // (memory, the font, the picture's bitmap, the open self-copy) the system takes back as
    // the process ends, right after this.
    return 0;
}
