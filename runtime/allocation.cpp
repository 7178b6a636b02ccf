// The program's own allocation functions, so that the library's throwing operator new (and the
// exception machinery it brings) never comes into the program.
#include <windows.h>

#include <cstddef>
#include <new>

#include "runtime/entry.h"

namespace {

// Nothing that asked can go on without its memory: the program tells the user and ends.
__attribute__((noinline)) void* Allocate(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    if (!block) OutOfMemory(__builtin_return_address(0));
    return block;
}

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
// The nothrow forms fail by a null result instead of ending the program.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }

// A pure virtual call is a bug; ending here keeps the library's terminate handler out.
extern "C" void __cxa_pure_virtual() { ExitProcess(1); }

// Guards of function-local statics, without the library's version and the exception and
// thread machinery it brings. A guard is 64 bits: byte 0 says "initialised", the second word
// is taken by the thread that runs the initialiser while others wait.
namespace {

struct Guard {
    volatile char done;
    char unused[3];
    volatile LONG busy;
};
static_assert(sizeof(Guard) == 8);

}  // namespace

extern "C" int __cxa_guard_acquire(Guard* guard) {
    while (!guard->done) {
        if (InterlockedCompareExchange(&guard->busy, 1, 0) == 0) {
            if (!guard->done) return 1;  // this thread initialises
            InterlockedExchange(&guard->busy, 0);
            break;
        }
        Sleep(0);
    }
    return 0;
}

extern "C" void __cxa_guard_release(Guard* guard) {
    guard->done = 1;
    InterlockedExchange(&guard->busy, 0);
}

extern "C" void __cxa_guard_abort(Guard* guard) { InterlockedExchange(&guard->busy, 0); }
