#include "player/ramp_gains.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUILLET_RAMP_OCTETS
#include <immintrin.h>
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

#if QUILLET_RAMP_OCTETS

namespace {

// A positive normal float g is M * u with the integer M in [2^23, 2^24) and u its binade's
// ulp (2^(E - 150) for the biased exponent E). Every float of the binade is a multiple of u,
// so g + d, while it stays there, rounds to g plus the multiple of u nearest to d: the same C
// for every g of the binade, unless d lies halfway between two multiples (then the rounding
// goes to the even M and depends on g).
constexpr uint32_t kMantissaBits = 23;
constexpr uint32_t kMantissaMask = (uint32_t{1} << kMantissaBits) - 1;
constexpr uint32_t kBinadeStart = uint32_t{1} << kMantissaBits;  // M of 2^e
constexpr uint32_t kBinadeEnd = uint32_t{1} << (kMantissaBits + 1);
constexpr uint32_t kSignBit = uint32_t{1} << 31;
constexpr uint32_t kExponentMask = 0xFF;
constexpr uint32_t kLargestExponent = 0xFE;  // of a finite float
constexpr uint32_t kMaxShift = 40;           // C is 0 long before; keeps the shifts defined
constexpr uint32_t kEndless = UINT32_MAX;    // the additions leave the gain as it is

}  // namespace

RampLine ramp_line(float gain, float delta) {
    const uint32_t g = std::bit_cast<uint32_t>(gain);
    const uint32_t d = std::bit_cast<uint32_t>(delta);
    if ((d & ~kSignBit) == 0) {
        // g + 0 is g, but for -0 + +0; the step keeps the delta's sign so that -0 stays -0.
        return g == kSignBit && d == 0 ? RampLine{0.0f, 0, 0} : RampLine{delta, 0, kEndless};
    }
    const uint32_t e = g >> kMantissaBits;  // the sign bit makes a negative gain's too large
    const uint32_t de = (d >> kMantissaBits) & kExponentMask;
    // The plain additions for a gain that is not positive and normal with a normal ulp, for a
    // subnormal delta, and for a delta of at least the binade's start (no two steps in it).
    if (e <= kMantissaBits + 1 || e >= kLargestExponent || de == 0 || de >= e) {
        return {0.0f, 0, 0};
    }
    const uint32_t shift = e - de < kMaxShift ? e - de : kMaxShift;
    const uint64_t dm = (d & kMantissaMask) | kBinadeStart;  // |d| = dm * u / 2^shift
    const uint64_t half = uint64_t{1} << (shift - 1);
    if ((dm & (2 * half - 1)) == half) {
        return {0.0f, 0, 0};  // halfway: the rounding depends on g
    }
    const uint32_t c = static_cast<uint32_t>((dm + half) >> shift);
    const uint32_t m = (g & kMantissaMask) | kBinadeStart;
    const bool down = (d & kSignBit) != 0;
    uint32_t steps = kEndless;
    if (!down) {
        // Up to M + C = 2^24 the sum rounds to M + C (2^(e+1) itself included).
        if (c > 0) {
            steps = (kBinadeEnd - m) / c;
        }
    } else if (m == kBinadeStart) {
        steps = 0;  // below 2^e the ulp halves
    } else if (c > 0) {
        // Down to M - C = 2^23 + 1; a sum landing on 2^e may round in the finer binade below.
        steps = (m - kBinadeStart - 1) / c;
    }
    const float ulp = std::bit_cast<float>((e - kMantissaBits) << kMantissaBits);
    const float step = static_cast<float>(c) * ulp;
    const int32_t ulps = static_cast<int32_t>(c);
    return {down ? -step : step, down ? -ulps : ulps, steps};
}

namespace {

float advance_line(float gain, const RampLine& line, uint32_t frames) {
    const uint32_t moved = static_cast<uint32_t>(line.ulps) * frames;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(gain) + moved);
}

