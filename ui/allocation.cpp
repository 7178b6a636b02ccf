// The program's own allocation functions, so that the library's throwing operator new (and the
// exception machinery it brings) never comes into the program.
#include <windows.h>

#include <cstddef>

namespace {

void* Allocate(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    // Nothing can go on without memory; there is no one to tell.
    if (!block) ExitProcess(1);
    return block;
}

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }

// A pure virtual call is a bug; ending here keeps the library's terminate handler out.
extern "C" void __cxa_pure_virtual() { ExitProcess(1); }
