// Stop requests for a command-line program in the middle of work that must be undone before
// it ends: interrupt, terminate and hang-up (POSIX signals; console control events on
// Windows) only set a flag, and the program ends the way the request asked once it has put
// things back.
#pragma once

namespace quillet {

// From now on the requests only set the flag (the first one caught is kept).
void CatchStopRequests();

// 0, or the number of the first request caught (POSIX: the signal number).
int StopRequested();

// Ends the process as the caught request would have ended it: by the same signal on POSIX,
// with the interrupted-by-the-console status on Windows.
[[noreturn]] void EndAfterStop();

}  // namespace quillet
