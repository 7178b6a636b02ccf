// The information file's bytes as the memo's text: where the text ends, which encoding it is
// read in, what becomes of ill-formed UTF-8, and line ends of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/information_text.h"

namespace quillet {
namespace {

// A made-up single-byte code page: byte 0x80 + i is the character U+0400 + i, so a test can
// tell the table was used and which entry.
const UpperHalf& test_code_page() {
    static UpperHalf table;
    for (int i = 0; i < 128; ++i) table[i] = static_cast<char16_t>(0x0400 + i);
    return table;
}

std::u16string decode(const std::string& bytes) {
    std::vector<char16_t> out(InformationTextCapacity(static_cast<uint32_t>(bytes.size())), u'#');
    uint32_t length = DecodeInformationText(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<uint32_t>(bytes.size()),
                                            test_code_page(),
                                            out.data());
    EXPECT_LT(length, out.size());
    EXPECT_EQ(out[length], 0);
    return std::u16string(out.data(), length);
}

const std::string kMark = "\xEF\xBB\xBF";

struct Case {
    const char* what;
    std::string bytes;
    std::u16string text;
};

TEST(InformationText, DecodesEachEncodingAndLineEndAsTheMemoShowsThem) {
    const Case cases[] = {
        {"empty file", "", u""},
        {"plain ASCII", "Patch 1.0", u"Patch 1.0"},
        {"single bytes through the code page", "\xC0\x80\xFF", u"\u0440\u0400\u047F"},
        {"UTF-8 after the mark", kMark + "\xD0\x9F\xD1\x80\xD0\xB8", u"\u041F\u0440\u0438"},
        {"the mark alone", kMark, u""},
        {"UTF-8 without the mark is single bytes", "\xD0\x9F", u"\u0450\u041F"},
        {"a four-byte character becomes a surrogate pair", kMark + "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the text ends at a zero byte", "shown\0hidden", u"shown"},
        {"a zero byte inside the mark: single bytes", std::string("\xEF\xBB\0x", 4), u"\u046F\u043B"},
        {"CR LF stays", "a\r\nb", u"a\r\nb"},
        {"a lone LF becomes CR LF", "a\nb\n", u"a\r\nb\r\n"},
        {"a lone CR becomes CR LF", "a\rb\r", u"a\r\nb\r\n"},
        {"CR CR LF is two line ends", "a\r\r\nb", u"a\r\n\r\nb"},
        {"LF CR is two line ends", "a\n\rb", u"a\r\n\r\nb"},
        {"line ends in UTF-8", kMark + "\n\xD0\x9F\r", u"\r\n\u041F\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.text) << c.what;
}

TEST(InformationText, EveryIllFormedUtf8SequenceBecomesOneReplacementPerMaximalPart) {
    const Case cases[] = {
        {"a continuation byte alone", "\x80", u"\uFFFD"},
        {"a lead byte cut by the end", "\xE2\x82", u"\uFFFD"},
        {"a lead byte cut by ASCII", "\xE2\x82x", u"\uFFFDx"},
        {"an overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte that never leads", "\xF5\xFF", u"\uFFFD\uFFFD"},
        {"the last character there is", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a line end inside a broken sequence", "\xE2\n", u"\uFFFD\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(kMark + c.bytes), c.text) << c.what;
}

TEST(InformationText, TheWorstCaseFillsItsRoomExactly) {
    // Every lone line-end byte grows into two units: the room the capacity promises.
    for (const std::string& bytes : {std::string(1000, '\n'), std::string(1000, '\r')}) {
        std::vector<char16_t> out(InformationTextCapacity(1000));
        uint32_t length = DecodeInformationText(
            reinterpret_cast<const uint8_t*>(bytes.data()), 1000, test_code_page(), out.data());
        EXPECT_EQ(length + 1, out.size());
    }
}

}  // namespace
}  // namespace quillet
