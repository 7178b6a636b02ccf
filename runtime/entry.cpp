// The process's first code, in place of the C runtime's start-up code: a program linked with
// this runtime has no command line of the runtime's making, no global constructors and no
// use for the runtime's argument, locale and TLS set-up, and that code stays out of every
// finished patch.
#include <windows.h>

#include <float.h>

#include "runtime/entry.h"

// The linker's entry point.
extern "C" void __stdcall QuilletEntry() {
    _fpreset();  // the floating-point state the runtime's start-up would have set
    ExitProcess(static_cast<UINT>(ProgramMain()));
}
