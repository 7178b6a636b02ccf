// The player's units: the ranges of volume, fade, panning and envelope values, the sizes the
// format fixes, and the output clock and block. Every player file takes them from here.
#pragma once

#include <cstdint>

#include "platform/audio_device.h"

namespace quillet {

// Channel, sample and global volume run 0..64; so does the output volume of set_song_volume.
inline constexpr int32_t kFullVolume = 64;
// The fade-out volume falls from 65536 (nothing faded) to 0 once a note is released.
inline constexpr int32_t kFullFade = 65536;
// Panning runs 0 (left) .. 255 (right); 128 is the middle.
inline constexpr int32_t kFullPanning = 255;
inline constexpr int32_t kCentrePanning = 128;
// Envelope values run 0..64; a panning envelope at 32 leaves the panning as it is.
inline constexpr int32_t kFullEnvelope = 64;
inline constexpr int32_t kCentreEnvelope = 32;

// Sizes the format fixes.
inline constexpr uint32_t kNoteCount = 96;         // cell notes 1..96
inline constexpr uint32_t kSampleSlots = 16;       // samples an instrument may hold
inline constexpr uint32_t kEnvelopePoints = 12;    // points an envelope may hold
inline constexpr uint32_t kMaxChannels = 64;       // channels a module may have
inline constexpr int32_t kPanningNibbleUnit = 16;  // E8y and the volume column's Cy: y * 16

// Periods: the linear table has 64 units per semitone; portamentos move in steps of 4 units.
inline constexpr int32_t kLinearUnitsPerSemitone = 64;
inline constexpr int32_t kPortaPeriodUnit = 4;

// The output: kOutputRate frames per second (the sound device's rate), rendered in blocks of
// 1024 frames.
inline constexpr uint32_t kBlockFrames = 1024;

// Every change of a voice's volumes is spread over this many output frames (a volume ramp):
// about 2.9 ms, long enough that a step in volume does not click, and shorter than the 470
// frames of the shortest tick an Fxx command can set (255 BPM), so that a ramp begun at a tick
// ends before the next one.
inline constexpr int16_t kRampFrames = 139;

}  // namespace quillet
