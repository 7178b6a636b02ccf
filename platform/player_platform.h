// The operating-system services the player control runs on, gathered so that tests can put a
// simulated device and clock in their place.
#pragma once

#include <cstdint>

#include "platform/audio_device.h"
#include "platform/thread.h"

namespace quillet {

class PlayerPlatform {
public:
    // Opens the output stream; null when none could be opened.
    virtual AudioDevice* open_device() = 0;
    // Starts the output thread running `body(argument)`; null on failure.
    virtual PlayerThread* start_thread(void (*body)(void*), void* argument) = 0;
    // Waits for a thread from start_thread() to end and releases it.
    virtual void join_thread(PlayerThread* thread) = 0;
    // Sleeps the calling thread for `milliseconds` ms.
    virtual void sleep(uint32_t milliseconds) = 0;

protected:
    ~PlayerPlatform() = default;
};

// The real device, threads and sleep of this system.
PlayerPlatform& system_player_platform();

}  // namespace quillet
