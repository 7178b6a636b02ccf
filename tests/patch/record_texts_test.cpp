// The texts of the record table's cells.
#include <gtest/gtest.h>

#include "patch/hex_text.h"
#include "patch/record_texts.h"

namespace quillet {
namespace {

// The cases step over digit boundaries (15 to 16, 255 to 256). Zero must still give one digit, and
// the largest value gives the longest text, 16 digits.
TEST(HexText, UpperCaseWithoutLeadingZeros) {
    struct Case {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {15, "F"},
                 {16, "10"},
                 {255, "FF"},
                 {256, "100"},
                 {0x48E00, "48E00"},
                 {0x454F46, "454F46"},
                 {0x100FFFD, "100FFFD"},
                 {~uint64_t{0}, "FFFFFFFFFFFFFFFF"}};
    for (const Case& c : cases) {
        char text[kHexTextMax];
        EXPECT_STREQ(HexText(c.value, text), c.text);
    }
}

// INT64_MIN also gives the longest text, 20 characters with its sign, so kDecimalTextMax must
// leave room for that and the terminator.
TEST(DecimalText, SignedValues) {
    char text[kDecimalTextMax];
    EXPECT_STREQ(DecimalText(0, text), "0");
    EXPECT_STREQ(DecimalText(-1, text), "-1");
    EXPECT_STREQ(DecimalText(40000, text), "40000");
    EXPECT_STREQ(DecimalText(INT64_MIN, text), "-9223372036854775808");
}

// The final case passes the 24-bit offset range: 0xFFFFFF + 65535 - 1 = 0x100FFFD, so the last
// position needs a wider type and seven digits.
TEST(RecordTexts, ColumnsOfDataRunAndEndRecords) {
    struct Case {
        PatchRecord record;
        const char* offset;
        const char* last;
    } cases[] = {
        {{PatchRecordKind::kData, 0x48E00, 16, 0}, "48E00", "48E0F"},
        {{PatchRecordKind::kRun, 0x10, 5, 0xAA}, "10", "14"},
        {{PatchRecordKind::kRun, 0x10, 0, 0xAA}, "10", "F"},
        {{PatchRecordKind::kRun, 0, 0, 0}, "0", "-1"},
        {{PatchRecordKind::kData, 0xFFFFFF, 65535, 0}, "FFFFFF", "100FFFD"},
    };
    for (const Case& c : cases) {
        RecordTexts texts;
        // The record number is shown in decimal, while both positions are in hex.
        MakeRecordTexts(12, c.record, &texts);
        EXPECT_STREQ(texts.number, "12");
        EXPECT_STREQ(texts.offset, c.offset);
        EXPECT_STREQ(texts.last, c.last);
    }
}

}  // namespace
}  // namespace quillet
