// quillet-driver: drives the patch program's window from outside, as a person would.
//
//   quillet-driver wait CAPTION [ms]            waits until the main window is visible
//   quillet-driver state CAPTION                prints caption, place, texts, states, colours,
//                                               opacity
//   quillet-driver click CAPTION TEXT           clicks the button or check box showing TEXT
//   quillet-driver post-click CAPTION TEXT      posts that control's click notification to
//                                               its parent, enabled or not
//   quillet-driver message CAPTION [ms]         waits for a message box of the program, prints
//                                               its owner, caption and text, presses OK
//   quillet-driver choose CAPTION PATH [ms]     fills the open-file dialog and confirms it
//   quillet-driver cancel CAPTION [ms]          cancels the open-file dialog
//   quillet-driver close CAPTION                asks the main window to close
//   quillet-driver opacity CAPTION VALUE [ms]   waits until the opacity is VALUE
//   quillet-driver fade-out CAPTION [ms] [from] asks to close (once the opacity is at least
//                                               `from`), then follows the fade until the
//                                               window is gone; prints what it saw
//   quillet-driver focus CAPTION                prints the control that has the keyboard focus
//                                               in the window's thread (its text, or its class)
//   quillet-driver key CAPTION KEY [shift]      brings the window to the front and types KEY
//                                               (tab, space, return), Shift held with "shift"
//   quillet-driver drop CAPTION PATH...         drops the files on the window (WM_DROPFILES
//                                               with the list placed in the program's memory)
//
// The main window is the visible QuilletForm window with that caption (CAPTION@PID: the one of
// that process, for two programs of one name; `quillet-driver pids CAPTION` lists the process
// ids of the windows with that caption); message boxes and the
// dialog are the dialog windows of the same process. Texts are printed as UTF-8, one
// "key=value" per line, with CR and LF written as \r and \n. Exit status 0 on success, 1 when
// something did not appear in time, 2 on bad usage.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

constexpr DWORD kDefaultWait = 60000;  // ms; a bound only: waits end when the thing shows
constexpr DWORD kPoll = 10;            // ms
constexpr int kText = 4096;
constexpr int kFileNameCombo = 0x47C;  // the dialog's file name box (combo or edit)
constexpr int kFileNameEdit = 0x480;
constexpr int kFileNameBoxes[] = {kFileNameCombo, kFileNameEdit};

void Print(const wchar_t* key, const wchar_t* value) {
    char line[kText * 4];
    int at = WideCharToMultiByte(CP_UTF8, 0, key, -1, line, sizeof line, nullptr, nullptr) - 1;
    line[at++] = '=';
    for (const wchar_t* c = value; *c && at < static_cast<int>(sizeof line) - 8; ++c) {
        if (*c == L'\r' || *c == L'\n') {
            line[at++] = '\\';
            line[at++] = *c == L'\r' ? 'r' : 'n';
            continue;
        }
        at += WideCharToMultiByte(CP_UTF8, 0, c, 1, line + at, 4, nullptr, nullptr);
    }
    line[at++] = '\n';
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, at, &written, nullptr);
}

void PrintNumber(const wchar_t* key, unsigned long value, bool hex = false) {
    wchar_t text[32];
    swprintf(text, 32, hex ? L"%06lX" : L"%lu", value);
    Print(key, text);
}

