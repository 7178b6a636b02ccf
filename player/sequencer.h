// The sequencer: rows and ticks over all channels, the volume column, key-off, and the effect
// dispatch through tables of handlers.
#pragma once

#include "player/song.h"

namespace quillet {

// Runs the first tick of the current row for every channel.
void play_row(Replay& replay);
// Runs the current tick (1 or more) of the current row for every channel.
void play_tick(Replay& replay);
// tick_frames := 120000 / bpm, 120000 for a bpm of 0.
void set_bpm(Replay& replay, uint32_t bpm);

}  // namespace quillet
