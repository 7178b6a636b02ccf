#include "ui/window/form.h"

#include <shellapi.h>

namespace quillet::window {

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

using SetLayeredWindowAttributesFunction = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

// Per-window opacity is not offered by every system: look it up once, at first use.
SetLayeredWindowAttributesFunction LayeredAttributes() {
    static bool looked_up = false;
    static SetLayeredWindowAttributesFunction function = nullptr;
    if (!looked_up) {
        looked_up = true;
        if (HMODULE user = GetModuleHandleW(L"user32.dll"))
            function = reinterpret_cast<SetLayeredWindowAttributesFunction>(
                reinterpret_cast<void*>(GetProcAddress(user, "SetLayeredWindowAttributes")));
    }
    return function;
}

// Room for a dropped file's path: four times the system's usual limit.
constexpr UINT kDropPathCapacity = MAX_PATH * 4;
// Posted by OfferFile: the kept file goes to on_file.
constexpr UINT kOfferedFile = WM_APP;

bool IsSizingHit(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// The system-menu commands a window of fixed size does not offer.
constexpr UINT kSizeCommands[] = {SC_SIZE, SC_MAXIMIZE};

}  // namespace

Timer::~Timer() {
    if (enabled_ && form_ && form_->handle()) KillTimer(form_->handle(), reinterpret_cast<UINT_PTR>(this));
}

void Timer::Create(Form& form, UINT interval, Callback tick) {
    form_ = &form;
    form.Attach(this);
    interval_ = interval;
    on_tick = tick;
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_ || !form_) return;
    enabled_ = enabled;
    // The timer's address is its id, so the form finds the object again at each tick.
    if (enabled)
        SetTimer(form_->handle(), reinterpret_cast<UINT_PTR>(this), interval_, nullptr);
    else
        KillTimer(form_->handle(), reinterpret_cast<UINT_PTR>(this));
}

