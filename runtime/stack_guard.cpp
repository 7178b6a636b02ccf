// The guard value the compiler's stack protector checks (-fstack-protector-strong): every
// function with a buffer on its stack keeps a copy of the guard beside its return address and
// compares it before it returns. The guard is made unguessable once, at the program's start,
// before any guarded frame exists; a mismatch means the stack was overwritten, and the process
// ends at once, without running another line of the program or a handler of the system.
#include <windows.h>

#include <cstdint>

#include "runtime/entry.h"

// The system's random source; exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

extern "C" {
// Not zero before the seeding either, so that no frame ever checks against a known zero.
uintptr_t __stack_chk_guard = 0x2F6A9B3Du;
}

extern "C" [[noreturn]] void __stack_chk_fail() {
    // The status Windows itself reports for an overwritten stack guard.
    constexpr UINT kStackBufferOverrun = 0xC0000409u;
    TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
    __builtin_unreachable();
}

__attribute__((no_stack_protector)) void SeedStackGuard() {
    uintptr_t seed = 0;
    if (!SystemFunction036(&seed, sizeof seed)) {
        // Without the random source, what differs between runs: the time, the process and its
        // thread, and where the system put the stack.
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        seed = static_cast<uintptr_t>(counter.LowPart ^ counter.HighPart) ^ GetTickCount() ^
               (GetCurrentProcessId() << 16) ^ GetCurrentThreadId() ^ reinterpret_cast<uintptr_t>(&seed);
    }
    if (seed) __stack_chk_guard = seed;
}
