// The string grid's cells: its row-count and fixed-row rules.
#include <gtest/gtest.h>

#include "patch/hex_text.h"
#include "ui/window/grid_cells.h"

namespace quillet::window {
namespace {

TEST(GridCells, StartsAsMade) {
    GridCells table(5, 5, 1, 1);
    EXPECT_EQ(table.ColumnCount(), 5);
    EXPECT_EQ(table.RowCount(), 5);
    EXPECT_EQ(table.FixedColumns(), 1);
    EXPECT_EQ(table.FixedRows(), 1);
    EXPECT_STREQ(table.Cell(3, 4), "");
}

// The fixed rows must stay below the row count, so that at least one row can scroll.
TEST(GridCells, ARowCountUpToTheFixedRowsLowersThem) {
    GridCells table(5, 5, 1, 1);
    ASSERT_TRUE(table.SetRowCount(1));
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.FixedRows(), 0);
    ASSERT_TRUE(table.SetRowCount(7));
    EXPECT_EQ(table.FixedRows(), 0) << "growing never brings a fixed row back";
    // Three fixed rows out of five: four rows still leave one free, so nothing changes, while
    // three rows force the fixed count down to two.
    GridCells other(5, 5, 1, 3);
    other.SetRowCount(4);
    EXPECT_EQ(other.FixedRows(), 3);
    other.SetRowCount(3);
    EXPECT_EQ(other.FixedRows(), 2);
}

TEST(GridCells, KeepsOneRowAndEmptiesRowsThatGo) {
    GridCells table(5, 5, 1, 1);
    for (int row = 0; row < 5; ++row) table.SetCell(1, row, "X");
    // A request for no rows is raised to one.
    table.SetRowCount(0);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_STREQ(table.Cell(1, 0), "X") << "row 0 keeps its texts";
    table.SetRowCount(3);
    EXPECT_STREQ(table.Cell(1, 1), "") << "rows added are empty";
    EXPECT_STREQ(table.Cell(1, 2), "");
    table.SetCell(4, 2, "Y");
    // Row 2 goes and comes back; its "Y" must not reappear with it.
    table.SetRowCount(2);
    table.SetRowCount(3);
    EXPECT_STREQ(table.Cell(4, 2), "");
}

TEST(GridCells, IgnoresCellsOutsideAndCutsLongTexts) {
    // Five columns by two rows, so column 5 and row 2 are each one past the last.
    GridCells table(5, 2, 1, 1);
    table.SetCell(5, 0, "no");
    table.SetCell(0, 2, "no");
    table.SetCell(-1, 0, "no");
    EXPECT_STREQ(table.Cell(5, 0), "");
    EXPECT_STREQ(table.Cell(0, 2), "");
    table.SetCell(0, 0, "0123456789ABCDEFGHIJ");
    // Of the 20 characters given, the first 15 are kept.
    EXPECT_STREQ(table.Cell(0, 0), "0123456789ABCDE");
}

TEST(GridCells, GrowsToManyRows) {
    GridCells table(5, 5, 1, 1);
    // Starts from a single row, and each pass fills the last row before adding the next, so the
    // write is always inside the grid.
    table.SetRowCount(1);
    for (int row = 0; row < 40000; ++row) {
        char text[kDecimalTextMax];
        table.SetCell(0, row, DecimalText(row + 1, text));
        table.SetRowCount(table.RowCount() + 1);
    }
    // The loop ends with 40001 rows, the last one unfilled; this drops it.
    table.SetRowCount(table.RowCount() - 1);
    EXPECT_EQ(table.RowCount(), 40000);
    EXPECT_STREQ(table.Cell(0, 39999), "40000");
    // Row numbers start at 0 and the texts at 1, so row 12344 holds "12345". Checking a middle row
    // shows that growth kept the earlier texts.
    EXPECT_STREQ(table.Cell(0, 12344), "12345");
}

}  // namespace
}  // namespace quillet::window
