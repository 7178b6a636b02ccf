// The cells of the window's string grid: a grid of short texts with its row-count and
// fixed-row rules. Plain C++ on memory, so the tests that play the window use it too.
#pragma once

#include <cstdint>

namespace quillet::window {

class GridCells {
public:
    static constexpr int kCellCapacity = 16;  // bytes per cell text, terminator included

    // A table of `columns` columns and `rows` rows (at least 1), `fixed_columns` and
    // `fixed_rows` of them fixed; all cells empty.
    GridCells(int columns, int rows, int fixed_columns, int fixed_rows);
    ~GridCells();
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;

    int ColumnCount() const { return columns_; }
    int RowCount() const { return rows_; }
    int FixedColumns() const { return fixed_columns_; }
    int FixedRows() const { return fixed_rows_; }

    // Sets the row count, at least 1: rows that go lose their texts, rows added are empty, and
    // a count not larger than the fixed rows lowers the fixed rows to the count minus one.
    // False (nothing changed) when memory for the rows runs out.
    bool SetRowCount(int rows);
    // Sets the text of a cell, cut to kCellCapacity - 1 bytes; ignored outside the table.
    void SetCell(int column, int row, const char* text);
    // The text of a cell; "" for an empty cell or outside the table.
    const char* Cell(int column, int row) const;

private:
    char* CellAt(int column, int row) const;
    bool Reserve(int rows);

    int columns_;
    int rows_;
    int fixed_columns_;
    int fixed_rows_;
    int capacity_ = 0;       // rows of storage in cells_
    char* cells_ = nullptr;  // capacity_ * columns_ cells of kCellCapacity bytes, zeroed beyond rows_
};

}  // namespace quillet::window