struct Search {
    const wchar_t* caption;
    const wchar_t* class_name;
    DWORD process;  // 0: any
    HWND found;
    HWND exclude;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t text[kText];
    if (window == search->exclude || !IsWindowVisible(window)) return TRUE;
    if (search->process) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != search->process) return TRUE;
    }
    GetClassNameW(window, text, kText);
    if (search->class_name && wcscmp(text, search->class_name)) return TRUE;
    GetWindowTextW(window, text, kText);
    if (search->caption && wcscmp(text, search->caption)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTopLevel(const wchar_t* caption, const wchar_t* class_name, DWORD process, HWND exclude) {
    Search search = {caption, class_name, process, nullptr, exclude};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND MainWindow(const wchar_t* caption, DWORD wait) {
    wchar_t name[kText];
    wcsncpy(name, caption, kText - 1);
    name[kText - 1] = 0;
    DWORD process = 0;
    if (wchar_t* at = wcschr(name, L'@')) {
        *at = 0;
        process = static_cast<DWORD>(wcstoul(at + 1, nullptr, 10));
    }
    for (DWORD waited = 0;; waited += kPoll) {
        if (HWND form = FindTopLevel(name, L"QuilletForm", process, nullptr)) return form;
        if (waited >= wait) return nullptr;
        Sleep(kPoll);
    }
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

struct ChildSearch {
    const wchar_t* text;
    const wchar_t* class_name;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ChildSearch*>(context);
    wchar_t text[kText];
    GetClassNameW(window, text, kText);
    if (search->class_name && _wcsicmp(text, search->class_name)) return TRUE;
    SendMessageTimeoutW(
        window, WM_GETTEXT, kText, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    if (search->text && wcscmp(text, search->text)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindChild(HWND parent, const wchar_t* class_name, const wchar_t* text) {
    ChildSearch search = {text, class_name, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void TextOf(HWND window, wchar_t* out) {
    out[0] = 0;
    SendMessageTimeoutW(
        window, WM_GETTEXT, kText, reinterpret_cast<LPARAM>(out), SMTO_ABORTIFHUNG, 2000, nullptr);
}

BYTE OpacityOf(HWND form) {
    BYTE alpha = 255;
    COLORREF key;
    DWORD flags = 0;
    if (!(GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_LAYERED)) return 255;
    if (!GetLayeredWindowAttributes(form, &key, &alpha, &flags) || !(flags & LWA_ALPHA)) return 255;
    return alpha;
}

// The colour that most pixels of `window` on the screen have, other than `background`: the
// colour its text is drawn in.
COLORREF InkOf(HWND window, COLORREF background) {
    RECT box;
    GetWindowRect(window, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY);
    GdiFlush();
    constexpr int kColours = 64;
    COLORREF colours[kColours];
    int counts[kColours] = {};
    int used = 0;
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < width * height; ++i) {
        DWORD p = pixels[i];
        COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        if (c == background) continue;
        int k = 0;
        while (k < used && colours[k] != c) ++k;
        if (k == used) {
            if (used == kColours) continue;
            colours[used++] = c;
        }
        ++counts[k];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    int best = -1;
    for (int k = 0; k < used; ++k) {
        if (best < 0 || counts[k] > counts[best]) best = k;
    }
    return best < 0 ? background : colours[best];
}

unsigned long AsRgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

struct Controls {
    HWND list[64];
    int count;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
    auto* controls = reinterpret_cast<Controls*>(context);
    if (controls->count < 64) controls->list[controls->count++] = window;
    return TRUE;
}

int State(HWND form) {
    wchar_t text[kText], class_name[64];
    TextOf(form, text);
    Print(L"caption", text);
    PrintNumber(L"opacity", OpacityOf(form));
    RECT client;
    GetClientRect(form, &client);
    PrintNumber(L"client_width", client.right);
    PrintNumber(L"client_height", client.bottom);
    RECT frame;
    GetWindowRect(form, &frame);
    wchar_t place[64];
    swprintf(place,
             64,
             L"%ld,%ld,%ld,%ld",
             frame.left,
             frame.top,
             frame.right - frame.left,
             frame.bottom - frame.top);
    Print(L"window", place);
    // What the bottom-right corner of the frame is to the mouse: a sizing hit or not.
    DWORD_PTR hit = 0;
    SendMessageTimeoutW(
        form, WM_NCHITTEST, 0, MAKELPARAM(frame.right - 1, frame.bottom - 1), SMTO_ABORTIFHUNG, 2000, &hit);
    Print(L"corner",
          hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? L"sizing"
          : hit == HTBORDER                     ? L"border"
                                                : L"other");
    Print(L"form", IsWindowEnabled(form) ? L"enabled" : L"disabled");
    Controls controls = {{}, 0};
    EnumChildWindows(form, CollectChild, reinterpret_cast<LPARAM>(&controls));
    for (int i = 0; i < controls.count; ++i) {
        HWND control = controls.list[i];
        GetClassNameW(control, class_name, 64);
        TextOf(control, text);
        LONG style = GetWindowLongW(control, GWL_STYLE);
        wchar_t key[96];
        if (!_wcsicmp(class_name, L"Static")) {
            Print(L"label", text);
            PrintNumber(L"label_ink", AsRgb(InkOf(control, GetSysColor(COLOR_BTNFACE))), true);
        } else if (!_wcsicmp(class_name, L"Edit")) {
            Print(L"memo", text);
            DWORD_PTR length = 0;
            SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
            PrintNumber(L"memo_length", static_cast<unsigned long>(length));
            PrintNumber(L"memo_readonly", (style & ES_READONLY) ? 1 : 0);
        } else if (!_wcsicmp(class_name, L"Button")) {
            bool check = (style & 0xF) == BS_AUTOCHECKBOX;
            swprintf(key, 96, L"%ls[%ls]", check ? L"checkbox" : L"button", text);
            Print(key, IsWindowEnabled(control) ? L"enabled" : L"disabled");
            if (check) PrintNumber(L"checked", SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
        } else if (!wcscmp(class_name, L"QuilletStringGrid")) {
            PrintNumber(L"grid_visible", IsWindowVisible(control) ? 1 : 0);
        }
    }
    return 0;
}

// A dialog window (#32770) of the program's process other than `exclude`.
HWND WaitDialog(HWND form, DWORD wait, bool want_file_dialog) {
    DWORD process = ProcessOf(form);
    for (DWORD waited = 0;; waited += kPoll) {
        HWND exclude = nullptr;
        for (;;) {
            HWND dialog = FindTopLevel(nullptr, L"#32770", process, exclude);
            if (!dialog) break;
            bool file_dialog = GetDlgItem(dialog, kFileNameCombo) || GetDlgItem(dialog, kFileNameEdit);
            if (file_dialog == want_file_dialog) return dialog;
            exclude = dialog;
        }
        if (waited >= wait) return nullptr;
        Sleep(kPoll);
    }
}

void Press(HWND dialog, int id) {
    if (HWND button = GetDlgItem(dialog, id))
        PostMessageW(button, BM_CLICK, 0, 0);
    else
        PostMessageW(dialog, WM_COMMAND, id, 0);
}

int Message(HWND form, DWORD wait) {
    HWND box = WaitDialog(form, wait, false);
    if (!box) return 1;
    Sleep(50);  // let the box finish drawing before it is read
    wchar_t text[kText];
    HWND owner = GetWindow(box, GW_OWNER);
    Print(L"owner", owner == form ? L"main" : owner ? L"other" : L"none");
    PrintNumber(L"topmost", (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
    TextOf(box, text);
    Print(L"caption", text);
    Controls controls = {{}, 0};
    EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&controls));
    int buttons = 0;
    for (int i = 0; i < controls.count; ++i) {
        wchar_t class_name[64];
        GetClassNameW(controls.list[i], class_name, 64);
        TextOf(controls.list[i], text);
        if (!_wcsicmp(class_name, L"Button"))
            ++buttons;
        else if (!_wcsicmp(class_name, L"Static") && text[0])
            Print(L"text", text);
    }
    PrintNumber(L"buttons", buttons);
    Press(box, IDOK);
    for (DWORD waited = 0; IsWindow(box) && waited < wait; waited += kPoll) Sleep(kPoll);
    return IsWindow(box) ? 1 : 0;
}

int Choose(HWND form, const wchar_t* path, DWORD wait) {
    HWND dialog = WaitDialog(form, wait, true);
    if (!dialog) return 1;
    Sleep(100);
    if (path) {
        for (int id : kFileNameBoxes) {
            if (HWND box = GetDlgItem(dialog, id))
                SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
        }
    }
    wchar_t title[kText];
    TextOf(dialog, title);
    Print(L"title", title);
    Press(dialog, path ? IDOK : IDCANCEL);
    for (DWORD waited = 0; IsWindow(dialog) && waited < wait; waited += kPoll) Sleep(kPoll);
    return IsWindow(dialog) ? 1 : 0;
}

int WaitOpacity(HWND form, int value, DWORD wait) {
    for (DWORD waited = 0;; waited += kPoll) {
        if (OpacityOf(form) == value) return 0;
        if (waited >= wait) {
            PrintNumber(L"opacity", OpacityOf(form));
            return 1;
        }
        Sleep(kPoll);
    }
}

// Waits for the opacity `from`, asks once to close and follows the opacity until the window
// is gone.
int FadeOut(HWND form, DWORD wait, int from) {
    for (DWORD waited = 0; OpacityOf(form) < from; waited += 1) {
        if (waited >= wait) return 1;
        Sleep(1);
    }
    BYTE before = OpacityOf(form);
    PostMessageW(form, WM_CLOSE, 0, 0);
    Sleep(30);
    PrintNumber(L"refused", IsWindow(form) ? 1 : 0);
    int steps = 0, last = before, lowest = before;
    bool rising = false;
    for (DWORD waited = 0; IsWindow(form); waited += 1) {
        if (waited >= wait) return 1;
        int now = OpacityOf(form);
        if (!IsWindow(form)) break;
        if (now != last) {
            if (now > last) rising = true;
            ++steps;
            last = now;
            if (now < lowest) lowest = now;
        }
        Sleep(1);
    }
    PrintNumber(L"start", before);
    PrintNumber(L"changes_seen", steps);
    PrintNumber(L"last", last);
    PrintNumber(L"lowest", lowest);
    PrintNumber(L"rose", rising ? 1 : 0);
    return 0;
}

// The focused control of the window's thread: its text, or its class when it has none.
int Focus(HWND form) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info)) return 1;
    wchar_t text[kText];
    if (!info.hwndFocus) {
        Print(L"focus", L"none");
    } else if (info.hwndFocus == form) {
        Print(L"focus", L"form");
    } else {
        TextOf(info.hwndFocus, text);
        if (!text[0] || GetWindowLongW(info.hwndFocus, GWL_STYLE) & ES_MULTILINE)
            GetClassNameW(info.hwndFocus, text, kText);
        Print(L"focus", text);
    }
    return 0;
}

// Waits until the program has taken all input given to it.
void WaitIdle(HWND form) {
    DWORD process = ProcessOf(form);
    if (HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process)) {
        WaitForInputIdle(handle, 5000);
        CloseHandle(handle);
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

int Key(HWND form, const wchar_t* name, bool shift) {
    WORD key = !wcscmp(name, L"tab")      ? VK_TAB
               : !wcscmp(name, L"space")  ? VK_SPACE
               : !wcscmp(name, L"return") ? VK_RETURN
                                          : 0;
    if (!key) return 2;
    SetForegroundWindow(form);
    for (DWORD waited = 0; GetForegroundWindow() != form && waited < kDefaultWait; waited += kPoll)
        Sleep(kPoll);
    INPUT inputs[4] = {};
    int count = 0;
    auto add = [&](WORD vk, DWORD flags) {
        inputs[count].type = INPUT_KEYBOARD;
        inputs[count].ki.wVk = vk;
        inputs[count].ki.dwFlags = flags;
        ++count;
    };
    if (shift) add(VK_SHIFT, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
    for (int i = 0; i < count; ++i) {
        SendInput(1, &inputs[i], sizeof(INPUT));
        WaitIdle(form);
    }
    return 0;
}

int Drop(HWND form, wchar_t** paths, int count) {
    // DROPFILES, then the wide paths, each zero-terminated, and one more zero.
    size_t bytes = sizeof(DROPFILES) + sizeof(wchar_t);
    for (int i = 0; i < count; ++i) bytes += (wcslen(paths[i]) + 1) * sizeof(wchar_t);
    auto* block = static_cast<BYTE*>(calloc(1, bytes));
    auto* header = reinterpret_cast<DROPFILES*>(block);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(block + sizeof(DROPFILES));
    for (int i = 0; i < count; ++i) {
        wcscpy(at, paths[i]);
        at += wcslen(paths[i]) + 1;
    }
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, ProcessOf(form));
    if (!process) return 1;
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool written = remote && WriteProcessMemory(process, remote, block, bytes, nullptr);
    CloseHandle(process);
    free(block);
    if (!written) return 1;
    return PostMessageW(form, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) ? 0 : 1;
}

BOOL CALLBACK PrintProcess(HWND window, LPARAM caption) {
    wchar_t text[kText];
    if (!IsWindowVisible(window)) return TRUE;
    GetClassNameW(window, text, kText);
    if (wcscmp(text, L"QuilletForm")) return TRUE;
    GetWindowTextW(window, text, kText);
    if (!wcscmp(text, reinterpret_cast<const wchar_t*>(caption))) PrintNumber(L"pid", ProcessOf(window));
    return TRUE;
}

// The process ids of the visible main windows with `caption`, one "pid=" line each.
int Processes(const wchar_t* caption) {
    EnumWindows(PrintProcess, reinterpret_cast<LPARAM>(caption));
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    const wchar_t* command = argv[1];
    const wchar_t* caption = argv[2];
    auto number = [&](int index, DWORD fallback) -> DWORD {
        return argc > index ? static_cast<DWORD>(wcstoul(argv[index], nullptr, 10)) : fallback;
    };
    if (!wcscmp(command, L"pids")) return Processes(caption);
    bool waits = !wcscmp(command, L"wait");
    HWND form = MainWindow(caption, waits ? number(3, kDefaultWait) : kDefaultWait);
    if (!form) {
        Print(L"error", L"no main window");
        return 1;
    }
    if (waits) return 0;
    if (!wcscmp(command, L"state")) return State(form);
    if (!wcscmp(command, L"click") && argc > 3) {
        HWND button = FindChild(form, L"Button", argv[3]);
        if (!button) return 1;
        PostMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    if (!wcscmp(command, L"post-click") && argc > 3) {
        HWND button = FindChild(form, L"Button", argv[3]);
        if (!button) return 1;
        // As UI automation clicks: the button's notification posted to its parent, whether
        // the button is enabled or not.
        const WPARAM notification = MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED);
        return PostMessageW(GetParent(button), WM_COMMAND, notification, reinterpret_cast<LPARAM>(button))
                   ? 0
                   : 1;
    }
    if (!wcscmp(command, L"message")) return Message(form, number(3, kDefaultWait));
    if (!wcscmp(command, L"choose") && argc > 3) return Choose(form, argv[3], number(4, kDefaultWait));
    if (!wcscmp(command, L"cancel")) return Choose(form, nullptr, number(3, kDefaultWait));
    if (!wcscmp(command, L"close")) return PostMessageW(form, WM_CLOSE, 0, 0) ? 0 : 1;
    if (!wcscmp(command, L"opacity") && argc > 3)
        return WaitOpacity(form, static_cast<int>(number(3, 255)), number(4, kDefaultWait));
    if (!wcscmp(command, L"focus")) return Focus(form);
    if (!wcscmp(command, L"key") && argc > 3)
        return Key(form, argv[3], argc > 4 && !wcscmp(argv[4], L"shift"));
    if (!wcscmp(command, L"drop") && argc > 3) return Drop(form, argv + 3, argc - 3);
    if (!wcscmp(command, L"fade-out"))
        return FadeOut(form, number(3, kDefaultWait), static_cast<int>(number(4, 0)));
    return 2;
}
