// The patch window's form on a real window: its size is fixed, so the system menu offers no
// Size or Maximize, as read from the menu itself and while the system shows it, and neither
// that command nor a sizing border changes the window's size.
#include <gtest/gtest.h>

#include "ui/form1.h"

namespace quillet::window {
namespace {

// The window's system-menu commands that stay offered.
constexpr UINT kOfferedCommands[] = {SC_MOVE, SC_MINIMIZE, SC_CLOSE};
// Those a fixed size takes away.
constexpr UINT kSizeCommands[] = {SC_SIZE, SC_MAXIMIZE};
constexpr UINT kMenuReadDelay = 200;  // ms between the ticks that look at the opened menu

bool Greyed(HMENU menu, UINT command) { return GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED; }

SIZE SizeOf(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The form as the program makes it: caption, place, centred, its size fixed, shown.
class SystemMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(form.Create(kFormCaption, kFormPlace, nullptr));
        form.CentreOnPointerMonitor();
        form.FixSize();
        ShowWindow(form.handle(), SW_SHOWNORMAL);
        UpdateWindow(form.handle());
        size = SizeOf(form.handle());
    }

    Form form;
    SIZE size = {};
};

TEST_F(SystemMenu, FixedSizeGreysSizeAndMaximizeOnly) {
    HMENU menu = GetSystemMenu(form.handle(), FALSE);
    ASSERT_NE(menu, nullptr);
    for (UINT command : kSizeCommands) EXPECT_TRUE(Greyed(menu, command)) << std::hex << command;
    for (UINT command : kOfferedCommands) EXPECT_FALSE(Greyed(menu, command)) << std::hex << command;
}

// What the menu shows when it is opened (Alt+Space): the system sets the states of its own
// commands as the menu comes up, after the form's greying. The states are read at the second
// tick after the menu window has appeared, so that the menu's loop has waited for input once.
struct OpenMenuRead {
    HWND window = nullptr;
    int ticks_shown = 0;  // ticks seen with a menu window up
    bool greyed[2] = {};
    bool offered[3] = {};
};
OpenMenuRead* open_menu_read = nullptr;
constexpr int kReadTick = 2;
constexpr int kGiveUpTicks = 50;  // the menu never came up: close whatever there is

void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    static int ticks = 0;
    OpenMenuRead& read = *open_menu_read;
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup && IsWindowVisible(popup)) ++read.ticks_shown;
    if (read.ticks_shown < kReadTick && ++ticks < kGiveUpTicks) return;
    KillTimer(nullptr, timer);
    HMENU menu = GetSystemMenu(read.window, FALSE);
    for (int i = 0; i < 2; ++i) read.greyed[i] = Greyed(menu, kSizeCommands[i]);
    for (int i = 0; i < 3; ++i) read.offered[i] = !Greyed(menu, kOfferedCommands[i]);
    EndMenu();
}

TEST_F(SystemMenu, OpenedMenuShowsSizeAndMaximizeGreyed) {
    SetForegroundWindow(form.handle());
    OpenMenuRead read;
    read.window = form.handle();
    open_menu_read = &read;
    // The menu runs a loop of its own until EndMenu, which dispatches the timer's ticks.
    ASSERT_NE(SetTimer(nullptr, 0, kMenuReadDelay, ReadOpenMenu), 0u);
    SendMessageW(form.handle(), WM_SYSCOMMAND, SC_KEYMENU, L' ');
    open_menu_read = nullptr;
    ASSERT_EQ(read.ticks_shown, kReadTick) << "the system menu did not come up";
    for (bool greyed : read.greyed) EXPECT_TRUE(greyed);
    for (bool offered : read.offered) EXPECT_TRUE(offered);
}

TEST_F(SystemMenu, SizeStaysFixed) {
    // The Maximize command, as the caption's button and a double click on the caption give it.
    SendMessageW(form.handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    SIZE maximized = SizeOf(form.handle());
    EXPECT_EQ(maximized.cx, size.cx);
    EXPECT_EQ(maximized.cy, size.cy);
    ShowWindow(form.handle(), SW_RESTORE);
    // The frame's corner is a border, no sizing grip.
    RECT frame;
    GetWindowRect(form.handle(), &frame);
    LRESULT hit = SendMessageW(form.handle(), WM_NCHITTEST, 0, MAKELPARAM(frame.right - 1, frame.bottom - 1));
    EXPECT_EQ(hit, HTBORDER);
    // The tracking limits a sizing drag keeps to are the window's own size.
    MINMAXINFO limits = {};
    SendMessageW(form.handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, size.cx);
    EXPECT_EQ(limits.ptMaxTrackSize.x, size.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, size.cy);
    EXPECT_EQ(limits.ptMaxTrackSize.y, size.cy);
}

}  // namespace
}  // namespace quillet::window
