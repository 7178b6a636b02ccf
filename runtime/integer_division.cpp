// The compiler calls __udivdi3 and its kin for every 64-bit division on 32-bit x86. The
// library's versions each carry their own copy of a long general routine; these share one
// short routine built on the processor's 64-by-32-bit divide.
// The results are the same exact integer quotients and remainders.
#include "runtime/integer_division.h"

namespace quillet {

namespace {

// Divides high:low by `divisor`, which must be greater than `high` so the quotient fits in
// 32 bits; stores the remainder in *remainder.
inline uint32_t DivideWide(uint32_t high, uint32_t low, uint32_t divisor, uint32_t* remainder) {
#if defined(__i386__)
    uint32_t quotient;
    __asm__("divl %4" : "=a"(quotient), "=d"(*remainder) : "a"(low), "d"(high), "rm"(divisor));
    return quotient;
#else
    uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    *remainder = static_cast<uint32_t>(value % divisor);
    return static_cast<uint32_t>(value / divisor);
#endif
}

constexpr int kWordBits = 32;

}  // namespace

uint64_t DivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint32_t high = static_cast<uint32_t>(dividend >> kWordBits);
    uint32_t low = static_cast<uint32_t>(dividend);
    uint32_t divisor_high = static_cast<uint32_t>(divisor >> kWordBits);
    if (divisor_high == 0) {
        // Long division in two 32-bit digits.
        uint32_t word = static_cast<uint32_t>(divisor);
        uint32_t quotient_high = high / word;
        uint32_t rest = 0;
        uint32_t quotient_low = DivideWide(high % word, low, word, &rest);
        *remainder = rest;
        return (static_cast<uint64_t>(quotient_high) << kWordBits) | quotient_low;
    }
    // A divisor of 2^32 or more leaves a quotient below 2^32. Dividing half the dividend by
    // the divisor's top 32 bits (normalised) gives an estimate that is at most one too small
    // after the correction below, so one comparison settles it.
    int shift = __builtin_clz(divisor_high);                                // 0..31
    uint32_t top = static_cast<uint32_t>((divisor << shift) >> kWordBits);  // top bit set
    uint64_t half = dividend >> 1;
    uint32_t unused = 0;
    uint32_t estimate =
        DivideWide(static_cast<uint32_t>(half >> kWordBits), static_cast<uint32_t>(half), top, &unused);
    uint64_t quotient = (static_cast<uint64_t>(estimate) << shift) >> (kWordBits - 1);
    if (quotient != 0) --quotient;
    uint64_t rest = dividend - quotient * divisor;
    if (rest >= divisor) {
        ++quotient;
        rest -= divisor;
    }
    *remainder = rest;
    return quotient;
}

}  // namespace quillet

#if defined(__i386__)

namespace {

// The magnitude of `value` as an unsigned number (exact for the most negative value too).
inline uint64_t Magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

extern "C" {

// The compiler library's entry points, with its contracts: quotients round toward zero, a
// remainder takes the dividend's sign.
uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    return quillet::DivideUnsigned64(dividend, divisor, &rest);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    quillet::DivideUnsigned64(dividend, divisor, &rest);
    return rest;
}

// Quotient and remainder at once, which the compiler asks for where a function needs both.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t rest = 0;
    uint64_t quotient = quillet::DivideUnsigned64(dividend, divisor, &rest);
    if (remainder) *remainder = rest;
    return quotient;
}

int64_t __divdi3(int64_t dividend, int64_t divisor) {
    uint64_t rest = 0;
    uint64_t quotient = quillet::DivideUnsigned64(Magnitude(dividend), Magnitude(divisor), &rest);
    return static_cast<int64_t>((dividend < 0) != (divisor < 0) ? 0 - quotient : quotient);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    uint64_t rest = 0;
    quillet::DivideUnsigned64(Magnitude(dividend), Magnitude(divisor), &rest);
    return static_cast<int64_t>(dividend < 0 ? 0 - rest : rest);
}

}  // extern "C"

#endif
