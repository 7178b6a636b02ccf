/*
 * Hands out one player, built on first use.
 */
#include "player/player.h"

namespace quillet {

const Sample empty_sample{};

Player& the_player() {
    // Static storage zeroes it, so device, thread and heap start null.
    static Player player;
    return player;
}

}  // namespace quillet
