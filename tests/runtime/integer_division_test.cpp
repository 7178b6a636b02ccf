// The patch program's 64-bit division against a plain shift-and-subtract long division. In
// the 32-bit Windows build the runtime library also replaces the compiler library's routines
// for the whole test program, so the `/` and `%` operators here run through it too.
#include "runtime/integer_division.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quillet {
namespace {

struct Division {
    uint64_t quotient;
    uint64_t remainder;
};

// One bit at a time, with no division instruction or routine at all.
Division LongDivision(uint64_t dividend, uint64_t divisor) {
    Division result{0, 0};
    for (int bit = 63; bit >= 0; --bit) {
        bool carry = (result.remainder >> 63) != 0;  // the shift below pushes out a bit
        result.remainder = (result.remainder << 1) | ((dividend >> bit) & 1);
        if (carry || result.remainder >= divisor) {
            result.remainder -= divisor;
            result.quotient |= uint64_t{1} << bit;
        }
    }
    return result;
}

// A spread of values: every bit length, each with a few patterns below its top bit.
std::vector<uint64_t> Samples() {
    std::vector<uint64_t> values{0,
                                 1,
                                 2,
                                 3,
                                 0xFFFFFFFFull,
                                 0x100000000ull,
                                 0x100000001ull,
                                 0xFFFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x80000000ull,
                                 0xFFFFFFFF00000000ull,
                                 0x00000001FFFFFFFFull};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int bits = 1; bits <= 64; ++bits) {
        uint64_t top = uint64_t{1} << (bits - 1);
        values.push_back(top);
        values.push_back(top | (top - 1));
        for (int i = 0; i < 3; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            values.push_back(top | (state & (top - 1)));
        }
    }
    return values;
}

TEST(IntegerDivision, UnsignedMatchesLongDivision) {
    auto values = Samples();
    for (uint64_t dividend : values) {
        for (uint64_t divisor : values) {
            if (divisor == 0) continue;
            Division expected = LongDivision(dividend, divisor);
            uint64_t rest = ~uint64_t{0};
            ASSERT_EQ(DivideUnsigned64(dividend, divisor, &rest), expected.quotient)
                << dividend << " / " << divisor;
            ASSERT_EQ(rest, expected.remainder) << dividend << " % " << divisor;
            ASSERT_EQ(dividend / divisor, expected.quotient);
            ASSERT_EQ(dividend % divisor, expected.remainder);
        }
    }
}

// Quotients round toward zero and a remainder takes the dividend's sign.
TEST(IntegerDivision, SignedOperatorsRoundTowardZero) {
    auto values = Samples();
    for (uint64_t a : values) {
        for (uint64_t b : values) {
            auto dividend = static_cast<int64_t>(a);
            auto divisor = static_cast<int64_t>(b);
            if (divisor == 0) continue;
            if (dividend == std::numeric_limits<int64_t>::min() && divisor == -1) continue;  // overflows
            uint64_t magnitude_a = dividend < 0 ? 0 - a : a;
            uint64_t magnitude_b = divisor < 0 ? 0 - b : b;
            Division expected = LongDivision(magnitude_a, magnitude_b);
            uint64_t quotient = (dividend < 0) != (divisor < 0) ? 0 - expected.quotient : expected.quotient;
            uint64_t remainder = dividend < 0 ? 0 - expected.remainder : expected.remainder;
            ASSERT_EQ(dividend / divisor, static_cast<int64_t>(quotient)) << dividend << " / " << divisor;
            ASSERT_EQ(dividend % divisor, static_cast<int64_t>(remainder)) << dividend << " % " << divisor;
        }
    }
}

}  // namespace
}  // namespace quillet
