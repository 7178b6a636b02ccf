/*
 * Formats numbers through NumberText, with the minus sign written here.
 */
#include "patch/hex_text.h"

#include "platform/number_text.h"

namespace quillet {

char* HexText(uint64_t value, char* out) {
    NumberText(value, kHexBase, out);
    return out;
}

char* DecimalText(int64_t value, char* out) {
    char* at = out;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        // Negated as unsigned, since `-value` would overflow for the smallest int64_t.
        magnitude = 0 - magnitude;
    }
    NumberText(magnitude, kDecimalBase, at);
    return out;
}

}  // namespace quillet
