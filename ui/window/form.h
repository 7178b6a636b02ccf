// The top-level form: the program's main window with its caption, icon, fixed size, opacity,
// close query and the window timers that tick on it.
#pragma once

#include <cstdint>

#include "ui/window/text.h"
#include "ui/window/window.h"

namespace quillet::window {

class Form;

// A window timer of a form; ticks arrive as messages on the form's thread.
class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Attaches the timer to `form` with `interval` milliseconds between ticks, disabled.
    void Create(Form& form, UINT interval, Callback tick);
    // Starts or stops the ticks; starting a running timer leaves it running unchanged.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    void Tick() {
        if (on_tick) on_tick();
    }

    Callback on_tick;

private:
    Form* form_ = nullptr;
    UINT interval_ = 0;
    bool enabled_ = false;
};

// Takes a file handed to a form: its path.
using FileCallback = Handler<void, const wchar_t*>;

// Answers a close request: returns false to refuse it.
using CloseQuery = Handler<bool>;

class Form : public Window {
public:
    // Creates the hidden main window with `caption` at the left and top of `place` with a
    // client area of its width and height; closing it ends the message loop.
    bool Create(const wchar_t* caption, const Place& place, HICON icon);
    // The caption into `out` (capacity in units).
    void Caption(wchar_t* out, int capacity) const;

    // Moves the window to the middle of the monitor under the mouse pointer (the whole screen
    // when the monitors cannot be enumerated).
    void CentreOnPointerMonitor();
    // Keeps the window at its current size: no sizing borders, no Size or Maximize command.
    void FixSize();
    // Gives `control` the keyboard focus when the window is shown (and now, if it is).
    void SetFocus(Window& control);

    // The kept opacity, 0 transparent to 255 opaque.
    uint8_t Opacity() const { return opacity_; }
    // Keeps `opacity` and applies it where the system offers per-window opacity.
    void SetOpacity(uint8_t opacity);
    // Places a close request in the window's queue.
    void PostClose();
    // Marks work that a close must not cut into (a flow with its own dialogs and message
    // boxes, in whose loops requests still arrive): a close asked meanwhile waits, and is asked
    // anew once the last such work has ended.
    void BeginWork() { ++working_; }
    void EndWork();

    // Lets `timer` receive its ticks (up to kMaxTimers per form).
    void Attach(Timer* timer);

    // Files dragged onto the window go to on_file (the first of several).
    void AcceptDroppedFiles();
    // Hands `path` to on_file once the message loop runs, as if it had been dropped.
    void OfferFile(const wchar_t* path);

    CloseQuery close_query;
    FileCallback on_file;
    // While set, the window answers a request to end the session with a refusal: work that
    // must not be cut off is running (and finishes, or puts back what it did, first).
    bool keep_session = false;
    static constexpr int kMaxTimers = 4;

    bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    // The keyboard of a window that is no dialog: Tab and Shift+Tab move the focus through
    // every control that takes it, in window order and out of a multi-line edit too; Enter
    // presses the focused push button. True when `message` was such a key and is handled.
    bool Navigate(const MSG& message);

private:
    // Greys Size and Maximize in the system menu; true when one of them was offered before.
    bool GreySizeCommand();

    Timer* timers_[kMaxTimers] = {};
    uint8_t opacity_ = 255;
    bool fixed_size_ = false;
    SIZE fixed_ = {};
    HWND focus_ = nullptr;  // the control to give the focus back to when the window is active again
    WideText offered_;      // the file OfferFile keeps until the loop hands it on
    int working_ = 0;       // BeginWork calls not yet ended
    bool close_waiting_ = false;
};

// Shows `form` and dispatches messages until it has closed; returns the quit code.
int RunMessageLoop(Form& form);

}  // namespace quillet::window
