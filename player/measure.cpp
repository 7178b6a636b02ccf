// The length of a song: a replay of its own over the loaded module, rows and ticks without
// mixing. Kept apart from the renderer, so that a program that never measures (the patch
// program) does not carry it.
#include <cstdint>

#include "player/render.h"
#include "player/replay.h"
#include "player/song_clock.h"

namespace quillet {

uint64_t measure_play_once(const Module& module, uint32_t plays, uint64_t max_frames) {
    ReplayRecords records;
    Replay replay;
    start_replay(replay, module, records);
    uint64_t frames = 0;
    while (frames < max_frames) {
        // After the last play begin_tick reports the end.
        if (at_play_end(replay)) start_next_play(replay, plays);
        if (!begin_tick(replay, true)) return frames;
        frames += replay.tick_frames_left;
    }
    return max_frames;
}

}  // namespace quillet
