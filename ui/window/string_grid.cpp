/*
 * Pairs a window with a cell table kept in memory: the settings size the table at construction,
 * and CreateChild makes the window later, hidden because its style lacks WS_VISIBLE.
 */
#include "ui/window/string_grid.h"

namespace quillet::window {

StringGrid::StringGrid(const StringGridSettings& settings)
    : settings_(settings),
      cells_(settings.columns, settings.rows, settings.fixed_columns, settings.fixed_rows) {}

bool StringGrid::CreateChild(HWND parent, const Place& place, const wchar_t*) {
    return CreateOwn(L"QuilletStringGrid",
                     0,
                     WS_CHILD | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP,
                     parent,
                     place,
                     GetSysColorBrush(COLOR_WINDOW));
}

}  // namespace quillet::window
