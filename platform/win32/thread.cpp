// Win32 threads: CreateThread at THREAD_PRIORITY_TIME_CRITICAL, and Sleep.
#include "platform/thread.h"

#include <windows.h>

#include <new>

namespace quillet {

struct PlayerThread {
    HANDLE handle;
    void (*body)(void*);
    void* argument;
};

namespace {

// noexcept: should anything ever throw below, the process ends here instead of the exception
// crossing into the system's thread start.
DWORD WINAPI thread_entry(LPVOID parameter) noexcept {
    auto* thread = static_cast<PlayerThread*>(parameter);
    thread->body(thread->argument);
    return 0;
}

}  // namespace

PlayerThread* thread_start(void (*body)(void*), void* argument) {
    auto* thread = new (std::nothrow) PlayerThread{nullptr, body, argument};
    if (!thread) return nullptr;
    DWORD id = 0;
    thread->handle = CreateThread(nullptr, 0, thread_entry, thread, 0, &id);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
    return thread;
}

void thread_join(PlayerThread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace quillet
