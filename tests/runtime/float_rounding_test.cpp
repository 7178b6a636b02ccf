// The patch program's rounding against the library's round(), which rounds halves away from
// zero too. In the 32-bit Windows build the runtime library also replaces lround, llround and
// lroundf for the whole test program, so those are checked through the same table.
#include "runtime/float_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillet {
namespace {

std::vector<double> Samples() {
    std::vector<double> values{0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               1.5,
                               -1.5,
                               2.5,
                               -2.5,
                               0.49999999999999994,
                               -0.49999999999999994,
                               1e-300,
                               4503599627370495.5,
                               4503599627370496.0,
                               9007199254740993.0,
                               2147483647.4,
                               -2147483648.4,
                               4611686018427387904.0};
    for (double base : {0.0, 1.0, 2.0, 1000.0, 8363.0, 65535.0, 2147483646.0, 1e12}) {
        for (double offset : {0.5, 0.25, 0.75}) {
            for (double value : {base + offset, -(base + offset)}) {
                values.push_back(value);
                values.push_back(std::nextafter(value, 0.0));
                values.push_back(std::nextafter(value, value * 2 + 1));
            }
        }
    }
    return values;
}

TEST(FloatRounding, HalvesGoAwayFromZero) {
    for (double value : Samples()) {
        auto expected = static_cast<int64_t>(std::round(value));
        EXPECT_EQ(RoundHalfAway(value), expected) << value;
        EXPECT_EQ(std::llround(value), expected) << value;
        if (std::fabs(value) < 2147483647.0) {
            EXPECT_EQ(std::lround(value), expected) << value;
        }
        auto single = static_cast<float>(value);
        if (std::fabs(single) < 16777216.0f) {
            EXPECT_EQ(std::lround(single), static_cast<int64_t>(std::round(single))) << single;
        }
    }
}

}  // namespace
}  // namespace quillet
