#include "ui/window/window.h"

namespace quillet::window {

namespace {

// Marks the windows of this layer, so that a handle's user data is only taken as one of our
// objects when we put it there.
const wchar_t kOwnerProperty[] = L"QuilletWindow";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A window of `class_name` at `place`; `object` reaches the procedure of an own class.
HWND CreateAt(const wchar_t* class_name, DWORD ex_style, DWORD style, HWND parent, const Place& place,
              const wchar_t* text, void* object) {
    return CreateWindowExW(ex_style,
                           class_name,
                           text,
                           style,
                           place.left,
                           place.top,
                           place.width,
                           place.height,
                           parent,
                           nullptr,
                           Instance(),
                           object);
}

// Set by Window::HoldAll; never cleared.
bool held = false;

// The messages a held window lets go by unanswered: whatever would start something.
bool IsHeldMessage(UINT message) {
    // Painting and focus messages are not in the list, so a held window still draws itself.
    return message == WM_COMMAND || message == WM_TIMER || message == WM_CLOSE || message == WM_DROPFILES ||
           message == WM_SYSCOMMAND;
}

BOOL CALLBACK DisableWindow(HWND window, LPARAM) {
    EnableWindow(window, FALSE);
    return TRUE;
}

bool RegisterOwnClass(const wchar_t* class_name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    // A class registered earlier keeps its first procedure and brush; a different `background`
    // passed later has no effect.
    if (GetClassInfoExW(Instance(), class_name, &existing)) return true;
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.style = CS_DBLCLKS;
    type.lpfnWndProc = procedure;
    type.hInstance = Instance();
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = background;
    type.lpszClassName = class_name;
    return RegisterClassExW(&type) != 0;
}

}  // namespace

Window::~Window() {
    // A system control destroyed with its parent leaves handle_ set, as Procedure never sees its
    // WM_NCDESTROY. The lookup makes sure the handle still leads to this object before anything is
    // cleared.
    if (handle_ && FromHandle(handle_) == this) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        RemovePropW(handle_, kOwnerProperty);
    }
}

Window* Window::FromHandle(HWND handle) {
    if (!handle || !GetPropW(handle, kOwnerProperty)) return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

// Disables only the windows that exist at the call, so a message box opened afterwards can still
// be answered.
void Window::HoldAll() {
    held = true;
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, 0);
}

void Window::SetPosition(int left, int top, int width, int height) {
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE); }

void Window::SetEnabled(bool enabled) { EnableWindow(handle_, enabled); }

bool Window::Enabled() const { return IsWindowEnabled(handle_) != 0; }

// The control uses the font without copying it, so the font must outlive its use there.
void Window::SetFont(HFONT font) { SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

void Window::SetText(const wchar_t* text) { SetWindowTextW(handle_, text); }

bool Window::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

void Window::OnCommand(WORD) {}

// Null sends Procedure on to the container's OnMessage and then to the default colours.
HBRUSH Window::OnColour(HDC) { return nullptr; }

bool Window::CreateChild(HWND, const Place&, const wchar_t*) { return false; }

bool Window::CreateOwn(const wchar_t* class_name, DWORD ex_style, DWORD style, HWND parent,
                       const Place& place, HBRUSH background) {
    if (!RegisterOwnClass(class_name, Procedure, background)) return false;
    // The procedure attaches the object at WM_NCCREATE, before any other message arrives.
    HWND handle = CreateAt(class_name, ex_style, style, parent, place, L"", this);
    return handle != nullptr && handle == handle_;
}

bool Window::CreateSystem(const wchar_t* class_name, DWORD ex_style, DWORD style, HWND parent,
                          const Place& place, const wchar_t* text) {
    handle_ = CreateAt(class_name, ex_style, style, parent, place, text, nullptr);
    if (!handle_) return false;
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetPropW(handle_, kOwnerProperty, reinterpret_cast<HANDLE>(1));
    return true;
}

LRESULT CALLBACK Window::Procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->handle_ = handle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        SetPropW(handle, kOwnerProperty, reinterpret_cast<HANDLE>(1));
    }
    Window* self = FromHandle(handle);
    if (!self) return DefWindowProcW(handle, message, wparam, lparam);
    if (held && IsHeldMessage(message)) return 0;

    // Controls hear of their own clicks and colours: the container hands them on.
    switch (message) {
        case WM_COMMAND:
            if (Window* control = FromHandle(reinterpret_cast<HWND>(lparam))) {
                // A disabled control sends nothing itself; a notification in its name comes
                // from outside (UI automation posts clicks whatever the state) and is dropped.
                if (IsWindowEnabled(control->handle())) control->OnCommand(HIWORD(wparam));
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            if (Window* control = FromHandle(reinterpret_cast<HWND>(lparam))) {
                if (HBRUSH brush = control->OnColour(reinterpret_cast<HDC>(wparam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_NCDESTROY:
            RemovePropW(handle, kOwnerProperty);
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            self->handle_ = nullptr;
            return DefWindowProcW(handle, message, wparam, lparam);
        default: break;
    }
    LRESULT result = 0;
    if (self->OnMessage(message, wparam, lparam, &result)) return result;
    return DefWindowProcW(handle, message, wparam, lparam);
}

Font::Font(const wchar_t* face, int height) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // Cuts a longer face name to 31 units plus the terminator.
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    handle_ = CreateFontIndirectW(&font);
}

Font::~Font() {
    if (handle_) DeleteObject(handle_);
}

}  // namespace quillet::window
