// A player platform for tests: a simulated looping output whose clock the test moves, and an
// output thread that runs on the test's own thread when the test says so, so every step of it
// can be watched. With real_threads the thread is a real one and sleeps really.
#pragma once

#include <cstdint>

#include "platform/player_platform.h"

namespace quillet {

class SimulatedAudio;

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

}  // namespace quillet
