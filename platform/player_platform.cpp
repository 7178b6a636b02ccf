/*
 * Passes each call on to the free functions for audio, threads and sleep, and keeps no state of
 * its own.
 */
#include "platform/player_platform.h"

namespace quillet {

namespace {

class SystemPlayerPlatform final : public PlayerPlatform {
public:
    AudioDevice* open_device() override { return open_audio_device(); }
    PlayerThread* start_thread(void (*body)(void*), void* argument) override {
        return thread_start(body, argument);
    }
    void join_thread(PlayerThread* thread) override { thread_join(thread); }
    void sleep(uint32_t milliseconds) override { sleep_ms(milliseconds); }
};

}  // namespace

PlayerPlatform& system_player_platform() {
    // Built on the first call and shared by every caller, so the returned reference outlives the
    // call.
    static SystemPlayerPlatform platform;
    return platform;
}

}  // namespace quillet
