// The patch program's entry: build the window, run the message loop until it has closed, end.
//
// The program starts at its own entry point instead of the C runtime's start-up code: it has
// no command line, no global constructors and no use for the runtime's argument, locale and
// TLS set-up, and leaving that code out keeps some 10 KiB out of every finished patch.
#include <windows.h>

#include <float.h>

#include "ui/form1.h"

namespace {

int RunProgram() {
    if (!quillet::ConstructForm1()) return 1;
    quillet::window::RunMessageLoop(quillet::the_form1->form);
    delete quillet::the_form1;
    quillet::the_form1 = nullptr;
    return 0;
}

}  // namespace

// The first code of the process (the linker's entry point).
extern "C" void __stdcall QuilletEntry() {
    _fpreset();  // the floating-point state the runtime's start-up would have set
    ExitProcess(static_cast<UINT>(RunProgram()));
}
