/*
 * Plays the sound device and the output thread for a test, and records what the player does with
 * them in the fields of SimulatedAudio. The device works on those fields through `owner`, which
 * open_device sets, so it must be opened before any other device call. Without real_threads,
 * start_thread only stores the body; it runs when run_thread is called, at the latest in
 * join_thread.
 */
#include "platform/test/simulated_audio.h"

namespace quillet {

namespace {
// A stand-in handle for the thread that runs on the test's thread.
PlayerThread* const kSimulatedThread = reinterpret_cast<PlayerThread*>(uintptr_t{1});
}  // namespace

bool SimulatedDevice::prepare(const void* buffer, uint32_t bytes) {
    owner->buffer = buffer;
    owner->buffer_bytes = bytes;
    owner->prepared = true;
    return true;
}

bool SimulatedDevice::write() {
    // A failed write leaves the start time of the earlier one in place.
    if (owner->write_fails) return false;
    owner->written = true;
    owner->written_at_ms = owner->clock_ms;
    return true;
}

uint32_t SimulatedDevice::position() {
    ++owner->position_queries;
    if (!owner->position_follows_clock) return owner->position_bytes;
    // Written at 100 ms and asked at 110 ms, this gives 10 * 192 = 1920 bytes, not wrapped at the
    // buffer's length.
    return (owner->clock_ms - owner->written_at_ms) * kSimulatedBytesPerMs;
}

void SimulatedDevice::close() {
    ++owner->closes;
    owner->is_open = false;
    owner->prepared = false;
    owner->written = false;
}

AudioDevice* SimulatedAudio::open_device() {
    if (open_fails) return nullptr;
    ++opens;
    is_open = true;
    device_.owner = this;
    return &device_;
}

PlayerThread* SimulatedAudio::start_thread(void (*thread_body)(void*), void* thread_argument) {
    if (thread_fails) return nullptr;
    body = thread_body;
    argument = thread_argument;
    // Cleared for each start, or join_thread would skip the body of a second thread.
    body_ran = false;
    ++threads_started;
    if (real_threads) {
        real_thread_ = thread_start(thread_body, thread_argument);
        return real_thread_;
    }
    return kSimulatedThread;
}

void SimulatedAudio::join_thread(PlayerThread* thread) {
    ++joins;
    if (thread == kSimulatedThread) {
        // A thread that never got to run still runs to its stop check before it ends.
        if (!body_ran) run_thread();
        return;
    }
    thread_join(thread);
    real_thread_ = nullptr;
}

void SimulatedAudio::sleep(uint32_t milliseconds) {
    if (real_threads) sleep_ms(milliseconds);
    // The clock moves before the callback, which may then change it further.
    clock_ms += milliseconds;
    ++sleeps;
    if (on_sleep) on_sleep(*this, on_sleep_context);
}

void SimulatedAudio::run_thread() {
    body_ran = true;
    if (body) body(argument);
}

}  // namespace quillet
