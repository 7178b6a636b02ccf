// POSIX threads: the output thread asks for real-time scheduling and runs at the default
// priority where the system refuses it (an ordinary user usually may not have it).
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace quillet {

// One heap block per thread: thread_start allocates it, the new thread reads its body and argument
// from it, and thread_join frees it.
struct PlayerThread {
    pthread_t handle;
    void (*body)(void*);
    void* argument;
};

namespace {

void* thread_entry(void* parameter) noexcept {
    auto* thread = static_cast<PlayerThread*>(parameter);
    thread->body(thread->argument);
    return nullptr;
}

// Returns false as soon as one step is refused, with no thread made, so thread_start can try again
// with default attributes.
bool start_realtime(PlayerThread* thread) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    sched_param priority = {};
    priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Without PTHREAD_EXPLICIT_SCHED the new thread would inherit its creator's scheduling, and
    // the policy and priority set here would be ignored.
    bool started = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                   pthread_attr_setschedpolicy(&attributes, SCHED_FIFO) == 0 &&
                   pthread_attr_setschedparam(&attributes, &priority) == 0 &&
                   pthread_create(&thread->handle, &attributes, thread_entry, thread) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

PlayerThread* thread_start(void (*body)(void*), void* argument) {
    auto* thread = new (std::nothrow) PlayerThread{pthread_t(), body, argument};
    if (!thread) return nullptr;
    if (!start_realtime(thread) && pthread_create(&thread->handle, nullptr, thread_entry, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void thread_join(PlayerThread* thread) {
    if (!thread) return;
    // The block goes only after the join, because thread_entry may still be reading it until then.
    pthread_join(thread->handle, nullptr);
    delete thread;
}

void sleep_ms(uint32_t milliseconds) {
    // nanosleep wants less than one second in the nanosecond part: 1500 ms becomes 1 s and 500 *
    // 1000000 ns.
    timespec left = {static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the remaining time in `left`, so the loop sleeps
    // only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace quillet
