// Wave-out through the wave mapper: one header over the whole buffer, flagged as both the
// beginning and the end of a loop that repeats without end, and the position in bytes.
#include "platform/audio_device.h"
#include "platform/win32/audio_open_result.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>

namespace quillet {

namespace {

constexpr DWORD kEndlessLoops = 0xFFFFFFFF;

// Set by each open_audio_device, successful or not, and kept for last_audio_open_result until the
// next one.
MMRESULT g_open_result = MMSYSERR_NOERROR;

// Owns the wave-out handle from construction until close. The header is a member because the
// system goes on using it while the buffer plays.
class WaveOutDevice final : public AudioDevice {
public:
    explicit WaveOutDevice(HWAVEOUT handle) : handle_(handle), header_() {}

    bool prepare(const void* buffer, uint32_t bytes) override {
        header_ = WAVEHDR();
        // The samples are not copied, so the buffer has to stay in place until close. The cast
        // only suits the field's type; playback does not write to the buffer.
        header_.lpData = static_cast<LPSTR>(const_cast<void*>(buffer));
        header_.dwBufferLength = bytes;
        header_.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header_.dwLoops = kEndlessLoops;
        return waveOutPrepareHeader(handle_, &header_, sizeof header_) == MMSYSERR_NOERROR;
    }

    bool write() override { return waveOutWrite(handle_, &header_, sizeof header_) == MMSYSERR_NOERROR; }

    uint32_t position() override {
        MMTIME time = {};
        time.wType = TIME_BYTES;
        waveOutGetPosition(handle_, &time, sizeof time);
        return time.u.cb;
    }

    void close() override {
        // The order matters: the reset stops the endless loop and hands the buffer back, and until
        // then neither the unprepare nor the close would succeed.
        waveOutReset(handle_);
        waveOutUnprepareHeader(handle_, &header_, sizeof header_);
        waveOutClose(handle_);
        // The device frees itself, so the caller must not touch the pointer after close.
        delete this;
    }

private:
    HWAVEOUT handle_;
    WAVEHDR header_;
};

}  // namespace

AudioDevice* open_audio_device() {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kOutputChannels;
    format.nSamplesPerSec = kOutputRate;
    format.nAvgBytesPerSec = kOutputRate * kOutputFrameBytes;
    format.nBlockAlign = kOutputFrameBytes;
    format.wBitsPerSample = kOutputBitsPerSample;
    format.cbSize = 0;
    HWAVEOUT handle = nullptr;
    MMRESULT result = waveOutOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    g_open_result = result;
    if (result != MMSYSERR_NOERROR) return nullptr;
    auto* device = new (std::nothrow) WaveOutDevice(handle);
    // Without a device object nobody would own the handle. The stored result still says the open
    // succeeded.
    if (!device) waveOutClose(handle);
    return device;
}

uint32_t last_audio_open_result() { return g_open_result; }

}  // namespace quillet
