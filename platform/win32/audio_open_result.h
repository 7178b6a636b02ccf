// The result of the last wave-out open, for audio_device_error, which lives in a file of its
// own: the patch program never asks why the device failed, so it links none of the text.
#pragma once

#include <cstdint>

namespace quillet {

// MMSYSERR_NOERROR (0) when the last open succeeded or none was tried.
uint32_t last_audio_open_result();

}  // namespace quillet
