#include "ui/information_text.h"

namespace quillet {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint32_t kUtf8MarkSize = sizeof kUtf8Mark;
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kLineFeed = 0x0A;
constexpr uint8_t kAsciiEnd = 0x80;
constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr char16_t kHighSurrogate = 0xD800;
constexpr char16_t kLowSurrogate = 0xDC00;
constexpr uint32_t kSurrogateBits = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;

// Writes the decoded text, turning every line end into CR LF on the way.
struct Writer {
    char16_t* out;
    uint32_t length = 0;
    bool after_cr = false;  // the last unit was a CR whose LF is still to come

    void put(char16_t unit) {
        if (after_cr && unit != kLineFeed) out[length++] = kLineFeed;
        after_cr = unit == kCarriageReturn;
        if (unit == kLineFeed && !(length > 0 && out[length - 1] == kCarriageReturn))
            out[length++] = kCarriageReturn;
        out[length++] = unit;
    }
    void put_code_point(uint32_t code_point) {
        if (code_point < kFirstSupplementary) {
            put(static_cast<char16_t>(code_point));
            return;
        }
        const uint32_t offset = code_point - kFirstSupplementary;
        put(static_cast<char16_t>(kHighSurrogate + (offset >> kSurrogateBits)));
        put(static_cast<char16_t>(kLowSurrogate + (offset & kSurrogateMask)));
    }
    uint32_t finish() {
        if (after_cr) out[length++] = kLineFeed;
        out[length] = 0;
        return length;
    }
};

// One character from `bytes[at..size)`: its code point (U+FFFD for an ill-formed sequence,
// which takes its longest well-formed start, at least one byte) and the bytes it used. The
// range of the second byte rules out overlong forms, surrogates and code points above
// U+10FFFF.
uint32_t next_utf8(const uint8_t* bytes, uint32_t size, uint32_t at, uint32_t* code_point) {
    const uint8_t lead = bytes[at];
    *code_point = lead;
    if (lead < kAsciiEnd) return 1;
    *code_point = kReplacement;
    uint32_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0) return 1;
    uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    uint32_t value = lead & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i) {
        if (at + i >= size) return i;
        const uint8_t byte = bytes[at + i];
        if (byte < low || byte > high) return i;
        low = 0x80;
        high = 0xBF;
        value = value << 6 | (byte & 0x3F);
    }
    *code_point = value;
    return length;
}

}  // namespace

uint32_t DecodeInformationText(const uint8_t* bytes, uint32_t size, const UpperHalf& code_page,
                               char16_t* out) {
    uint32_t end = 0;
    while (end < size && bytes[end] != 0) ++end;
    bool utf8 = end >= kUtf8MarkSize;
    for (uint32_t i = 0; utf8 && i < kUtf8MarkSize; ++i) utf8 = bytes[i] == kUtf8Mark[i];
    Writer writer{out};
    if (utf8) {
        for (uint32_t at = kUtf8MarkSize; at < end;) {
            uint32_t code_point = 0;
            at += next_utf8(bytes, end, at, &code_point);
            writer.put_code_point(code_point);
        }
    } else {
        for (uint32_t at = 0; at < end; ++at) {
            const uint8_t byte = bytes[at];
            writer.put(byte < kAsciiEnd ? char16_t{byte} : code_page[byte - kAsciiEnd]);
        }
    }
    return writer.finish();
}

}  // namespace quillet
