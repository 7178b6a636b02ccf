/*
 * Keeps a table of short texts in one zeroed block, row after row in slots of equal size, so a
 * cell's address is plain arithmetic. The row count and the storage are separate: construction
 * allocates nothing, and cells in rows without storage read as empty. Raising the count or writing
 * a cell reserves the rows it needs.
 */
#include "ui/window/grid_cells.h"

#include <cstdlib>
#include <cstring>

namespace quillet::window {

GridCells::GridCells(int columns, int rows, int fixed_columns, int fixed_rows)
    : columns_(columns < 1 ? 1 : columns),
      rows_(rows < 1 ? 1 : rows),
      fixed_columns_(fixed_columns),
      fixed_rows_(fixed_rows) {}

GridCells::~GridCells() { std::free(cells_); }

char* GridCells::CellAt(int column, int row) const {
    return cells_ + (static_cast<size_t>(row) * columns_ + column) * kCellCapacity;
}

bool GridCells::Reserve(int rows) {
    if (rows <= capacity_) return true;
    // Storage doubles from 8 rows: with none held, a request for 20 goes 8, 16, 32.
    int capacity = capacity_ < 8 ? 8 : capacity_;
    while (capacity < rows) capacity = capacity > (1 << 29) ? rows : capacity * 2;
    size_t row_bytes = static_cast<size_t>(columns_) * kCellCapacity;
    auto* cells = static_cast<char*>(std::realloc(cells_, row_bytes * capacity));
    if (!cells) return false;
    std::memset(cells + row_bytes * capacity_, 0, row_bytes * (capacity - capacity_));
    cells_ = cells;
    capacity_ = capacity;
    return true;
}

bool GridCells::SetRowCount(int rows) {
    if (rows < 1) rows = 1;
    if (rows > rows_ && !Reserve(rows)) return false;
    // Clears the rows that go, so they come back empty if the count grows again. Going from 10
    // rows to 4 with 16 stored wipes rows 4 to 9.
    if (rows < rows_ && rows < capacity_) {
        int last = rows_ < capacity_ ? rows_ : capacity_;
        size_t row_bytes = static_cast<size_t>(columns_) * kCellCapacity;
        std::memset(cells_ + row_bytes * rows, 0, row_bytes * (last - rows));
    }
    rows_ = rows;
    if (rows <= fixed_rows_) fixed_rows_ = rows - 1;
    return true;
}

void GridCells::SetCell(int column, int row, const char* text) {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
    if (!Reserve(row + 1)) return;
    char* cell = CellAt(column, row);
    std::strncpy(cell, text, kCellCapacity - 1);
    cell[kCellCapacity - 1] = '\0';
}

const char* GridCells::Cell(int column, int row) const {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_ || row >= capacity_) return "";
    return CellAt(column, row);
}

}  // namespace quillet::window
