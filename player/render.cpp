// The block renderer and its song clock.
#include "player/render.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/mixer.h"
#include "player/sequencer.h"
#include "player/song_clock.h"
#include "player/units.h"
#include "player/wide_vectors.h"

namespace quillet {
namespace {

constexpr uint32_t kFramesPerMs = kOutputRate / 1000;
constexpr uint32_t kLevelMask = 0xFFFF;

// Mixes what is left of the current tick, as far as the block has room, into mix_buffer from
// frame `done` on; returns the frames of the block mixed so far.
[[gnu::always_inline]] inline uint32_t mix_tick(Player& player, uint32_t done) {
    Replay& replay = player.replay;
    const uint32_t missing = kBlockFrames - done;
    const uint32_t frames = replay.tick_frames_left < missing ? replay.tick_frames_left : missing;
    mix_voices(replay, player.mix_buffer, done, frames);
    replay.play_time_ms += frames / kFramesPerMs;
    replay.tick_frames_left -= frames;
    return done + frames;
}

// Mixes the song into mix_buffer for one block. False when a play-once song has ended.
bool mix_block(Player& player) {
    Replay& replay = player.replay;
    uint32_t done = 0;
    while (done < kBlockFrames) {
        if (replay.tick_frames_left == 0 && !begin_tick(replay, player.play_once != 0)) return false;
        done = mix_tick(player, done);
    }
    return true;
}

// Mixes one block of a song played `plays` times; returns the frames before the last play's
// end (the whole block before it).
uint32_t mix_plays_block(Player& player, uint32_t& plays) {
    Replay& replay = player.replay;
    uint32_t done = 0;
    while (done < kBlockFrames) {
        if (replay.tick_frames_left == 0) {
            if (at_play_end(replay) && !start_next_play(replay, plays)) break;
            begin_tick(replay, true);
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
    player.block_stats[player.write_block].time_ms.store(player.replay.play_time_ms,
                                                         std::memory_order_relaxed);
}

}  // namespace

bool render_block(Player& player) {
    std::memset(player.mix_buffer, 0, sizeof player.mix_buffer);
    if (!player.paused.load(std::memory_order_relaxed)) {
        if (!mix_block(player)) return false;
        keep_play_time(player);
    }
    finish_block(player);
    return true;
}

uint32_t render_plays_block(Player& player, uint32_t& plays) {
    player.play_once = 1;
    std::memset(player.mix_buffer, 0, sizeof player.mix_buffer);
    const uint32_t frames = mix_plays_block(player, plays);
    keep_play_time(player);
    finish_block(player);
    return frames;
}

}  // namespace quillet
