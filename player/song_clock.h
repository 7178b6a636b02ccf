// The song clock of a replay: which row and tick begin next, where a play ends and the next
// begins. The renderer runs it between the slices it mixes; the length measure runs it alone.
#pragma once

#include <cstdint>

#include "player/sequencer.h"
#include "player/song.h"

namespace quillet {

// next_order of a play-once song whose last row is playing: the song ends where the next
// row would begin, after every tick of the last one has sounded.
constexpr int32_t kSongEnds = -2;

// Where a looping song goes on after its last order.
inline int32_t restart_order(const Replay& replay) {
    return replay.module->restart_position < replay.module->song_length ? replay.module->restart_position : 0;
}

// Picks the position of the row after the current one when the row asked for no jump: the
// next row, the next order, or at the song's end its restart position (the end itself for a
// play-once replay).
inline void choose_next_position(Replay& replay, bool play_once) {
    const Pattern& pattern = replay.module->patterns[replay.module->orders[replay.order_index]];
    if (static_cast<int16_t>(replay.row + 1) < static_cast<int16_t>(pattern.row_count)) {
        replay.next_row = static_cast<int32_t>(replay.row + 1);
        return;
    }
    replay.next_row = 0;
    if (replay.order_index + 1 < replay.module->song_length) {
        replay.next_order = static_cast<int32_t>(replay.order_index + 1);
    } else if (play_once) {
        replay.next_order = kSongEnds;
    } else {
        replay.next_order = restart_order(replay);
    }
}

// True where a play of a play-once song has ended: the row after its last would begin now.
inline bool at_play_end(const Replay& replay) { return replay.tick == 0 && replay.next_order == kSongEnds; }

// At a play's end, another of `plays` (0: for ever) begins from the restart position, as a
// looping song goes on, and is counted; false, with nothing changed, after the last.
inline bool start_next_play(Replay& replay, uint32_t& plays) {
    if (plays == 1) return false;
    if (plays) --plays;
    replay.next_order = restart_order(replay);
    return true;
}

// Runs the row or tick that begins now and starts the tick's frame count. False, with nothing
// run, where a play-once song (`play_once`) has ended. Always inlined into each caller, so
// that the block loop makes no call for it (docs/performance.md).
[[gnu::always_inline]] inline bool begin_tick(Replay& replay, bool play_once) {
    if (replay.tick == 0) {
        if (replay.next_order == kSongEnds) return false;
        if (replay.next_order >= 0) replay.order_index = static_cast<uint32_t>(replay.next_order);
        if (replay.next_row >= 0) replay.row = static_cast<uint32_t>(replay.next_row);
        replay.next_order = -1;
        replay.next_row = -1;
        play_row(replay);
        if (replay.next_row == -1) choose_next_position(replay, play_once);
    } else {
        play_tick(replay);
    }
    replay.tick++;
    // A tick always lasts at least one frame, so a record without a tempo cannot stall here.
    replay.tick_frames_left = replay.tick_frames != 0 ? replay.tick_frames : 1;
    // "Reached" includes passing: at speed 0 every tick starts a row.
    if (replay.tick >= replay.speed + replay.row_delay_ticks) {
        replay.tick = 0;
        replay.row_delay_ticks = 0;
    }
    return true;
}

}  // namespace quillet
