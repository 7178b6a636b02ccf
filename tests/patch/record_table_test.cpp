// The record table's row-count and fixed-row rules, and the texts of its cells.
#include <gtest/gtest.h>

#include "patch/hex_text.h"
#include "patch/record_table.h"

namespace quillet {
namespace {

TEST(RecordTable, StartsAsTheWindowMakesIt) {
    RecordTable table(5, 5, 1, 1);
    EXPECT_EQ(table.ColumnCount(), 5);
    EXPECT_EQ(table.RowCount(), 5);
    EXPECT_EQ(table.FixedColumns(), 1);
    EXPECT_EQ(table.FixedRows(), 1);
    EXPECT_STREQ(table.Cell(3, 4), "");
}

// A count at or below the fixed rows leaves count - 1 of them fixed, so one row always stays
// unfixed. With 3 fixed rows, a count of 4 changes nothing, while a count of 3 leaves 2.
TEST(RecordTable, ARowCountUpToTheFixedRowsLowersThem) {
    RecordTable table(5, 5, 1, 1);
    ASSERT_TRUE(table.SetRowCount(1));
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.FixedRows(), 0);
    ASSERT_TRUE(table.SetRowCount(7));
    EXPECT_EQ(table.FixedRows(), 0) << "growing never brings a fixed row back";
    RecordTable other(5, 5, 1, 3);
    other.SetRowCount(4);
    EXPECT_EQ(other.FixedRows(), 3);
    other.SetRowCount(3);
    EXPECT_EQ(other.FixedRows(), 2);
}

// Every row starts with a text, so the empty cells seen after growing again prove that shrinking
// discarded the old contents rather than just hiding them.
TEST(RecordTable, KeepsOneRowAndEmptiesRowsThatGo) {
    RecordTable table(5, 5, 1, 1);
    for (int row = 0; row < 5; ++row) table.SetCell(1, row, "X");
    // A count of 0 is raised to 1.
    table.SetRowCount(0);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_STREQ(table.Cell(1, 0), "X") << "row 0 keeps its texts";
    table.SetRowCount(3);
    EXPECT_STREQ(table.Cell(1, 1), "") << "rows added are empty";
    EXPECT_STREQ(table.Cell(1, 2), "");
    table.SetCell(4, 2, "Y");
    table.SetRowCount(2);
    table.SetRowCount(3);
    EXPECT_STREQ(table.Cell(4, 2), "");
}

// Arguments go column first, then row. With 5 columns and 2 rows, column 5 and row 2 are the first
// ones outside; writes there are dropped and reads give an empty string.
TEST(RecordTable, IgnoresCellsOutsideAndCutsLongTexts) {
    RecordTable table(5, 2, 1, 1);
    table.SetCell(5, 0, "no");
    table.SetCell(0, 2, "no");
    table.SetCell(-1, 0, "no");
    EXPECT_STREQ(table.Cell(5, 0), "");
    EXPECT_STREQ(table.Cell(0, 2), "");
    // Of these 20 characters the cell keeps the first 15.
    table.SetCell(0, 0, "0123456789ABCDEFGHIJ");
    EXPECT_STREQ(table.Cell(0, 0), "0123456789ABCDE");
}

// Fills the last row, then adds an empty one below it, 40000 times over. The buffer is reused on
// each pass, so the early cell checked at the end is right only if the table keeps its own copy of
// the text.
TEST(RecordTable, GrowsToManyRows) {
    RecordTable table(5, 5, 1, 1);
    table.SetRowCount(1);
    for (int row = 0; row < 40000; ++row) {
        char text[kDecimalTextMax];
        table.SetCell(0, row, DecimalText(row + 1, text));
        table.SetRowCount(table.RowCount() + 1);
    }
    // The last pass left one unused row, so 40001 rows become 40000.
    table.SetRowCount(table.RowCount() - 1);
    EXPECT_EQ(table.RowCount(), 40000);
    EXPECT_STREQ(table.Cell(0, 39999), "40000");
    EXPECT_STREQ(table.Cell(0, 12344), "12345");
}

TEST(HexText, UpperCaseWithoutLeadingZeros) {
    struct Case {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},         {15, "F"},           {16, "10"},          {255, "FF"},
                 {256, "100"},     {0x48E00, "48E00"},  {0x454F46, "454F46"}, {0x100FFFD, "100FFFD"},
                 {~uint64_t{0}, "FFFFFFFFFFFFFFFF"}};
    for (const Case& c : cases) {
        char text[kHexTextMax];
        EXPECT_STREQ(HexText(c.value, text), c.text);
    }
}

// INT64_MIN is the edge case: its magnitude does not fit in int64_t, so plain negation would
// overflow.
TEST(DecimalText, SignedValues) {
    char text[kDecimalTextMax];
    EXPECT_STREQ(DecimalText(0, text), "0");
    EXPECT_STREQ(DecimalText(-1, text), "-1");
    EXPECT_STREQ(DecimalText(40000, text), "40000");
    EXPECT_STREQ(DecimalText(INT64_MIN, text), "-9223372036854775808");
}

// The last column is offset + length - 1 in hex: 0x48E00 + 16 - 1 = 0x48E0F. An empty run
// therefore ends one before its start, and at offset 0 that shows as "-1", not as a wrapped 64-bit
// value.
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
        MakeRecordTexts(12, c.record, &texts);
        EXPECT_STREQ(texts.number, "12");
        EXPECT_STREQ(texts.offset, c.offset);
        EXPECT_STREQ(texts.last, c.last);
    }
}

}  // namespace
}  // namespace quillet
