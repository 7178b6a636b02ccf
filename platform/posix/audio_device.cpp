// ALSA output that behaves like a looping wave-out buffer: a feeder thread writes the caller's
// buffer into the default PCM round after round, and the position is the count of bytes the
// PCM has played, that is bytes written minus what still waits in its ring. The library is
// loaded on first use, so the host tool's other commands start without it.
#include "platform/audio_device.h"

#include <cstdio>

#if QUILLET_HAVE_ALSA

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <new>

namespace quillet {

namespace {

// The ring must stay well below the 15 blocks (320 ms) the player renders ahead of what is
// heard, so the feeder never reads a block that is being rewritten.
constexpr unsigned kRingMicroseconds = 80000;
constexpr snd_pcm_uframes_t kChunkFrames = 480;

char g_error[160];

// The ALSA calls this device makes, resolved from the shared library at run time.
struct AlsaCalls {
    decltype(&snd_pcm_open) pcm_open;
    decltype(&snd_pcm_set_params) pcm_set_params;
    decltype(&snd_pcm_writei) pcm_writei;
    decltype(&snd_pcm_recover) pcm_recover;
    decltype(&snd_pcm_delay) pcm_delay;
    decltype(&snd_pcm_drop) pcm_drop;
    decltype(&snd_pcm_close) pcm_close;
    decltype(&snd_strerror) strerror;
    decltype(&snd_lib_error_set_handler) lib_error_set_handler;
};

AlsaCalls g_alsa;

// Resolves one symbol into `slot`; false when it is missing.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Loads the library once; false (with g_error set) when it or one of its calls is missing.
bool load_alsa() {
    static const bool loaded = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        AlsaCalls calls{};
        bool all = resolve(library, "snd_pcm_open", calls.pcm_open) &&
                   resolve(library, "snd_pcm_set_params", calls.pcm_set_params) &&
                   resolve(library, "snd_pcm_writei", calls.pcm_writei) &&
                   resolve(library, "snd_pcm_recover", calls.pcm_recover) &&
                   resolve(library, "snd_pcm_delay", calls.pcm_delay) &&
                   resolve(library, "snd_pcm_drop", calls.pcm_drop) &&
                   resolve(library, "snd_pcm_close", calls.pcm_close) &&
                   resolve(library, "snd_strerror", calls.strerror) &&
                   resolve(library, "snd_lib_error_set_handler", calls.lib_error_set_handler);
        if (all) g_alsa = calls;
        return all;
    }();
    if (!loaded)
        std::snprintf(
            g_error, sizeof g_error, "no sound device (the ALSA library libasound.so.2 is missing)");
    return loaded;
}

// ALSA's own messages go to standard error; the caller reports failures in its own words.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaDevice final : public AudioDevice {
public:
    explicit AlsaDevice(snd_pcm_t* pcm) : pcm_(pcm) {}

    bool prepare(const void* buffer, uint32_t bytes) override {
        buffer_ = static_cast<const uint8_t*>(buffer);
        frames_ = bytes / kOutputFrameBytes;
        return frames_ > 0;
    }

    bool write() override {
        if (!buffer_ || frames_ == 0 || running_) return false;
        stop_.store(false);
        running_ = pthread_create(&feeder_, nullptr, feed_entry, this) == 0;
        return running_;
    }

    uint32_t position() override { return played_bytes_.load(std::memory_order_acquire); }

    void close() override {
        if (running_) {
            stop_.store(true);
            pthread_join(feeder_, nullptr);
        }
        g_alsa.pcm_drop(pcm_);
        g_alsa.pcm_close(pcm_);
        delete this;
    }

private:
    static void* feed_entry(void* self) noexcept {
        static_cast<AlsaDevice*>(self)->feed();
        return nullptr;
    }

    void feed() {
        uint64_t written = 0;  // frames handed to the PCM
        uint32_t offset = 0;   // frame of the buffer written next
        while (!stop_.load()) {
            snd_pcm_uframes_t count = frames_ - offset < kChunkFrames ? frames_ - offset : kChunkFrames;
            snd_pcm_sframes_t done =
                g_alsa.pcm_writei(pcm_, buffer_ + size_t{offset} * kOutputFrameBytes, count);
            if (done < 0) {
                // An underrun or a suspend: recover and go on; anything else ends the stream.
                if (g_alsa.pcm_recover(pcm_, static_cast<int>(done), 1) < 0) break;
                continue;
            }
            written += static_cast<uint64_t>(done);
            offset = (offset + static_cast<uint32_t>(done)) % frames_;
            snd_pcm_sframes_t waiting = 0;
            if (g_alsa.pcm_delay(pcm_, &waiting) < 0 || waiting < 0) waiting = 0;
            uint64_t played =
                written > static_cast<uint64_t>(waiting) ? written - static_cast<uint64_t>(waiting) : 0;
            played_bytes_.store(static_cast<uint32_t>(played * kOutputFrameBytes), std::memory_order_release);
        }
    }

    snd_pcm_t* pcm_;
    const uint8_t* buffer_ = nullptr;
    uint32_t frames_ = 0;
    pthread_t feeder_ = pthread_t();
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> played_bytes_{0};
};

}  // namespace

AudioDevice* open_audio_device() {
    if (!load_alsa()) return nullptr;
    g_alsa.lib_error_set_handler(quiet_alsa);
    snd_pcm_t* pcm = nullptr;
    int result = g_alsa.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        std::snprintf(
            g_error, sizeof g_error, "no sound device (ALSA default output: %s)", g_alsa.strerror(result));
        return nullptr;
    }
    result = g_alsa.pcm_set_params(pcm,
                                   SND_PCM_FORMAT_S16_LE,
                                   SND_PCM_ACCESS_RW_INTERLEAVED,
                                   kOutputChannels,
                                   kOutputRate,
                                   1,
                                   kRingMicroseconds);
    if (result < 0) {
        std::snprintf(g_error,
                      sizeof g_error,
                      "the sound device refuses 48000 Hz 16-bit stereo: %s",
                      g_alsa.strerror(result));
        g_alsa.pcm_close(pcm);
        return nullptr;
    }
    auto* device = new (std::nothrow) AlsaDevice(pcm);
    if (!device) {
        g_alsa.pcm_close(pcm);
        std::snprintf(g_error, sizeof g_error, "out of memory");
        return nullptr;
    }
    g_error[0] = 0;
    return device;
}

const char* audio_device_error() { return g_error; }

}  // namespace quillet

#else

namespace quillet {

AudioDevice* open_audio_device() { return nullptr; }

const char* audio_device_error() { return "no sound device: built without ALSA"; }

}  // namespace quillet

#endif
