#include "platform/stop_signal.h"

#include <windows.h>

namespace quillet {

namespace {

// How long a closing console waits for the work to be put back; the system ends the process
// a few seconds after a close event in any case.
constexpr DWORD kCloseWaitMs = 4500;
constexpr DWORD kSleepStepMs = 50;

volatile LONG g_stop = 0;
volatile LONG g_ended = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    InterlockedCompareExchange(&g_stop, static_cast<LONG>(event) + 1, 0);
    // Ctrl+C and Ctrl+Break come back at once; the work then stops at its next write. A close,
    // log-off or shut-down ends the process as soon as this returns, so wait for the work first.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    for (DWORD waited = 0; waited < kCloseWaitMs && !g_ended; waited += kSleepStepMs) Sleep(kSleepStepMs);
    return TRUE;
}

}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopRequested() { return static_cast<int>(g_stop); }

void EndAfterStop() {
    InterlockedExchange(&g_ended, 1);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace quillet
