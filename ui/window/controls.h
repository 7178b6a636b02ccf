// The child controls of the main window: panel, label, memo, push button, check box and
// image-show control. Each is a thin object over one system window.
#pragma once

#include <cstdint>

#include "ui/window/window.h"

namespace quillet::window {

// A container with a raised dialog frame; passes its children's clicks and colours on.
class Panel : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;  // no text
};

// One line of static text in a text colour of its own.
class Label : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;
    // The text colour; until set, and always in a high-contrast theme, the system window-text
    // colour.
    void SetTextColour(COLORREF colour);
    // Back to the system window-text colour.
    void UseSystemColour();
    HBRUSH OnColour(HDC dc) override;

private:
    COLORREF colour_ = 0;
    bool own_colour_ = false;
};

// A read-only multi-line edit box with a vertical scroll bar whose lines wrap.
class Memo : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;
    void Clear();
    // Adds `text` at the end.
    void Append(const wchar_t* text);
    // Adds `count` units of `text` at the end, leaving the selection and the scroll position
    // as the user has them. The unit after them is zeroed for the call and put back.
    void AppendQuietly(wchar_t* text, uint32_t count);
    // The background: a system colour (COLOR_BTNFACE...).
    void SetBackground(int system_colour);
    HBRUSH OnColour(HDC dc) override;

private:
    int background_ = COLOR_WINDOW;
};

// A push button that calls its click handler.
class Button : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;
    Callback on_click;
    void OnCommand(WORD code) override;
    HBRUSH OnColour(HDC dc) override;
};

// A check box that the user ticks and the program reads.
class CheckBox : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;
    bool Checked() const;
    HBRUSH OnColour(HDC dc) override;
};

// A bitmap and the pattern brush made from it; both go with this object.
class PatternBrush {
public:
    PatternBrush() = default;
    PatternBrush(const PatternBrush&) = delete;
    PatternBrush& operator=(const PatternBrush&) = delete;
    ~PatternBrush();

    // Loads the bitmap resource `name` of the program as a device-dependent bitmap.
    bool Load(const wchar_t* name);
    HBRUSH brush() const { return brush_; }

private:
    HBITMAP bitmap_ = nullptr;
    HBRUSH brush_ = nullptr;
};

// A control with a thin border that shows no image of its own, only its background brush.
class ImageShow : public Window {
public:
    bool CreateChild(HWND parent, const Place& place, const wchar_t* text) override;  // no text
    // The brush stays with its owner, who keeps it alive as long as this control.
    void SetBackgroundBrush(HBRUSH brush);
    bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

private:
    HBRUSH brush_ = nullptr;
};

}  // namespace quillet::window
