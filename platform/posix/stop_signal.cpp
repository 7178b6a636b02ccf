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
    // No SA_RESTART needed: the services retry a call the signal cut short.
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

int StopRequested() { return g_stop; }

void EndAfterStop() {
    int signal = g_stop != 0 ? g_stop : SIGTERM;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    // A signal the parent had us ignore at start stays ignored: the status says it all the same.
    _exit(128 + signal);
}

}  // namespace quillet
