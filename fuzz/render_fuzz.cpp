// libFuzzer target: any bytes that load as a module are played for a few blocks, so that the
// sequencer, the effect handlers and the renderer meet hostile cells, orders and envelopes
// under the sanitizers. Each input gets a budget of work rather than of music: a song of 64
// channels at a tempo of one frame per tick costs a thousand times what a four-channel song
// at 125 BPM costs per block, and one such input must not stall the run.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"
#include "player/render.h"

namespace {

using namespace quillet;

constexpr uint32_t kMaxBlocks = 6;
// Channel-ticks plus channel-blocks of mixing one input may spend: six blocks of a
// four-channel song at 125 BPM fit with room, a 64-channel song at the fastest tempo gets one.
constexpr uint32_t kWorkBudget = 2048;
// A faster tempo reaches more rows within the same frames; a module could ask for it itself.
constexpr uint32_t kQuickTempoDivisor = 8;

// What rendering the next block will cost, by the song's current tempo.
uint32_t block_cost(const Replay& replay) {
    const uint32_t tick_frames = replay.tick_frames ? replay.tick_frames : 1;
    return replay.module->channel_count * (kBlockFrames / tick_frames + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Player* player = &fuzz_player();
    if (load_fuzz_song(*player, data, size)) {
        // The last input byte picks a few player settings, so play-once ends, pauses, volumes
        // and quick tempos are reached too.
        const uint8_t knobs = size ? data[size - 1] : 0;
        player->play_once = knobs & 1;
        player->paused = (knobs >> 1 & 7) == 7;
        player->volume_divisor = (knobs & 0x10) ? 16 + (knobs >> 5) : 16;
        player->write_block = 0;
        if (knobs & 0x80) {
            Replay& replay = player->replay;
            replay.tick_frames =
                replay.tick_frames / kQuickTempoDivisor ? replay.tick_frames / kQuickTempoDivisor : 1;
        }
        uint32_t work = 0;
        for (uint32_t block = 0; block < kMaxBlocks; ++block) {
            work += block_cost(player->replay);
            if (block > 0 && work > kWorkBudget) break;
            if (!render_block(*player)) break;  // a play-once song has ended
        }
    }
    release_fuzz_song(*player);
    return 0;
}
