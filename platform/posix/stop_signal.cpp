#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace quillet {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_stop = 0;

void OnStop(int signal) {
    if (g_stop == 0) g_stop = signal;
}

}  // namespace

void CatchStopRequests() {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART needed: the services retry a call the signal cut short. A request the
    // process was started to ignore (nohup, a background job) stays ignored.
    for (int signal : kStopSignals) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int StopRequested() { return g_stop; }

void EndAfterStop() {
    int signal = g_stop != 0 ? g_stop : SIGTERM;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    // Should the signal be held back, the status says the same as the shell would.
    _exit(128 + signal);
}

}  // namespace quillet
