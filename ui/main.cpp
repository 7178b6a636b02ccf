// The patch program's entry: build the window, run the message loop until it has closed, end.
#include <windows.h>

#include "ui/form1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (!quillet::ConstructForm1()) return 1;
    quillet::window::RunMessageLoop(quillet::the_form1->form);
    delete quillet::the_form1;
    quillet::the_form1 = nullptr;
    return 0;
}
