#include "player/ramp_gains.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUILLET_RAMP_OCTETS
#include <immintrin.h>
#endif

namespace quillet {

namespace {

// The gains of frames k..`last` - 1 one addition after another, from those of frame k; leaves
// those of frame `last` in `left` and `right`.
[[maybe_unused]] inline void add_serially(float& left, float& right, float left_delta, float right_delta,
                                          uint32_t k, uint32_t last, float* pairs) {
    for (; k < last; ++k) {
        pairs[2 * k] = left;
        pairs[2 * k + 1] = right;
        left += left_delta;
        right += right_delta;
    }
}

}  // namespace

#if defined(__SSE2__)

// The ramp's gains g[k] for frames k = 0..n, where g[k + 1] is the float sum g[k] + delta, for
// the left and right side at once, into `pairs` (room for n + 4 frames).
//
// The sums depend on each other and a float sum cannot be regrouped, so the table is guessed
// and checked: from a frame k whose gains are known, g[k + j] is guessed as g[k] + j * c, where
// c is what the first addition added (right while a gain stays within one power of two, so for
// most of a ramp), and each guess is checked against one addition to the frame before it,
// four frames at a time. The first wrong guess is replaced by that checked sum and the
// guessing starts again from it. Every gain left in the table is thus the serial sum.
void fill_ramp_gains(float left, float right, float left_delta, float right_delta, uint32_t n, float* pairs) {
    const __m128 delta = _mm_setr_ps(left_delta, right_delta, left_delta, right_delta);
    __m128 known = _mm_setr_ps(left, right, left, right);  // the gains of frame k, twice
    uint32_t k = 0;
    for (;;) {
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs + 2 * k), known);
        if (k >= n) {
            return;
        }
        const __m128 growth = _mm_sub_ps(_mm_add_ps(known, delta), known);
        // The guesses move on by four growths a step; each is checked anyway.
        const __m128 four = _mm_mul_ps(_mm_set1_ps(4), growth);
        __m128 first =
            _mm_add_ps(known, _mm_mul_ps(_mm_setr_ps(1, 1, 2, 2), growth));  // frames k + j, k + j + 1
        __m128 second = _mm_add_ps(known, _mm_mul_ps(_mm_setr_ps(3, 3, 4, 4), growth));
        __m128 before = known;  // lanes 0, 1: the checked gains of frame k + j - 1
        uint32_t j = 1;
        for (;;) {
            _mm_storeu_ps(pairs + 2 * (k + j), first);
            _mm_storeu_ps(pairs + 2 * (k + j) + 4, second);
            const __m128 first_sums = _mm_add_ps(_mm_movelh_ps(before, first), delta);
            const __m128 second_sums =
                _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 3, 2)), delta);
            const __m128i first_right =
                _mm_cmpeq_epi32(_mm_castps_si128(first_sums), _mm_castps_si128(first));
            const __m128i second_right =
                _mm_cmpeq_epi32(_mm_castps_si128(second_sums), _mm_castps_si128(second));
            if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(first_right, second_right))) == 0xF) {
                j += 4;
                if (k + j > n) {
                    return;
                }
                before = _mm_movehl_ps(second, second);
                first = _mm_add_ps(first, four);
                second = _mm_add_ps(second, four);
                continue;
            }
            const unsigned wrong =
                ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(first_right)) |
                                       _mm_movemask_ps(_mm_castsi128_ps(second_right)) << 4) &
                0xFF;
            // The first wrong frame takes its checked sum and the guessing starts from it.
            const uint32_t q = static_cast<uint32_t>(std::countr_zero(wrong)) / 2;
            const __m128 sums = q < 2 ? first_sums : second_sums;
            known = q % 2 == 0 ? _mm_movelh_ps(sums, sums) : _mm_movehl_ps(sums, sums);
            known = _mm_movelh_ps(known, known);
            k += j + q;
            break;
        }
    }
}

#else

void fill_ramp_gains(float left, float right, float left_delta, float right_delta, uint32_t n, float* pairs) {
    add_serially(left, right, left_delta, right_delta, 0, n, pairs);
    pairs[2 * n] = left;
    pairs[2 * n + 1] = right;
}

#endif

#if QUILLET_RAMP_OCTETS

