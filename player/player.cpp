#include "player/player.h"

namespace quillet {

Player& the_player() {
    static Player player;
    return player;
}

}  // namespace quillet
