#include "patch/hex_text.h"

namespace quillet {

char* HexText(uint64_t value, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[kHexTextMax];
    int count = 0;
    do {
        reversed[count++] = kDigits[value & 15];
        value >>= 4;
    } while (value != 0);
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = '\0';
    return out;
}

}  // namespace quillet
