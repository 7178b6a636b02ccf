// A string grid that holds the record table. The program keeps it hidden; it has the
// settings of a grid, but shows nothing of its own.
#pragma once

#include "patch/record_table.h"
#include "ui/window/window.h"

namespace quillet::window {

struct StringGridSettings {
    int columns;
    int rows;
    int fixed_columns;
    int fixed_rows;
    int default_column_width;  // pixels
    int default_row_height;    // pixels
};

class StringGrid : public Window {
public:
    explicit StringGrid(const StringGridSettings& settings);

    // Creates the grid's window on `parent`: both scroll bars, no border, flat look.
    bool Create(HWND parent, int left, int top, int width, int height);

    RecordTable& table() { return table_; }
    const StringGridSettings& settings() const { return settings_; }

private:
    StringGridSettings settings_;
    RecordTable table_;
};

}  // namespace quillet::window
