// Starting, stopping and feeding the looping output. The window's thread (or whoever calls
// start_song) loads the module and pre-fills the whole buffer; from then on only the output
// thread touches the song, and the two share nothing but the atomic fields of Player.
#include "player/control.h"

#include <cstring>

#include "platform/heap.h"
#include "platform/player_platform.h"
#include "player/loader.h"
#include "player/source.h"
#include "player/render.h"
#include "player/units.h"

namespace quillet {

namespace {

constexpr uint32_t kBlockBytes = kWaveBufferBytes / kWaveBlocks;  // 4096
constexpr uint32_t kPollMilliseconds = 5;
constexpr int32_t kVolumeBase = 80;             // volume v in 1..64 divides by 80 - v
constexpr int32_t kSilentDivisor = 2147483600;  // every converted sample becomes 0
constexpr size_t kTitleClearBytes = 4;

PlayerPlatform& platform_of(Player& player) {
    return player.platform ? *player.platform : system_player_platform();
}

void output_thread_entry(void* player) { output_thread(*static_cast<Player*>(player)); }

// Steps shared by stop_song and the play-once end: forget the thread's position in the buffer,
// close the device, release the song.
void release_device_and_song(Player& player) {
    player.write_block = 0;
    if (AudioDevice* device = player.device) {
        player.device = nullptr;
        device->close();
    }
    if (Heap* heap = player.heap) {
        player.heap = nullptr;
        heap_destroy(heap);
        player.stats_index.store(0);
        for (BlockStats& stats : player.block_stats) {
            stats.levels.store(0);
            stats.time_ms.store(0);
        }
        std::memset(player.title, 0, kTitleClearBytes);
    }
}

// Everything set up so far goes; the player is idle again.
void* fail_start(Player& player) {
    stop_song(player);
    return nullptr;
}

}  // namespace

void* start_song(Player& player, const void* source, uintptr_t size, uint32_t flags) {
    stop_song(player);
    if (!source) return nullptr;

    player.play_once = (flags & SONG_PLAY_ONCE) ? 1 : 0;
    player.paused.store((flags & SONG_START_PAUSED) ? 1 : 0);
    if (player.volume_divisor.load() == 0) player.volume_divisor.store(kFullVolumeDivisor);

    PlayerPlatform& platform = platform_of(player);
    // A device that did not open is noticed when the buffer is written to it.
    player.device = platform.open_device();

    player.heap = heap_create();
    if (!player.heap) return fail_start(player);

    open_source(player, source, static_cast<uint32_t>(size));
    bool loaded = load_module(player);
    if (!loaded) return fail_start(player);

    if (player.device) player.device->prepare(player.wave_buffer, kWaveBufferBytes);

    // The whole buffer holds the song's first 16 blocks before the device sees it. A play-once
    // song that ends in here closes the device, so the write below fails.
    do {
        if (!render_block(player)) {
            finish_play_once(player);
            break;
        }
    } while (player.write_block != 0);

    player.stop_request.store(0);
    if (!player.device || !player.device->write()) return fail_start(player);

    player.thread = platform.start_thread(output_thread_entry, &player);
    if (!player.thread) return fail_start(player);
    return &player.device;
}

void stop_song(Player& player) {
    if (PlayerThread* thread = player.thread) {
        player.stop_request.store(1);
        platform_of(player).join_thread(thread);
    }
    player.thread = nullptr;
    release_device_and_song(player);
}

void finish_play_once(Player& player) {
    player.stop_request.store(1);
    // The thread (when this runs on it) is not forgotten here: it is about to end by itself,
    // and the next stop_song waits for that before a new song may use the buffers.
    release_device_and_song(player);
}

void output_thread(Player& player) {
    PlayerPlatform& platform = platform_of(player);
    for (;;) {
        player.play_position = player.device->position();
        uint32_t playing = (player.play_position / kBlockBytes) % kWaveBlocks;
        for (;;) {
            platform.sleep(kPollMilliseconds);
            if (player.stop_request.load()) return;
            if (player.write_block == playing) break;
            // Catching up after a stall renders one block per sleep, without asking again.
            if (!player.paused.load())
                player.stats_index.store((player.stats_index.load() + 1) % kWaveBlocks);
            if (!render_block(player)) finish_play_once(player);
        }
    }
}

void pause_song(Player& player) { player.paused.store(1); }

void resume_song(Player& player) { player.paused.store(0); }

void set_song_volume(Player& player, uint32_t volume) {
    int32_t divisor = kFullVolumeDivisor;
    if (volume == 0) {
        divisor = kSilentDivisor;
    } else if (volume <= kFullVolume) {
        divisor = kVolumeBase - static_cast<int32_t>(volume);
    }
    player.volume_divisor.store(divisor);
}

uint32_t current_levels(const Player& player) {
    return player.block_stats[player.stats_index.load() % kWaveBlocks].levels.load();
}

uint32_t current_play_time(const Player& player) {
    return player.block_stats[player.stats_index.load() % kWaveBlocks].time_ms.load();
}

const char* song_title(const Player& player) { return player.title; }

void* start_song(const void* source, uintptr_t size, uint32_t flags) {
    return start_song(the_player(), source, size, flags);
}
void stop_song() { stop_song(the_player()); }
void pause_song() { pause_song(the_player()); }
void resume_song() { resume_song(the_player()); }
void set_song_volume(uint32_t volume) { set_song_volume(the_player(), volume); }
uint32_t current_levels() { return current_levels(the_player()); }
uint32_t current_play_time() { return current_play_time(the_player()); }
const char* song_title() { return song_title(the_player()); }

}  // namespace quillet
