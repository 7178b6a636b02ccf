#include "patch/hex_text.h"

namespace quillet {

namespace {

// Writes the digits of `value` in `base`, most significant first, and returns the end.
char* Digits(uint64_t value, unsigned base, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[kHexTextMax * 2];
    int count = 0;
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    *out = '\0';
    return out;
}

}  // namespace

char* HexText(uint64_t value, char* out) {
    Digits(value, 16, out);
    return out;
}

char* DecimalText(int64_t value, char* out) {
    char* at = out;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    Digits(magnitude, 10, at);
    return out;
}

}  // namespace quillet
