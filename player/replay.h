// The start of a replay: a module's channels, voices and clock as its first tick finds them.
#pragma once

#include "player/song.h"

namespace quillet {

// Starts `replay` of `module` at row 0 of order position 0, with its channels, voices and
// fine-tunes in `records`: every channel on the first voice of its pair, that voice at step
// 1.0, the default speed and BPM, full global volume, and each sample's fine-tune as loaded.
void start_replay(Replay& replay, const Module& module, ReplayRecords& records);

}  // namespace quillet