bool Form::Create(const wchar_t* caption, const Place& place, HICON icon) {
    RECT frame = {0, 0, place.width, place.height};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
    if (!CreateOwn(L"QuilletForm",
                   0,
                   kFormStyle,
                   nullptr,
                   {place.left, place.top, frame.right - frame.left, frame.bottom - frame.top},
                   GetSysColorBrush(COLOR_BTNFACE)))
        return false;
    SetText(caption);
    if (icon) {
        SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return true;
}

void Form::Attach(Timer* timer) {
    for (Timer*& slot : timers_) {
        if (!slot) {
            slot = timer;
            return;
        }
    }
}

void Form::Caption(wchar_t* out, int capacity) const { GetWindowTextW(handle(), out, capacity); }

void Form::CentreOnPointerMonitor() {
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    POINT pointer;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetCursorPos(&pointer) &&
        GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &monitor))
        area = monitor.rcMonitor;
    RECT window;
    GetWindowRect(handle(), &window);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    SetWindowPos(handle(),
                 nullptr,
                 area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2,
                 0,
                 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::FixSize() {
    RECT window;
    GetWindowRect(handle(), &window);
    fixed_ = {window.right - window.left, window.bottom - window.top};
    fixed_size_ = true;
    GreySizeCommand();
}

bool Form::GreySizeCommand() {
    bool changed = false;
    if (HMENU menu = GetSystemMenu(handle(), FALSE)) {
        for (UINT command : kSizeCommands)
            changed |= !(EnableMenuItem(menu, command, MF_BYCOMMAND | MF_GRAYED) & MF_GRAYED);
    }
    return changed;
}

void Form::SetFocus(Window& control) {
    focus_ = control.handle();
    if (IsWindowVisible(handle())) ::SetFocus(focus_);
}

bool Form::Navigate(const MSG& message) {
    if (message.message != WM_KEYDOWN || (message.hwnd != handle() && !IsChild(handle(), message.hwnd)))
        return false;
    HWND focus = GetFocus();
    if (focus && !IsChild(handle(), focus)) focus = nullptr;
    if (message.wParam == VK_TAB) {
        // The system's walk over the tab stops, into containers marked as control parents.
        if (HWND next = GetNextDlgTabItem(handle(), focus, GetKeyState(VK_SHIFT) < 0)) ::SetFocus(next);
        return true;
    }
    if (message.wParam == VK_RETURN && focus &&
        (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        SendMessageW(focus, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

void Form::SetOpacity(uint8_t opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    SetLayeredWindowAttributesFunction layered = LayeredAttributes();
    if (!layered) return;
    LONG_PTR ex_style = GetWindowLongPtrW(handle(), GWL_EXSTYLE);
    if (opacity < 255) {
        if (!(ex_style & WS_EX_LAYERED)) SetWindowLongPtrW(handle(), GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
        layered(handle(), 0, opacity, LWA_ALPHA);
    } else if (ex_style & WS_EX_LAYERED) {
        SetWindowLongPtrW(handle(), GWL_EXSTYLE, ex_style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
        RedrawWindow(handle(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

void Form::AcceptDroppedFiles() { DragAcceptFiles(handle(), TRUE); }

void Form::OfferFile(const wchar_t* path) {
    offered_ = WideText::Copy(path);
    PostMessageW(handle(), kOfferedFile, 0, 0);
}

void Form::PostClose() { PostMessageW(handle(), WM_CLOSE, 0, 0); }

void Form::EndWork() {
    if (--working_ || !close_waiting_) return;
    close_waiting_ = false;
    PostClose();
}

bool Form::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    switch (message) {
        case WM_TIMER:
            for (Timer* timer : timers_) {
                if (timer && reinterpret_cast<WPARAM>(timer) == wparam) timer->Tick();
            }
            *result = 0;
            return true;
        case WM_CLOSE:
            if (working_)
                close_waiting_ = true;
            else if (!close_query || close_query()) {
                close_query = {};  // an accepted close is final
                DestroyWindow(handle());
            }
            *result = 0;
            return true;
        case WM_QUERYENDSESSION:
            if (!keep_session) return false;
            *result = FALSE;
            return true;
        case WM_DESTROY:
            PostQuitMessage(0);
            *result = 0;
            return true;
        case WM_GETMINMAXINFO:
            if (!fixed_size_) return false;
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {fixed_.cx, fixed_.cy};
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMaxTrackSize = {fixed_.cx, fixed_.cy};
            *result = 0;
            return true;
        case WM_NCHITTEST:
            if (!fixed_size_) return false;
            *result = DefWindowProcW(handle(), message, wparam, lparam);
            if (IsSizingHit(*result)) *result = HTBORDER;
            return true;
        case WM_DROPFILES: {
            *result = 0;
            auto drop = reinterpret_cast<HDROP>(wparam);
            wchar_t path[kDropPathCapacity];
            if (DragQueryFileW(drop, 0, path, kDropPathCapacity)) offered_ = WideText::Copy(path);
            DragFinish(drop);
            if (!offered_.length()) return true;
        }
            [[fallthrough]];
        case kOfferedFile:
            if (on_file && offered_.length()) {
                WideText path = static_cast<WideText&&>(offered_);
                on_file(path.c_str());
            }
            *result = 0;
            return true;
        case WM_ACTIVATE:
            // A window that is no dialog forgets its focused control when another window (a
            // message box, the dialog) takes over; keep it and give it back.
            if (LOWORD(wparam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(handle(), focus)) focus_ = focus;
                return false;
            }
            if (!focus_ || !IsWindow(focus_)) return false;
            ::SetFocus(focus_);
            *result = 0;
            return true;
        case WM_INITMENU:
            if (fixed_size_) GreySizeCommand();
            return false;
        case WM_INITMENUPOPUP:
            if (fixed_size_ && HIWORD(lparam)) GreySizeCommand();  // the system menu
            return false;
        case WM_ENTERIDLE:
            // Some systems set the states of the system menu's commands from the window's style
            // after WM_INITMENUPOPUP, as the menu comes up; once its loop waits for input they
            // have, so the menu shown is greyed again and drawn anew.
            if (fixed_size_ && wparam == MSGF_MENU && GreySizeCommand())
                InvalidateRect(reinterpret_cast<HWND>(lparam), nullptr, TRUE);
            return false;
        default: return false;
    }
}

int RunMessageLoop(Form& form) {
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    UpdateWindow(form.handle());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsWindow(form.handle()) && (form.Navigate(message) || IsDialogMessageW(form.handle(), &message)))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace quillet::window
