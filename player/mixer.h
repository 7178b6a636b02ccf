// The software mixer: voice pairs per channel, 32.32 stepping with linear interpolation,
// forward and ping-pong loops, and 139-frame volume ramps into a float mix buffer.
#pragma once

#include "player/song.h"
#include "player/units.h"

namespace quillet {

// Starts `sample` on the channel's voice, moving to the other voice of the pair (which then
// fades out) when the current one is still sounding.
void trigger_voice(Replay& replay, Channel& channel, const Sample* sample);

// Adds `frames` (1..1024) frames of every voice into `mix` (a whole block of interleaved left,
// right floats) from frame `first_frame` on, and advances the voices. The frames after them
// may be read and written back unchanged.
void mix_voices(Replay& replay, float* mix, uint32_t first_frame, uint32_t frames);

}  // namespace quillet
