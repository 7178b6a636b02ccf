// The block renderer and its song clock.
#include "player/render.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/control.h"
#include "player/mixer.h"
#include "player/sequencer.h"
#include "player/units.h"
#include "player/wide_vectors.h"

namespace quillet {
namespace {

constexpr uint32_t kFramesPerMs = kOutputRate / 1000;
constexpr uint32_t kLevelMask = 0xFFFF;

// next_order of a play-once song whose last row is playing: the song ends where the next
// row would begin, after every tick of the last one has sounded.
constexpr int32_t kSongEnds = -2;

// Where a looping song goes on after its last order.
int32_t restart_order(const Song& song) {
    return song.restart_position < song.song_length ? song.restart_position : 0;
}

// Picks the position of the row after the current one when the row asked for no jump: the
// next row, the next order, or at the song's end its restart position (the end itself for a
// play-once song).
void choose_next_position(Player& player) {
    Song& song = player.song;
    const Pattern& pattern = song.patterns[song.orders[song.order_index]];
    if (static_cast<int16_t>(song.row + 1) < static_cast<int16_t>(pattern.row_count)) {
        song.next_row = static_cast<int32_t>(song.row + 1);
        return;
    }
    song.next_row = 0;
    if (song.order_index + 1 < song.song_length) {
        song.next_order = static_cast<int32_t>(song.order_index + 1);
    } else if (player.play_once) {
        song.next_order = kSongEnds;
    } else {
        song.next_order = restart_order(song);
    }
}

// True where a play of a play-once song has ended: the row after its last would begin now.
bool at_play_end(const Song& song) { return song.tick == 0 && song.next_order == kSongEnds; }

// At a play's end, another of `plays` (0: for ever) begins from the restart position, as a
// looping song goes on, and is counted; false, with nothing changed, after the last.
bool start_next_play(Song& song, uint32_t& plays) {
    if (plays == 1) return false;
    if (plays) --plays;
    song.next_order = restart_order(song);
    return true;
}

// Runs the row or tick that begins now and starts the tick's frame count. False when a
// play-once song has ended (the player has been released). Always inlined: with the length
// measure as its second caller the compiler would keep it apart, which costs the patch
// program (which never measures) a call in its block loop and some bytes.
[[gnu::always_inline]] inline bool begin_tick(Player& player) {
    Song& song = player.song;
    if (song.tick == 0) {
        if (song.next_order == kSongEnds) {
            finish_play_once(player);
            return false;
        }
        if (song.next_order >= 0) song.order_index = static_cast<uint32_t>(song.next_order);
        if (song.next_row >= 0) song.row = static_cast<uint32_t>(song.next_row);
        song.next_order = -1;
        song.next_row = -1;
        play_row(song);
        if (song.next_row == -1) choose_next_position(player);
    } else {
        play_tick(song);
    }
    song.tick++;
    // A tick always lasts at least one frame, so a record without a tempo cannot stall here.
    song.tick_frames_left = song.tick_frames != 0 ? song.tick_frames : 1;
    // "Reached" includes passing: at speed 0 every tick starts a row.
    if (song.tick >= song.speed + song.row_delay_ticks) {
        song.tick = 0;
        song.row_delay_ticks = 0;
    }
    return true;
}

// Mixes what is left of the current tick, as far as the block has room, into mix_buffer from
// frame `done` on; returns the frames of the block mixed so far.
[[gnu::always_inline]] inline uint32_t mix_tick(Player& player, uint32_t done) {
    Song& song = player.song;
    const uint32_t missing = kBlockFrames - done;
    const uint32_t frames = song.tick_frames_left < missing ? song.tick_frames_left : missing;
    mix_voices(song, player.mix_buffer, done, frames);
    song.play_time_ms += frames / kFramesPerMs;
    song.tick_frames_left -= frames;
    return done + frames;
}

// Mixes the song into mix_buffer for one block. False when a play-once song has ended.
bool mix_block(Player& player) {
    Song& song = player.song;
    uint32_t done = 0;
    while (done < kBlockFrames) {
        if (song.tick_frames_left == 0 && !begin_tick(player)) return false;
        done = mix_tick(player, done);
    }
    return true;
}

// Mixes one block of a song played `plays` times; returns the frames before the last play's
// end (the whole block before it).
uint32_t mix_plays_block(Player& player, uint32_t& plays) {
    Song& song = player.song;
    uint32_t done = 0;
    while (done < kBlockFrames) {
        if (song.tick_frames_left == 0) {
            if (at_play_end(song) && !start_next_play(song, plays)) break;
            begin_tick(player);
        }
        done = mix_tick(player, done);
    }
    return done;
}

}  // namespace

// Rounds to the nearest integer, ties to even, for |value| below 2^22. Where floats are
// evaluated in their own precision, adding and removing 1.5 * 2^23 does it in two additions
// (the compiler may not fold them); elsewhere the library call does.
inline float round_half_even(float value) {
    if constexpr (FLT_EVAL_METHOD == 0) {
        constexpr float kRoundingBias = 12582912.0f;  // 1.5 * 2^23
        return (value + kRoundingBias) - kRoundingBias;
    } else {
        return std::nearbyint(value);
    }
}

// Clamps to the 16-bit range first (a NaN becomes -32768), so the rounding stays exact.
inline int32_t round_and_clamp(float mixed) {
    constexpr float kLowest = -32768.0f, kHighest = 32767.0f;
    float value = mixed > kLowest ? mixed : kLowest;
    value = value < kHighest ? value : kHighest;
    return static_cast<int32_t>(round_half_even(value));
}

int16_t convert_sample(float mixed, int32_t volume_divisor) {
    // An unset divisor (0) plays at full volume rather than dividing by zero.
    const int32_t divisor = volume_divisor != 0 ? volume_divisor : kFullVolumeDivisor;
    // Samples are scaled by the full-volume divisor, so that full volume divides it out again.
    return static_cast<int16_t>(round_and_clamp(mixed) * kFullVolumeDivisor / divisor);
}

namespace {

#if defined(__SSE2__)
constexpr uint32_t kSamplesPerVector = 8;  // 16-bit samples in a vector register
static_assert(2 * kBlockFrames % kSamplesPerVector == 0, "a block is whole groups of eight samples");
#endif

#if QUILLET_WIDE_VECTORS
// convert_full_volume and sum_magnitudes in one, sixteen samples at a time: the same clamp,
// conversion and pack (in lane pairs, put back in order), and the magnitudes of the converted
// values (all within the 16-bit range) summed left and right in turn.
QUILLET_WIDE_CODE void convert_full_volume_wide(const float* mixed, int16_t* out, uint32_t& left_sum,
                                                uint32_t& right_sum) {
    const __m256 lowest = _mm256_set1_ps(-32768.0f), highest = _mm256_set1_ps(32767.0f);
    __m256i sums = _mm256_setzero_si256();
    for (uint32_t i = 0; i < 2 * kBlockFrames; i += 2 * kSamplesPerVector) {
        const __m256 a = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(mixed + i), lowest), highest);
        const __m256 b = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(mixed + i + 8), lowest), highest);
        const __m256i first = _mm256_cvtps_epi32(a);
        const __m256i second = _mm256_cvtps_epi32(b);
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
        sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_abs_epi32(first), _mm256_abs_epi32(second)));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    left_sum = lanes[0] + lanes[2] + lanes[4] + lanes[6];
    right_sum = lanes[1] + lanes[3] + lanes[5] + lanes[7];
}
#endif

