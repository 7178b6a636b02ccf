// The XM module loader: turns the bytes of `player.source` into the song records.
#pragma once

#include <cstdint>

#include "player/player.h"
#include "player/source.h"

namespace quillet {

// Reads the module front to back through `player.source`, allocates its records from
// `player.heap`, fills `player.module` and `player.title`, and starts `player.replay` of it.
// False when the module breaks one of the loader's rules or an allocation fails; the partly
// built records then go with the heap. `player.load_failure` tells which.
bool load_module(Player& player);

// What a failed load means to the person who gave the module, for the host tool's messages.
const char* load_failure_text(LoadFailure failure);

// A zero-filled block of `size` bytes from the player's heap, or null.
void* player_alloc(Player& player, uint32_t size);

}  // namespace quillet
