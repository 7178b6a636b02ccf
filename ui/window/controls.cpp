#include "ui/window/controls.h"

#include <climits>

namespace quillet::window {

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Face-coloured background with the given text colour, the look of every control here.
HBRUSH FaceColours(HDC dc, COLORREF text) {
    SetTextColor(dc, text);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

}  // namespace

bool Panel::CreateChild(HWND parent, const Place& place, const wchar_t*) {
    return CreateOwn(L"QuilletPanel",
                     WS_EX_CONTROLPARENT,
                     kChild | WS_CLIPSIBLINGS | WS_DLGFRAME,
                     parent,
                     place,
                     GetSysColorBrush(COLOR_BTNFACE));
}

bool Label::CreateChild(HWND parent, const Place& place, const wchar_t* text) {
    return CreateSystem(L"STATIC", 0, kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX, parent, place, text);
}

void Label::SetTextColour(COLORREF colour) {
    colour_ = colour;
    own_colour_ = true;
    InvalidateRect(handle(), nullptr, TRUE);
}

HBRUSH Label::OnColour(HDC dc) {
    return FaceColours(dc, own_colour_ ? colour_ : GetSysColor(COLOR_WINDOWTEXT));
}

bool Memo::CreateChild(HWND parent, const Place& place, const wchar_t* text) {
    if (!CreateSystem(L"EDIT",
                      WS_EX_CLIENTEDGE,
                      kChild | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                      parent,
                      place,
                      text))
        return false;
    SendMessageW(handle(), EM_SETLIMITTEXT, 0, 0);  // no limit of its own on the text's length
    return true;
}

void Memo::Clear() { SetWindowTextW(handle(), L""); }

void Memo::Append(const wchar_t* text) {
    int end = GetWindowTextLengthW(handle());
    SendMessageW(handle(), EM_SETSEL, end, end);
    SendMessageW(handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void Memo::AppendQuietly(wchar_t* text, uint32_t count) {
    DWORD start = 0, end = 0;
    SendMessageW(handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    LRESULT first = SendMessageW(handle(), EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(handle(), EM_SETSEL, INT_MAX, INT_MAX);  // positions past the end stand at the end
    // The control takes a zero-terminated text: the piece is cut out in place.
    wchar_t after = text[count];
    text[count] = 0;
    SendMessageW(handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    text[count] = after;
    SendMessageW(handle(), EM_SETSEL, start, end);
    SendMessageW(handle(), EM_LINESCROLL, 0, first - SendMessageW(handle(), EM_GETFIRSTVISIBLELINE, 0, 0));
}

void Memo::SetBackground(int system_colour) {
    background_ = system_colour;
    InvalidateRect(handle(), nullptr, TRUE);
}

HBRUSH Memo::OnColour(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(background_));
    return GetSysColorBrush(background_);
}

bool Button::CreateChild(HWND parent, const Place& place, const wchar_t* text) {
    return CreateSystem(L"BUTTON", 0, kChild | WS_TABSTOP | BS_PUSHBUTTON, parent, place, text);
}

void Button::OnCommand(WORD code) {
    if (code == BN_CLICKED && on_click) on_click();
}

HBRUSH Button::OnColour(HDC dc) { return FaceColours(dc, GetSysColor(COLOR_WINDOWTEXT)); }

bool CheckBox::CreateChild(HWND parent, const Place& place, const wchar_t* text) {
    return CreateSystem(L"BUTTON", 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, parent, place, text);
}

bool CheckBox::Checked() const { return SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

HBRUSH CheckBox::OnColour(HDC dc) { return FaceColours(dc, GetSysColor(COLOR_WINDOWTEXT)); }

PatternBrush::~PatternBrush() {
    if (brush_) DeleteObject(brush_);
    if (bitmap_) DeleteObject(bitmap_);
}

bool PatternBrush::Load(const wchar_t* name) {
    bitmap_ = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap_) return false;
    brush_ = CreatePatternBrush(bitmap_);
    return brush_ != nullptr;
}

bool ImageShow::CreateChild(HWND parent, const Place& place, const wchar_t*) {
    return CreateOwn(L"QuilletImageShow", 0, kChild | WS_BORDER, parent, place, nullptr);
}

void ImageShow::SetBackgroundBrush(HBRUSH brush) {
    brush_ = brush;
    InvalidateRect(handle(), nullptr, TRUE);
}

bool ImageShow::OnMessage(UINT message, WPARAM wparam, LPARAM, LRESULT* result) {
    if (message != WM_ERASEBKGND) return false;
    RECT client;
    GetClientRect(handle(), &client);
    FillRect(reinterpret_cast<HDC>(wparam), &client, brush_ ? brush_ : GetSysColorBrush(COLOR_BTNFACE));
    *result = 1;
    return true;
}

}  // namespace quillet::window
