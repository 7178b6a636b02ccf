// The base of every window type: the system window it stands for, the object reached back from
// the window handle, and the notifications a container hands on to the control that sent them.
#pragma once

#include <windows.h>

namespace quillet::window {

// An event handler: a plain function and the object it works on, handed what the event
// carries (`Args`) and answering a `Result`.
template <typename Result, typename... Args>
struct Handler {
    Result (*run)(void* context, Args... args) = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return run != nullptr; }
    // Only for a handler that is set.
    Result operator()(Args... args) const { return run(context, args...); }
};

// A notification: a click, a timer's tick.
using Callback = Handler<void>;

// Where a window stands: pixels, relative to its parent's client area (for a top-level window,
// the screen and the size of its client area).
struct Place {
    int left, top, width, height;
};

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND handle() const { return handle_; }

    // The object a window of ours belongs to, or null for a window not made by this layer.
    static Window* FromHandle(HWND handle);

    // For a last word before the program ends: from now on the windows of this layer take no
    // commands, timer ticks, close requests or dropped files, and every top-level window of
    // the calling thread is disabled, so nothing the user does reaches the program.
    static void HoldAll();

    void SetPosition(int left, int top, int width, int height);
    void SetVisible(bool visible);
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetFont(HFONT font);
    void SetText(const wchar_t* text);

    // Creates the control at `place` on `parent` with `text` (where the kind shows one); false
    // when the system made no window. Each kind of child control says how.
    virtual bool CreateChild(HWND parent, const Place& place, const wchar_t* text);

    // A message to a window of one of our own classes; returns true with `*result` set when the
    // object has handled it, false for the default handling.
    virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
    // A WM_COMMAND notification the control sent to its parent.
    virtual void OnCommand(WORD code);
    // A WM_CTLCOLOR* request for this control; returns the background brush, or null for the
    // system's default colours.
    virtual HBRUSH OnColour(HDC dc);

protected:
    // Child windows go with their parent; the object only lets go of its handle. Each window
    // belongs to its owner's record by value, so none is deleted through this base.
    ~Window();

    // Creates a window of one of our own classes (registered on first use) for this object.
    bool CreateOwn(const wchar_t* class_name, DWORD ex_style, DWORD style, HWND parent, const Place& place,
                   HBRUSH background);
    // Creates a system control (BUTTON, EDIT, STATIC...) for this object.
    bool CreateSystem(const wchar_t* class_name, DWORD ex_style, DWORD style, HWND parent, const Place& place,
                      const wchar_t* text);

private:
    static LRESULT CALLBACK Procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);

    HWND handle_ = nullptr;
};

// A logical font owned by whoever holds this object.
class Font {
public:
    // `height` is a logical-font height (the character cell in pixels); normal weight, the
    // default character set.
    Font(const wchar_t* face, int height);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    HFONT handle() const { return handle_; }

private:
    HFONT handle_;
};

}  // namespace quillet::window
