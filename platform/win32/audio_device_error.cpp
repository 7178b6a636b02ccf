/*
 * Puts the result of the last wave-out open into words, or gives an empty text when there was no
 * failure.
 */
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio_device.h"
#include "platform/win32/audio_open_result.h"

namespace quillet {

namespace {

// Shared by all calls, so the next failure text overwrites the one returned before.
char g_error[MAXERRORLENGTH + 64];

}  // namespace

const char* audio_device_error() {
    const MMRESULT result = last_audio_open_result();
    if (result == MMSYSERR_NOERROR) return "";
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR || !text[0]) {
        wsprintfA(text, "error %u", static_cast<unsigned>(result));
    }
    wsprintfA(g_error, "no sound device (wave-out: %s)", text);
    return g_error;
}

}  // namespace quillet
