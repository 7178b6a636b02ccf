// The audio output the player needs: one 48000 Hz 16-bit stereo stream that plays a single
// buffer over and over and tells how far it has played.
#pragma once

#include <cstdint>

namespace quillet {

inline constexpr uint32_t kOutputRate = 48000;  // frames per second
inline constexpr uint32_t kOutputChannels = 2;
inline constexpr uint32_t kOutputBitsPerSample = 16;
inline constexpr uint32_t kOutputFrameBytes = kOutputChannels * kOutputBitsPerSample / 8;  // 4

// An open output stream. The buffer handed to prepare() must outlive the device; the device
// reads it concurrently with its owner, who rewrites only the parts already played.
class AudioDevice {
public:
    // Registers `bytes` bytes at `buffer` as the one looping buffer; false when refused.
    virtual bool prepare(const void* buffer, uint32_t bytes) = 0;
    // Starts playing the prepared buffer in an endless loop; false when playback cannot start.
    virtual bool write() = 0;
    // Bytes played since write(), counting on through the loops and wrapping at 2^32.
    virtual uint32_t position() = 0;
    // Stops playback at once, releases the buffer and closes the stream; the object goes too.
    virtual void close() = 0;

protected:
    ~AudioDevice() = default;
};

// Opens the system's default output at 48000 Hz, 16-bit, stereo; null when there is none.
AudioDevice* open_audio_device();

// True when the default output can be opened; it is closed again at once.
bool audio_device_available();

// Why the last open_audio_device() failed, as one line of text ("" when it did not fail).
const char* audio_device_error();

}  // namespace quillet