// Four frames per 256-bit store, four stores a step; writes up to fifteen frames beyond the
// run. Only this loop is built for AVX: the rest of the fill runs between its calls with the
// upper halves of the registers cleared, as code built without AVX must.
__attribute__((target("avx"), noinline)) void write_run_octets(float* to, float left, float right,
                                                               float left_step, float right_step,
                                                               uint32_t frames) {
    const __m256 base = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const __m256 step = _mm256_setr_ps(
        left_step, right_step, left_step, right_step, left_step, right_step, left_step, right_step);
    __m256 v0 = _mm256_add_ps(base, _mm256_mul_ps(_mm256_setr_ps(1, 1, 2, 2, 3, 3, 4, 4), step));
    __m256 v1 = _mm256_add_ps(base, _mm256_mul_ps(_mm256_setr_ps(5, 5, 6, 6, 7, 7, 8, 8), step));
    __m256 v2 = _mm256_add_ps(base, _mm256_mul_ps(_mm256_setr_ps(9, 9, 10, 10, 11, 11, 12, 12), step));
    __m256 v3 = _mm256_add_ps(base, _mm256_mul_ps(_mm256_setr_ps(13, 13, 14, 14, 15, 15, 16, 16), step));
    const __m256 sixteen = _mm256_mul_ps(_mm256_set1_ps(16), step);
    for (uint32_t j = 0; j < frames; j += 16) {
        _mm256_storeu_ps(to + 2 * j, v0);
        _mm256_storeu_ps(to + 2 * j + 8, v1);
        _mm256_storeu_ps(to + 2 * j + 16, v2);
        _mm256_storeu_ps(to + 2 * j + 24, v3);
        v0 = _mm256_add_ps(v0, sixteen);
        v1 = _mm256_add_ps(v1, sixteen);
        v2 = _mm256_add_ps(v2, sixteen);
        v3 = _mm256_add_ps(v3, sixteen);
    }
}

// Ramps whose sides cross at most this many powers of two take the lines; the others (ramps
// from or to 0 above all, which cross one at frames 1, 2, 4, 8, ...) spend less in the
// guessing, whose restarts cost less than working out a line.
constexpr uint32_t kMaxLineCrossings = 1;

// The powers of two a side's gains cross, about (from the exponents of the first and last).
uint32_t crossings(float gain, float delta, uint32_t n) {
    if (delta == 0.0f) {
        return 0;
    }
    const uint32_t first = std::bit_cast<uint32_t>(gain) >> kMantissaBits;  // a sign makes it large
    const uint32_t last = std::bit_cast<uint32_t>(gain + static_cast<float>(n) * delta) >> kMantissaBits;
    return first > last ? first - last : last - first;
}

}  // namespace

// Frames that both sides go straight are written along their lines; the frames where a side
// leaves its binade or its line is unknown take one real addition. A side's line is worked out
// again only where it ends.
void fill_ramp_gains_along_lines(float left, float right, float left_delta, float right_delta, uint32_t n,
                                 float* pairs) {
    pairs[0] = left;
    pairs[1] = right;
    RampLine a{0.0f, 0, 0};
    RampLine b{0.0f, 0, 0};
    uint32_t k = 0;
    while (k < n) {
        if (a.steps == 0) {
            a = ramp_line(left, left_delta);
        }
        if (b.steps == 0) {
            b = ramp_line(right, right_delta);
        }
        uint32_t frames = n - k;
        frames = a.steps < frames ? a.steps : frames;
        frames = b.steps < frames ? b.steps : frames;
        if (frames == 0) {
            // A side whose line goes on takes the same sum by addition.
            left += left_delta;
            right += right_delta;
            a.steps -= a.steps > 0 ? 1 : 0;
            b.steps -= b.steps > 0 ? 1 : 0;
            ++k;
            pairs[2 * k] = left;
            pairs[2 * k + 1] = right;
            continue;
        }
        write_run_octets(pairs + 2 * (k + 1), left, right, a.step, b.step, frames);
        // The point of each line `frames` steps on, from the bit patterns (the integer
        // arithmetic is shorter than converting and multiplying): within the binade the
        // patterns grow by the steps' multiples of the ulp, and the top of the binade, where
        // an ascending line may end, is the pattern of the next power of two.
        left = advance_line(left, a, frames);
        right = advance_line(right, b, frames);
        a.steps -= frames;
        b.steps -= frames;
        k += frames;
    }
}

void fill_ramp_gains_octets(float left, float right, float left_delta, float right_delta, uint32_t n,
                            float* pairs) {
    if (crossings(left, left_delta, n) > kMaxLineCrossings ||
        crossings(right, right_delta, n) > kMaxLineCrossings) {
        fill_ramp_gains(left, right, left_delta, right_delta, n, pairs);
        return;
    }
    fill_ramp_gains_along_lines(left, right, left_delta, right_delta, n, pairs);
}

#endif

}  // namespace quillet
