#include "player/ramp_gains.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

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
    const __m128i four = _mm_set1_epi32(4);
    const __m128i two = _mm_set1_epi32(2);
    __m128 known = _mm_setr_ps(left, right, left, right);  // the gains of frame k, twice
    uint32_t k = 0;
    for (;;) {
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs + 2 * k), known);
        if (k >= n) {
            return;
        }
        const __m128 growth = _mm_sub_ps(_mm_add_ps(known, delta), known);
        __m128i multiples = _mm_setr_epi32(1, 1, 2, 2);  // j, j, j + 1, j + 1
        __m128 before = known;                           // lanes 0, 1: the checked gains of frame k + j - 1
        uint32_t j = 1;
        for (;;) {
            const __m128 first = _mm_add_ps(known, _mm_mul_ps(_mm_cvtepi32_ps(multiples), growth));
            const __m128 second =
                _mm_add_ps(known, _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(multiples, two)), growth));
            _mm_storeu_ps(pairs + 2 * (k + j), first);
            _mm_storeu_ps(pairs + 2 * (k + j) + 4, second);
            const __m128 first_sums = _mm_add_ps(_mm_movelh_ps(before, first), delta);
            const __m128 second_sums =
                _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 0, 3, 2)), delta);
            const int first_right = _mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(first_sums), _mm_castps_si128(first))));
            const int second_right = _mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(second_sums), _mm_castps_si128(second))));
            const unsigned wrong = ~static_cast<unsigned>(first_right | second_right << 4) & 0xFF;
            if (wrong == 0) {
                j += 4;
                if (k + j > n) {
                    return;
                }
                before = _mm_movehl_ps(second, second);
                multiples = _mm_add_epi32(multiples, four);
                continue;
            }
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
    for (uint32_t k = 0;; ++k) {
        pairs[2 * k] = left;
        pairs[2 * k + 1] = right;
        if (k == n) {
            return;
        }
        left += left_delta;
        right += right_delta;
    }
}

#endif

}  // namespace quillet
