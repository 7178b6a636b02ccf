// The block renderer: one block of 1024 frames, cut at tick boundaries, with the song's rows
// and ticks run between the slices, converted to 16-bit output with the player's volume.
#pragma once

#include "player/player.h"

namespace quillet {

// Renders block `write_block` of `wave_buffer` and advances `write_block`: the replay's rows
// and ticks run at their boundaries (or silence while `paused`), `play_time_ms` grows by the
// whole milliseconds of every slice, and the levels go into the next block's statistics. False
// where a play-once song has ended, where the row after its last would begin once the last row
// has sounded: the block is then left unconverted, and ending the song is the caller's
// (finish_play_once).
bool render_block(Player& player);

// Renders block `write_block` of `wave_buffer` as render_block does (never paused), for a song
// played `plays` times (0: for ever; counted down here) and then ended where a play-once song
// ends, but without ending it: returns how many of the block's frames come before that end,
// kBlockFrames up to the last block. Its rows and ticks run as measure_play_once runs them, so
// the frames returned add up to the length it measures, and they are the frames a looping
// render_block makes.
uint32_t render_plays_block(Player& player, uint32_t& plays);

// The length in output frames of `module` played `plays` times (0: for ever) and then ended as
// a play-once song ends, at most `max_frames`: a replay of its own runs the rows and ticks as
// render_block runs them, without mixing, and leaves every other replay of the module as it
// was. A looping render of that many frames is the song played so.
uint64_t measure_play_once(const Module& module, uint32_t plays, uint64_t max_frames);

// The 16-bit sample for a mixed value: rounded to nearest (ties to even), clamped to
// -32768..32767, times 16 divided by `volume_divisor` (rounding toward zero).
int16_t convert_sample(float mixed, int32_t volume_divisor);

// Converts one block (1024 interleaved frames) of mixed values as convert_sample does, and
// sums the magnitudes of the stored left and of the stored right samples.
void convert_block(const float* mixed, int16_t* out, int32_t volume_divisor, uint32_t& left_sum,
                   uint32_t& right_sum);

}  // namespace quillet
