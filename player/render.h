// The block renderer: one block of 1024 frames, cut at tick boundaries, with the song's rows
// and ticks run between the slices, converted to 16-bit output with the player's volume.
#pragma once

#include "player/player.h"

namespace quillet {

// Renders block `write_block` of `wave_buffer` and advances `write_block`: the song's rows and
// ticks run at their boundaries (or silence while `paused`), `play_time_ms` grows by the whole
// milliseconds of every slice, and the levels go into the next block's statistics. Returns the
// frames of song in the block: kBlockFrames, or fewer when a play-once song ended in it (after
// its last row's last tick). Then the song is ended through finish_play_once (`player.heap` is
// null), the block holds those frames and silence after them, and write_block is not advanced.
uint32_t render_block(Player& player);

// Runs a loaded song's rows and ticks without mixing until its end as a song played `plays`
// times (0: for ever; `play_once` takes the count) and returns its length in frames, at most
// `max_frames`. The song is ended through finish_play_once when its end came within the limit.
uint64_t measure_play_once(Player& player, uint8_t plays, uint64_t max_frames);

// The 16-bit sample for a mixed value: rounded to nearest (ties to even), clamped to
// -32768..32767, times 16 divided by `volume_divisor` (rounding toward zero).
int16_t convert_sample(float mixed, int32_t volume_divisor);

// Converts one block (1024 interleaved frames) of mixed values as convert_sample does, and
// sums the magnitudes of the stored left and of the stored right samples.
void convert_block(const float* mixed, int16_t* out, int32_t volume_divisor, uint32_t& left_sum,
                   uint32_t& right_sum);

}  // namespace quillet