// Converts one block at full volume: clamped, rounded to nearest even, stored as 16 bits.
void convert_full_volume(const float* mixed, int16_t* out) {
#if defined(__SSE2__)
    // Eight samples at a time: max/min clamp (a NaN becomes the lower bound, as below), the
    // conversion rounds by the default mode (to nearest, ties to even), the pack stores.
    const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
    for (uint32_t i = 0; i < 2 * kBlockFrames; i += kSamplesPerVector) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mixed + i), lowest), highest);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mixed + i + 4), lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#else
    for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) out[i] = static_cast<int16_t>(round_and_clamp(mixed[i]));
#endif
}

// The absolute value of a stored sample.
uint32_t magnitude(int16_t sample) { return sample < 0 ? uint32_t(-int32_t{sample}) : uint32_t(sample); }

// Sums the magnitudes of the left and of the right samples of a converted block.
void sum_magnitudes(const int16_t* out, uint32_t& left_sum, uint32_t& right_sum) {
    uint32_t left = 0, right = 0;
    for (uint32_t i = 0; i < 2 * kBlockFrames; i += 2) {
        left += magnitude(out[i]);
        right += magnitude(out[i + 1]);
    }
    left_sum = left;
    right_sum = right;
}

}  // namespace

void convert_block(const float* mixed, int16_t* out, int32_t volume_divisor, uint32_t& left_sum,
                   uint32_t& right_sum) {
    if (volume_divisor == kFullVolumeDivisor || volume_divisor == 0) {
        // Full volume multiplies and divides by 16: the division can go.
#if QUILLET_WIDE_VECTORS
        if (has_wide_vectors()) {
            convert_full_volume_wide(mixed, out, left_sum, right_sum);
            return;
        }
#endif
        convert_full_volume(mixed, out);
    } else {
        for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) out[i] = convert_sample(mixed[i], volume_divisor);
    }
    sum_magnitudes(out, left_sum, right_sum);
}

namespace {

// Converts the mixed block into block `write_block` of the wave buffer, keeps its levels and
// moves on to the next block.
[[gnu::always_inline]] inline void finish_block(Player& player) {
    int16_t* out = player.wave_buffer + player.write_block * kBlockFrames * 2;
    uint32_t left_sum = 0, right_sum = 0;
    convert_block(
        player.mix_buffer, out, player.volume_divisor.load(std::memory_order_relaxed), left_sum, right_sum);
    player.write_block = (player.write_block + 1) % kWaveBlocks;
    const uint32_t levels =
        ((left_sum / kBlockFrames) & kLevelMask) << 16 | ((right_sum / kBlockFrames) & kLevelMask);
    player.block_stats[player.write_block].levels.store(levels, std::memory_order_relaxed);
}

void keep_play_time(Player& player) {
    player.block_stats[player.write_block].time_ms.store(player.song.play_time_ms, std::memory_order_relaxed);
}

}  // namespace

void render_block(Player& player) {
    std::memset(player.mix_buffer, 0, sizeof player.mix_buffer);
    if (!player.paused.load(std::memory_order_relaxed)) {
        if (!mix_block(player)) return;
        keep_play_time(player);
    }
    finish_block(player);
}

uint32_t render_plays_block(Player& player, uint32_t& plays) {
    player.play_once = 1;
    std::memset(player.mix_buffer, 0, sizeof player.mix_buffer);
    const uint32_t frames = mix_plays_block(player, plays);
    keep_play_time(player);
    finish_block(player);
    return frames;
}

uint64_t measure_play_once(Player& player, uint32_t plays, uint64_t max_frames) {
    Song& song = player.song;
    player.play_once = 1;
    uint64_t frames = 0;
    while (frames < max_frames) {
        // After the last play begin_tick ends the song.
        if (at_play_end(song)) start_next_play(song, plays);
        if (!begin_tick(player)) return frames;
        frames += song.tick_frames_left;
    }
    return max_frames;
}

}  // namespace quillet
