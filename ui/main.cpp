// The patch program: build the window, run the message loop until it has closed, end.
#include "runtime/entry.h"
#include "ui/form1.h"

int ProgramMain() {
    if (!quillet::ConstructForm1()) return 1;
    quillet::window::RunMessageLoop(quillet::the_form1->form);
    delete quillet::the_form1;
    quillet::the_form1 = nullptr;
    return 0;
}
