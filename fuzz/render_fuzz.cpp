// libFuzzer target: any bytes that load as a module are played for a few blocks, so that the
// sequencer, the effect handlers and the renderer meet hostile cells, orders and envelopes
// under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/heap.h"
#include "player/loader.h"
#include "player/render.h"

namespace {

using namespace quillet;

constexpr size_t kFuzzHeapBytes = size_t{16} << 20;
constexpr uint32_t kBlocks = 24;  // half a second of music per input

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<Player> player = std::make_unique<Player>();
    if (size > UINT32_MAX) return 0;
    player->heap = heap_create();
    if (!player->heap) return 0;
    heap_set_budget(player->heap, UINT32_MAX, kFuzzHeapBytes);
    open_source(*player, data, static_cast<uint32_t>(size), SourceKind::memory);
    const bool loaded = load_module(*player);
    close_source(*player);
    if (loaded) {
        // The last input byte picks a few player settings, so play-once ends, pauses and
        // volumes are reached too.
        const uint8_t knobs = size ? data[size - 1] : 0;
        player->play_once = knobs & 1;
        player->paused = (knobs >> 1 & 7) == 7;
        player->volume_divisor = (knobs & 0x10) ? 16 + (knobs >> 5) : 16;
        player->write_block = 0;
        for (uint32_t block = 0; block < kBlocks && player->heap; ++block) render_block(*player);
    }
    if (player->heap) heap_destroy(player->heap);
    player->heap = nullptr;
    return 0;
}
