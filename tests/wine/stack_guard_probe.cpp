// A program on the patch program's own runtime that shows its stack protector at work:
// `guard` prints the guard value this run drew; `overrun N` writes N bytes into a 16-byte
// buffer on the stack (past its end when N > 16) and returns, which the protector must stop.
#include <windows.h>

#include <cstdint>

#include "runtime/entry.h"

extern "C" uintptr_t __stack_chk_guard;

namespace {

void Print(const char* text) {
    DWORD length = 0;
    while (text[length]) ++length;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}

// The count comes from the command line, so the compiler cannot see the overrun coming.
__attribute__((noinline)) int Overrun(unsigned count) {
    volatile char buffer[16];
    for (unsigned i = 0; i < count; ++i) buffer[i] = 'x';
    return buffer[0];
}

unsigned Number(const char* text) {
    unsigned value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<unsigned>(*text++ - '0');
    return value;
}

}  // namespace

void OutOfMemory(const void*) { ExitProcess(3); }

int ProgramMain() {
    const char* line = GetCommandLineA();
    // The program's own name first, quoted or not; the words after it.
    if (*line == '"') {
        for (++line; *line && *line != '"'; ++line) {
        }
        if (*line) ++line;
    }
    while (*line && *line != ' ') ++line;
    while (*line == ' ') ++line;
    if (line[0] == 'g') {
        char text[12];
        uintptr_t guard = __stack_chk_guard;
        for (int i = 7; i >= 0; --i, guard >>= 4) text[i] = "0123456789ABCDEF"[guard & 15];
        text[8] = '\n';
        text[9] = 0;
        Print(text);
        return 0;
    }
    if (line[0] == 'o') {
        while (*line && *line != ' ') ++line;
        Overrun(Number(line + 1));
        Print("returned\n");
        return 0;
    }
    return 2;
}
