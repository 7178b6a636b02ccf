// libFuzzer target: any bytes that load as a module are played for a few blocks, so that the
// sequencer, the effect handlers and the renderer meet hostile cells, orders and envelopes
// under the sanitizers.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"
#include "player/render.h"

namespace {

using namespace quillet;

constexpr uint32_t kBlocks = 24;  // half a second of music per input

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Player* player = &fuzz_player();
    if (load_fuzz_song(*player, data, size)) {
        // The last input byte picks a few player settings, so play-once ends, pauses and
        // volumes are reached too.
        const uint8_t knobs = size ? data[size - 1] : 0;
        player->play_once = knobs & 1;
        player->paused = (knobs >> 1 & 7) == 7;
        player->volume_divisor = (knobs & 0x10) ? 16 + (knobs >> 5) : 16;
        player->write_block = 0;
        for (uint32_t block = 0; block < kBlocks && player->heap; ++block) render_block(*player);
    }
    release_fuzz_song(*player);
    return 0;
}
