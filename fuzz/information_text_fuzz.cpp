// libFuzzer target: any bytes as the information file, decoded into the memo's text. The
// text fits the room it was given, ends at its terminator, breaks lines only with CR LF and
// pairs every surrogate; where the C library can decode the same text (well-formed UTF-8 after
// the mark, or Windows-1251), the units are the ones it gives.
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/information_text.h"

namespace {

using namespace quillet;

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void check_shape(const char16_t* text, uint32_t length) {
    require(text[length] == 0);
    for (uint32_t i = 0; i < length; ++i) {
        require(text[i] != 0);
        if (text[i] == 0x0D) require(i + 1 < length && text[i + 1] == 0x0A);
        if (text[i] == 0x0A) require(i > 0 && text[i - 1] == 0x0D);
        if (is_high(text[i])) require(i + 1 < length && is_low(text[i + 1]));
        if (is_low(text[i])) require(i > 0 && is_high(text[i - 1]));
    }
}

// The bytes with every line end made CR LF (line-end bytes never occur inside a multi-byte
// UTF-8 sequence, so this commutes with decoding).
std::vector<char> with_crlf(const uint8_t* bytes, size_t size) {
    std::vector<char> out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == '\r' || byte == '\n') {
            out.push_back('\r');
            out.push_back('\n');
            if (byte == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

// What the C library makes of the bytes in `code_set`; false when it refuses some of them.
bool library_decode(const char* code_set, std::vector<char> bytes, std::vector<char16_t>& units) {
    static iconv_t from_utf8 = iconv_open("UTF-16LE", "UTF-8");
    static iconv_t from_1251 = iconv_open("UTF-16LE", "CP1251");
    iconv_t converter = std::strcmp(code_set, "UTF-8") == 0 ? from_utf8 : from_1251;
    require(converter != reinterpret_cast<iconv_t>(-1));
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    units.assign(bytes.size() + 1, 0);
    char* in = bytes.data();
    size_t in_left = bytes.size();
    char* out = reinterpret_cast<char*>(units.data());
    size_t out_left = units.size() * sizeof(char16_t);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) return false;
    units.resize(units.size() - out_left / sizeof(char16_t));
    return true;
}

// Windows-1251's upper half as the C library knows it; 0x98, unassigned there, is U+0098
// as Windows has it.
const UpperHalf& windows_1251() {
    static UpperHalf table;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 128; ++i) {
            const uint8_t byte = static_cast<uint8_t>(0x80 + i);
            std::vector<char16_t> unit;
            table[i] = library_decode("CP1251", {static_cast<char>(byte)}, unit) && unit.size() == 1 ? unit[0]
                                                                                                     : byte;
        }
        made = true;
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX / 4) return 0;
    const auto count = static_cast<uint32_t>(size);
    std::vector<char16_t> text(InformationTextCapacity(count));
    const uint32_t length = DecodeInformationText(data, count, windows_1251(), text.data());
    require(length < text.size());
    check_shape(text.data(), length);

    size_t end = 0;
    while (end < size && data[end] != 0) ++end;
    const bool utf8 = end >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    const uint8_t* body = utf8 ? data + 3 : data;
    const size_t body_size = utf8 ? end - 3 : end;
    // The library leaves 0x98, unassigned in Windows-1251, undecoded.
    if (!utf8 && std::memchr(body, 0x98, body_size)) return 0;
    std::vector<char16_t> expected;
    if (library_decode(utf8 ? "UTF-8" : "CP1251", with_crlf(body, body_size), expected)) {
        require(expected.size() == length &&
                std::memcmp(expected.data(), text.data(), length * sizeof(char16_t)) == 0);
    } else {
        require(utf8);  // every Windows-1251 byte but 0x98 has a character
    }
    return 0;
}
