// The player's front: starting and stopping a song, pausing, the output volume, the queries,
// and the output thread that keeps the looping wave buffer filled.
#pragma once

#include <cstdint>

#include "player/player.h"

namespace quillet {

// Flags of start_song; other bits are ignored.
inline constexpr uint32_t SONG_PLAY_ONCE = 8;      // stop at the song's end instead of looping
inline constexpr uint32_t SONG_START_PAUSED = 16;  // start in the paused state

// Stops any song, then loads the module from the `size` bytes at `source` and starts playing it. Returns a pointer
// to the player's device handle on success, null on failure (also for a null source, which
// only stops the old song). The caller's bytes may go as soon as this returns. Never call it on
// the output thread, nor on two threads at once.
void* start_song(Player& player, const void* source, uintptr_t size, uint32_t flags);
void* start_song(const void* source, uintptr_t size, uint32_t flags);

// Stops playing and releases the song, the device and the thread; nothing when idle. Never
// call it on the output thread.
void stop_song(Player& player);
void stop_song();

// Makes the blocks rendered from now on silent and holds the song where it is.
void pause_song(Player& player);
void pause_song();
// Lets the song go on with the next block rendered.
void resume_song(Player& player);
void resume_song();

// Output volume 0..64 (0 silence, 64 full; anything above 64 is full); it applies from the
// next block on and survives stops and later starts.
void set_song_volume(Player& player, uint32_t volume);
void set_song_volume(uint32_t volume);

// Mean |left| sample in bits 16..31 and mean |right| in bits 0..15 of a block near the one
// playing; 0 when idle.
uint32_t current_levels(const Player& player);
uint32_t current_levels();
// Play time in ms of a block near the one playing; 0 when idle.
uint32_t current_play_time(const Player& player);
uint32_t current_play_time();
// The module's name, at most 20 characters; empty when idle.
const char* song_title(const Player& player);
const char* song_title();

// Ends a play-once song once render_block has reported its end (on the output thread, or on
// the caller's thread during the pre-fill): asks the thread to stop, closes the device and
// releases the song without waiting for the thread, which ends at its next stop check.
void finish_play_once(Player& player);

// The body of the output thread: polls the device position every 5 ms and renders every
// block the device has left behind, until stop_request is set.
void output_thread(Player& player);

}  // namespace quillet
