// A player platform for tests: a simulated looping output whose clock the test moves, and an
// output thread that runs on the test's own thread when the test says so, so every step of it
// can be watched. With real_threads the thread is a real one and sleeps really.
#pragma once

#include <cstdint>

#include "platform/player_platform.h"

namespace quillet {

class SimulatedAudio;

// Everything here is defined in the header: the tests are built with RTTI and the core without,
// and classes without an out-of-line virtual function get their type information wherever they
// are used.
class SimulatedDevice final : public AudioDevice {
public:
    bool prepare(const void* buffer, uint32_t bytes) override;
    bool write() override;
    uint32_t position() override;
    void close() override;

    SimulatedAudio* owner = nullptr;
};

class SimulatedAudio final : public PlayerPlatform {
public:
    AudioDevice* open_device() override;
    PlayerThread* start_thread(void (*body)(void*), void* argument) override;
    void join_thread(PlayerThread* thread) override;
    void sleep(uint32_t milliseconds) override;

    // Runs the started thread's body on the calling thread until it returns.
    void run_thread();

    // Failures to simulate.
    bool open_fails = false;
    bool write_fails = false;
    bool thread_fails = false;
    bool real_threads = false;

    // The device as the player left it.
    uint32_t opens = 0;
    uint32_t closes = 0;
    bool is_open = false;
    bool prepared = false;
    bool written = false;
    const void* buffer = nullptr;
    uint32_t buffer_bytes = 0;

    // The clock, in ms, moved by sleep() (and by the test). While position_follows_clock, the
    // device has played 192 bytes per ms since write(); otherwise it reports `position_bytes`.
    uint32_t clock_ms = 0;
    uint32_t written_at_ms = 0;
    bool position_follows_clock = true;
    uint32_t position_bytes = 0;
    uint32_t position_queries = 0;

    // The thread.
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    uint32_t threads_started = 0;
    uint32_t joins = 0;
    bool body_ran = false;

    // Called after every sleep (the clock already moved), on the sleeping thread.
    void (*on_sleep)(SimulatedAudio& audio, void* context) = nullptr;
    void* on_sleep_context = nullptr;
    uint32_t sleeps = 0;

private:
    SimulatedDevice device_;
    PlayerThread* real_thread_ = nullptr;
};

inline constexpr uint32_t kSimulatedBytesPerMs = 192;  // 48000 frames/s * 4 bytes / 1000

// A stand-in handle for the thread that runs on the test's thread.
inline PlayerThread* const kSimulatedThread = reinterpret_cast<PlayerThread*>(uintptr_t{1});

inline bool SimulatedDevice::prepare(const void* buffer, uint32_t bytes) {
    owner->buffer = buffer;
    owner->buffer_bytes = bytes;
    owner->prepared = true;
    return true;
}

inline bool SimulatedDevice::write() {
    if (owner->write_fails) return false;
    owner->written = true;
    owner->written_at_ms = owner->clock_ms;
    return true;
}

inline uint32_t SimulatedDevice::position() {
    ++owner->position_queries;
    if (!owner->position_follows_clock) return owner->position_bytes;
    return (owner->clock_ms - owner->written_at_ms) * kSimulatedBytesPerMs;
}

inline void SimulatedDevice::close() {
    ++owner->closes;
    owner->is_open = false;
    owner->prepared = false;
    owner->written = false;
}

inline AudioDevice* SimulatedAudio::open_device() {
    if (open_fails) return nullptr;
    ++opens;
    is_open = true;
    device_.owner = this;
    return &device_;
}

inline PlayerThread* SimulatedAudio::start_thread(void (*thread_body)(void*), void* thread_argument) {
    if (thread_fails) return nullptr;
    body = thread_body;
    argument = thread_argument;
    body_ran = false;
    ++threads_started;
    if (real_threads) {
        real_thread_ = thread_start(thread_body, thread_argument);
        return real_thread_;
    }
    return kSimulatedThread;
}

inline void SimulatedAudio::join_thread(PlayerThread* thread) {
    ++joins;
    if (thread == kSimulatedThread) {
        // A thread that never got to run still runs to its stop check before it ends.
        if (!body_ran) run_thread();
        return;
    }
    thread_join(thread);
    real_thread_ = nullptr;
}

inline void SimulatedAudio::sleep(uint32_t milliseconds) {
    if (real_threads) sleep_ms(milliseconds);
    clock_ms += milliseconds;
    ++sleeps;
    if (on_sleep) on_sleep(*this, on_sleep_context);
}

inline void SimulatedAudio::run_thread() {
    body_ran = true;
    if (body) body(argument);
}

}  // namespace quillet
