// Threads for the player's output: start one at the highest priority the system grants, wait
// for its end, and sleep a few milliseconds.
#pragma once

#include <cstdint>

namespace quillet {

struct PlayerThread;

// Starts `body(argument)` on a new thread at time-critical priority (best effort where the
// system refuses it); null when no thread could be made.
PlayerThread* thread_start(void (*body)(void* argument), void* argument);

// Waits until the thread has ended, then releases it.
void thread_join(PlayerThread* thread);

// Suspends the calling thread for about `milliseconds` ms.
void sleep_ms(uint32_t milliseconds);

}  // namespace quillet