constexpr uint32_t kSerialFrames = 8;  // past the crossings at frames 1, 2 and 4

// The guessing and checking of fill_ramp_gains, eight frames a step: each frame is checked
// against the sum of the frame before it (the last of the step before, or a neighbour within
// the step: the pairs turned one place across the vector) and the delta.
__attribute__((target("avx2"))) void fill_ramp_gains_octets(float left, float right, float left_delta,
                                                            float right_delta, uint32_t n, float* pairs) {
    // A ramp from 0 crosses a power of two at frames 1, 2, 4, 8, ...: its first frames are
    // added one after another instead of restarting the guesses after one to four frames.
    uint32_t k = 0;
    if ((left == 0.0f && left_delta != 0.0f) || (right == 0.0f && right_delta != 0.0f)) {
        k = n < kSerialFrames ? n : kSerialFrames;
        add_serially(left, right, left_delta, right_delta, 0, k, pairs);
    }
    const __m128 delta = _mm_setr_ps(left_delta, right_delta, left_delta, right_delta);
    const __m256 deltas = _mm256_set_m128(delta, delta);
    const __m256 first_multiples = _mm256_setr_ps(1, 1, 2, 2, 3, 3, 4, 4);
    const __m256 second_multiples = _mm256_setr_ps(5, 5, 6, 6, 7, 7, 8, 8);
    constexpr int kPairBefore = _MM_SHUFFLE(2, 1, 0, 3);   // pairs 3 0 1 2
    __m128 known = _mm_setr_ps(left, right, left, right);  // the gains of frame k, twice
    for (;;) {
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs + 2 * k), known);
        if (k >= n) {
            return;
        }
        const __m128 growth = _mm_sub_ps(_mm_add_ps(known, delta), known);
        const __m256 base = _mm256_set_m128(known, known);
        const __m256 step = _mm256_set_m128(growth, growth);
        const __m256 eight = _mm256_mul_ps(_mm256_set1_ps(8), step);
        __m256 first = _mm256_add_ps(base, _mm256_mul_ps(first_multiples, step));
        __m256 second = _mm256_add_ps(base, _mm256_mul_ps(second_multiples, step));
        __m256d before = _mm256_castpd128_pd256(_mm_castps_pd(known));  // pair 0: frame k + j - 1
        uint32_t j = 1;
        for (;;) {
            _mm256_storeu_ps(pairs + 2 * (k + j), first);
            _mm256_storeu_ps(pairs + 2 * (k + j) + 8, second);
            const __m256d turned_first = _mm256_permute4x64_pd(_mm256_castps_pd(first), kPairBefore);
            const __m256d turned_second = _mm256_permute4x64_pd(_mm256_castps_pd(second), kPairBefore);
            const __m256 first_sums =
                _mm256_add_ps(_mm256_castpd_ps(_mm256_blend_pd(turned_first, before, 1)), deltas);
            const __m256 second_sums =
                _mm256_add_ps(_mm256_castpd_ps(_mm256_blend_pd(turned_second, turned_first, 1)), deltas);
            const __m256i first_right =
                _mm256_cmpeq_epi32(_mm256_castps_si256(first_sums), _mm256_castps_si256(first));
            const __m256i second_right =
                _mm256_cmpeq_epi32(_mm256_castps_si256(second_sums), _mm256_castps_si256(second));
            if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(first_right, second_right))) ==
                0xFF) {
                j += 8;
                if (k + j > n) {
                    return;
                }
                before = turned_second;
                first = _mm256_add_ps(first, eight);
                second = _mm256_add_ps(second, eight);
                continue;
            }
            // The first wrong frame takes its checked sum and the guessing starts from it.
            const unsigned right_mask =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(first_right))) |
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(second_right))) << 8;
            const uint32_t q = static_cast<uint32_t>(std::countr_zero(~right_mask & 0xFFFFu)) / 2;
            const __m256 sums = q < 4 ? first_sums : second_sums;
            const __m256i pick = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
            const __m256 pair = _mm256_permutevar8x32_ps(
                sums, _mm256_add_epi32(pick, _mm256_set1_epi32(static_cast<int>(2 * (q % 4)))));
            known = _mm256_castps256_ps128(pair);
            k += j + q;
            break;
        }
    }
}

#endif

}  // namespace quillet
