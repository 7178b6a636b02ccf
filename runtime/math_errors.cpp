// The runtime's sin and its kin report a domain error through a hook the program may set
// (matherr); this program sets none, so the report has no one to reach. Defining the hook's
// caller here keeps the runtime's version, and the system import it brings, out of the
// program. The functions' results are untouched: they are computed before the report.
extern "C" void __mingw_raise_matherr(int, const char*, double, double, double) {}
