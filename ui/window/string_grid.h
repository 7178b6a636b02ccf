// A string grid: cells of short texts with the settings of a grid. This one draws nothing of
// its own; a program that shows none keeps it hidden.
#pragma once

#include "ui/window/grid_cells.h"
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
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;  // no text

    GridCells& cells() { return cells_; }
    const StringGridSettings& settings() const { return settings_; }

private:
    StringGridSettings settings_;
    GridCells cells_;
};

}  // namespace quillet::window
