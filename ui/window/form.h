// The top-level form: the program's main window with its caption, icon, fixed size, opacity,
// close query and the window timers that tick on it.
#pragma once

#include <cstdint>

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
    void Tick() { on_tick(); }

    Callback on_tick;

private:
    Form* form_ = nullptr;
    UINT interval_ = 0;
    bool enabled_ = false;
};

// Answers a close request: returns false to refuse it.
struct CloseQuery {
    bool (*run)(void* context) = nullptr;
    void* context = nullptr;
};

class Form : public Window {
public:
    // Creates the hidden main window with `caption` at (`left`, `top`) with a client area of
    // `client_width` x `client_height`; closing it ends the message loop.
    bool Create(const wchar_t* caption, int left, int top, int client_width, int client_height, HICON icon);
    // The caption into `out` (capacity in units).
    void Caption(wchar_t* out, int capacity) const;

    // Moves the window to the middle of the monitor under the mouse pointer (the whole screen
    // when the monitors cannot be enumerated).
    void CentreOnPointerMonitor();
    // Keeps the window at its current size: no sizing borders, no Size command.
    void FixSize();

    // The kept opacity, 0 transparent to 255 opaque.
    uint8_t Opacity() const { return opacity_; }
    // Keeps `opacity` and applies it where the system offers per-window opacity.
    void SetOpacity(uint8_t opacity);
    // Places a close request in the window's queue.
    void PostClose();

    // Lets `timer` receive its ticks (up to kMaxTimers per form).
    void Attach(Timer* timer);

    CloseQuery close_query;
    static constexpr int kMaxTimers = 4;

    bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

private:
    void GreySizeCommand();

    Timer* timers_[kMaxTimers] = {};
    uint8_t opacity_ = 255;
    bool fixed_size_ = false;
    SIZE fixed_ = {};
};

// Shows `form` and dispatches messages until it has closed; returns the quit code.
int RunMessageLoop(Form& form);

}  // namespace quillet::window
