/*
 * Division yields the lowest digit first, so the digits are collected backwards and then copied
 * out in reverse.
 */
#include "platform/number_text.h"

namespace quillet {

char* NumberText(uint64_t value, unsigned base, char* out, int min_digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[kNumberTextCapacity];
    int count = 0;
    // Runs at least once, so 0 gives "0"; 10 in base 16 with min_digits 2 gives "0A".
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0 || count < min_digits);
    while (count > 0) *out++ = reversed[--count];
    *out = '\0';
    return out;
}

}  // namespace quillet
