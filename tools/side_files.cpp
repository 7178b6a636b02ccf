#include "tools/side_files.h"

#include "tools/module_input.h"
#include "tools/windows_1251.h"

namespace quillet::tool {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LittleMark[] = {0xFF, 0xFE};
constexpr uint8_t kUtf16BigMark[] = {0xFE, 0xFF};
// The one byte Windows-1251 gives no character.
constexpr uint8_t kUnassigned1251 = 0x98;
constexpr uint8_t kFirstNonAscii = 0x80;

bool StartsWith(const std::vector<uint8_t>& bytes, const uint8_t* mark, size_t size) {
    if (bytes.size() < size) return false;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != mark[i]) return false;
    }
    return true;
}

// The length of the UTF-8 sequence at `at`, or 0 when none starts there.
size_t Utf8SequenceAt(const std::vector<uint8_t>& bytes, size_t at) {
    // The caller keeps `at` inside the text. For E2 82 AC the lead gives length 3 and value 2, and
    // the two following bytes bring the value to 0x82 and then 0x20AC.
    const uint8_t lead = bytes[at];
    size_t length = 0;
    uint32_t value = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07;
    else
        return 0;
    if (bytes.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[at + i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[at + i] & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses values written longer than needed, surrogates and values past the Unicode range. C0
    // AF, for one, decodes to 0x2F, below the 0x80 a two-byte form must reach.
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

bool IsUtf8(const std::vector<uint8_t>& bytes, size_t from) {
    for (size_t at = from; at < bytes.size();) {
        size_t length = Utf8SequenceAt(bytes, at);
        if (!length) return false;
        at += length;
    }
    return true;
}

}  // namespace

const char* TextProblem(const std::vector<uint8_t>& text) {
    // Tested before the zero bytes, because plain Latin text in UTF-16 is full of them and would
    // get the less useful message.
    if (StartsWith(text, kUtf16LittleMark, sizeof kUtf16LittleMark) ||
        StartsWith(text, kUtf16BigMark, sizeof kUtf16BigMark))
        return "is UTF-16; save it as UTF-8 with a byte-order mark or as Windows-1251";
    for (uint8_t byte : text) {
        if (byte == 0) return "holds a zero byte; the window shows text up to it only";
    }
    // Settled before the 0x98 test below, since that byte is a valid continuation byte in UTF-8. A
    // text of the mark alone passes.
    if (StartsWith(text, kUtf8Mark, sizeof kUtf8Mark))
        return IsUtf8(text, sizeof kUtf8Mark) ? "" : "starts with the UTF-8 byte-order mark but is not UTF-8";
    bool non_ascii = false;
    for (uint8_t byte : text) {
        if (byte == kUnassigned1251) return "is neither UTF-8 with a byte-order mark nor Windows-1251";
        // Pure ASCII reads the same in both encodings, so it needs no mark and passes.
        non_ascii = non_ascii || byte >= kFirstNonAscii;
    }
    // Read as Windows-1251 such a text would show as the wrong letters.
    if (non_ascii && IsUtf8(text, 0))
        return "is UTF-8 without its byte-order mark; the window would read it as Windows-1251";
    return "";
}

std::vector<uint8_t> StoredText(const std::vector<uint8_t>& text) {
    if (StartsWith(text, kUtf8Mark, sizeof kUtf8Mark)) return text;
    return Utf8FromWindows1251(text);
}

const char* ModuleProblem(const std::vector<uint8_t>& module) {
    LoadedModule loaded;
    if (!LoadModuleBytes(module, &loaded)) return "is not an XM module the player can load";
    if (loaded.header.version != kCurrentModuleVersion)
        return "is not in the current XM layout (version 0x0104)";
    if (CountSamples(loaded.player->module) == 0) return "holds no sample; it would play silence";
    return "";
}

}  // namespace quillet::tool
