// Smaller than the runtime's lround, llround and lroundf in the patch program; these give the
// same results for every value the player rounds (all within range). Out-of-range values have no defined result in either.
#include "runtime/float_rounding.h"

namespace quillet {

namespace {

constexpr double kHalf = 0.5;

}  // namespace

int64_t RoundHalfAway(double value) {
    auto whole = static_cast<int64_t>(value);  // toward zero
    // Exact: below 2^52 the fraction is representable, above it there is none.
    double fraction = value - static_cast<double>(whole);
    if (fraction >= kHalf) ++whole;
    if (fraction <= -kHalf) --whole;
    return whole;
}

}  // namespace quillet

#if defined(__i386__)

extern "C" {

// The C library's entry points (long is 32 bits here).
long lround(double value) { return static_cast<long>(quillet::RoundHalfAway(value)); }
long long llround(double value) { return quillet::RoundHalfAway(value); }
long lroundf(float value) { return static_cast<long>(quillet::RoundHalfAway(value)); }

}  // extern "C"

#endif
