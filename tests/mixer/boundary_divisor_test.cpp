// The boundary count by reciprocal (from a call's second count on): the same quotient as the
// division, for steps and distances at the edges of their ranges and at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/boundary_divisor.h"

namespace quillet {
namespace {

// The count as the plain division makes it.
uint64_t divided(int64_t distance, uint64_t step) {
    uint64_t s = step >> BoundaryDivisor::kBoundaryShift;
    if (s == 0) s = BoundaryDivisor::kVanishedStep;
    return ((static_cast<uint64_t>(distance) >> BoundaryDivisor::kBoundaryShift) + s - 1) / s;
}

TEST(BoundaryDivisor, CountsAsTheDivisionDoes) {
    std::vector<uint64_t> steps = {0,
                                   1,
                                   255,
                                   256,
                                   257,
                                   511,
                                   0x100000000,
                                   0xC0000000,
                                   0x17FFFFFFF,
                                   UINT64_MAX,
                                   UINT64_MAX - 255,
                                   uint64_t{1} << 63,
                                   (uint64_t{1} << 40) + 3};
    std::vector<int64_t> distances = {0,
                                      1,
                                      255,
                                      256,
                                      257,
                                      INT64_MAX,
                                      INT64_MAX - 255,
                                      int64_t{1} << 62,
                                      int64_t{3} << 32,
                                      (int64_t{17} << 32) + 5};
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 2000; ++i) {
        steps.push_back(next() >> (next() % 64));
        distances.push_back(static_cast<int64_t>(next() >> (1 + next() % 63)));
    }
    for (const uint64_t step : steps) {
        BoundaryDivisor divisor(step);  // the first count divides, the later ones multiply
        for (const int64_t distance : distances) {
            ASSERT_EQ(BoundaryDivisor(step).frames_to(distance), divided(distance, step))
                << step << " " << distance;
            ASSERT_EQ(divisor.frames_to(distance), divided(distance, step)) << step << " " << distance;
            // Exact multiples of the shifted step and their neighbours.
            const uint64_t s = step >> BoundaryDivisor::kBoundaryShift;
            if (s == 0 || s > (uint64_t{1} << 40)) continue;
            const int64_t whole = static_cast<int64_t>((static_cast<uint64_t>(distance) >> 24) / s * s) << 8;
            for (const int64_t d : {whole, whole + 255, whole + 256, whole > 256 ? whole - 256 : 0}) {
                ASSERT_EQ(BoundaryDivisor(step).frames_to(d), divided(d, step)) << step << " " << d;
                ASSERT_EQ(divisor.frames_to(d), divided(d, step)) << step << " " << d;
            }
        }
    }
}

}  // namespace
}  // namespace quillet
