// The player's state: one song, its heap, the output buffers and the values shared with the
// output thread. One static instance serves the program; tests may make their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/mixer.h"
#include "player/song.h"
#include "player/source.h"
#include "player/units.h"

namespace quillet {

struct Heap;
class AudioDevice;
struct PlayerThread;
class PlayerPlatform;

inline constexpr uint32_t kWaveBlocks = 16;
inline constexpr uint32_t kWaveBufferBytes = kWaveBlocks * kBlockFrames * 4;  // 65536
inline constexpr int32_t kFullVolumeDivisor = 16;

struct BlockStats {
    std::atomic<uint32_t> levels;   // mean |left| in bits 16..31, mean |right| in bits 0..15
    std::atomic<uint32_t> time_ms;  // play_time_ms after the block was rendered
};

// Why the last load failed: the module breaks a rule of the format, or it declares more
// records and samples than the player's heap may hold (kPlayerHeapBytes).
enum class LoadFailure : uint8_t { kNone, kNotAModule, kTooLarge };

struct Player {
    AudioDevice* device;                                  // open output device; null when idle
    PlayerThread* thread;                                 // output thread; null when idle
    Heap* heap;                                           // every record of the song; null when idle
    int16_t wave_buffer[kWaveBlocks * kBlockFrames * 2];  // 16 blocks of 1024 stereo frames
    float mix_buffer[kBlockFrames * 2];                   // the block being rendered, L R L R
    uint32_t write_block;                                 // 0..15, rendered next
    std::atomic<uint32_t> stop_request;                   // non-zero tells the output thread to end
    std::atomic<uint8_t> paused;                          // non-zero: blocks render as silence
    uint8_t play_once;                                    // non-zero: stop at the song's end
    std::atomic<int32_t> volume_divisor;                  // samples * 16 / divisor; 16 full; 0 not set
    BlockStats block_stats[kWaveBlocks];
    std::atomic<uint32_t> stats_index;  // 0..15, the entry the queries read
    char title[24];                     // module name, at most 20 characters, zero-ended
    uint32_t play_position;             // device position in bytes at the last query
    Source source;                      // the source during a load
    LoadFailure load_failure;           // why the last load failed
    Module module;                      // the loaded module; its records are in `heap`
    Replay replay;                      // the replay that render_block plays
    ReplayRecords records;              // the replay's channels, voices and fine-tunes
    PlayerPlatform* platform;           // device, threads and sleep; null for the system's own
};

// The program's one player.
Player& the_player();

}  // namespace quillet
