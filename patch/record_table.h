// The record table behind RecordGrid: a grid of short texts with the row-count and fixed-row
// rules of the window's string grid, kept portable so the Windows grid and the tests share it.
#pragma once

#include <cstdint>

namespace quillet {

class RecordTable {
public:
    static constexpr int kCellCapacity = 16;  // bytes per cell text, terminator included

    // A table of `columns` columns and `rows` rows (at least 1), `fixed_columns` and
    // `fixed_rows` of them fixed; all cells empty. The window's grid is made as 5, 5, 1, 1.
    RecordTable(int columns, int rows, int fixed_columns, int fixed_rows);
    ~RecordTable();
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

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
    int capacity_ = 0;        // rows of storage in cells_
    char* cells_ = nullptr;   // capacity_ * columns_ cells of kCellCapacity bytes, zeroed beyond rows_
};

}  // namespace quillet

#include "patch/embedded_patch.h"

namespace quillet {

// The texts of one record's row: columns 0 to 2 of the record table.
struct RecordTexts {
    char number[RecordTable::kCellCapacity];  // the record number from 1, decimal
    char offset[RecordTable::kCellCapacity];  // its offset as HexText (454F46 for the end marker)
    char last[RecordTable::kCellCapacity];    // its last position as HexText; "-1" for an empty run at 0
};

// Fills `texts` for record number `number` (from 1).
void MakeRecordTexts(uint32_t number, const PatchRecord& record, RecordTexts* texts);

}  // namespace quillet
