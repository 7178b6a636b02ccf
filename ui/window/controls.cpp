#include "ui/window/controls.h"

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

bool Panel::Create(HWND parent, int left, int top, int width, int height) {
    return CreateOwn(L"QuilletPanel", WS_EX_CONTROLPARENT, kChild | WS_CLIPSIBLINGS | WS_DLGFRAME, parent,
                     left, top, width, height, GetSysColorBrush(COLOR_BTNFACE));
}

bool Label::Create(HWND parent, int left, int top, int width, int height, const wchar_t* text) {
    return CreateSystem(L"STATIC", 0, kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX, parent, left, top, width,
                        height, text);
}

void Label::SetTextColour(COLORREF colour) {
    colour_ = colour;
    own_colour_ = true;
    InvalidateRect(handle(), nullptr, TRUE);
}

HBRUSH Label::OnColour(HDC dc) { return FaceColours(dc, own_colour_ ? colour_ : GetSysColor(COLOR_WINDOWTEXT)); }

bool Memo::Create(HWND parent, int left, int top, int width, int height, const wchar_t* text) {
    if (!CreateSystem(L"EDIT", WS_EX_CLIENTEDGE,
                      kChild | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, parent,
                      left, top, width, height, text))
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

void Memo::SetBackground(int system_colour) {
    background_ = system_colour;
    InvalidateRect(handle(), nullptr, TRUE);
}

HBRUSH Memo::OnColour(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(background_));
    return GetSysColorBrush(background_);
}

bool Button::Create(HWND parent, int left, int top, int width, int height, const wchar_t* caption) {
    return CreateSystem(L"BUTTON", 0, kChild | WS_TABSTOP | BS_PUSHBUTTON, parent, left, top, width, height,
                        caption);
}

void Button::OnCommand(WORD code) {
    if (code == BN_CLICKED) on_click();
}

HBRUSH Button::OnColour(HDC dc) { return FaceColours(dc, GetSysColor(COLOR_WINDOWTEXT)); }

bool CheckBox::Create(HWND parent, int left, int top, int width, int height, const wchar_t* caption) {
    return CreateSystem(L"BUTTON", 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, parent, left, top, width, height,
                        caption);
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

bool ImageShow::Create(HWND parent, int left, int top, int width, int height) {
    return CreateOwn(L"QuilletImageShow", 0, kChild | WS_BORDER, parent, left, top, width, height, nullptr);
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
