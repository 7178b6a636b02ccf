// The volume column: a byte per cell whose high nibble picks a command and whose low nibble is
// its parameter. Each command has a first-tick and an other-tick handler, either of them may be
// absent.
#pragma once

#include <cstdint>

#include "player/song.h"

namespace quillet {

// High nibbles of a volume-column byte. 0x10..0x50 set the volume to byte - 0x10 at the first
// tick (0x51..0x5F do nothing); the commands from 0x60 on take the low nibble y.
enum VolumeCommand : uint8_t {
    VOLUME_SET_0 = 0x1,          // 1y: set volume y
    VOLUME_SET_16 = 0x2,         // 2y: set volume 16 + y
    VOLUME_SET_32 = 0x3,         // 3y: set volume 32 + y
    VOLUME_SET_48 = 0x4,         // 4y: set volume 48 + y
    VOLUME_SET_64 = 0x5,         // 50: set volume 64 (51..5F do nothing)
    VOLUME_SLIDE_DOWN = 0x6,     // -y at every tick, the first included
    VOLUME_SLIDE_UP = 0x7,       // +y at every tick, the first included
    VOLUME_FINE_DOWN = 0x8,      // -y at the first tick
    VOLUME_FINE_UP = 0x9,        // +y at the first tick
    VOLUME_VIBRATO_SPEED = 0xA,  // sets the vibrato speed
    VOLUME_VIBRATO_DEPTH = 0xB,  // sets the vibrato depth; vibrates at the other ticks
    VOLUME_SET_PANNING = 0xC,    // panning y * 16
    VOLUME_PANNING_LEFT = 0xD,   // panning -y at every tick
    VOLUME_PANNING_RIGHT = 0xE,  // panning +y at every tick
    VOLUME_TONE_PORTA = 0xF,     // tone portamento at speed y * 16 (0 keeps the speed)
};

// The volume-column byte for command `command` with parameter y.
constexpr uint8_t volume_column(VolumeCommand command, uint8_t y) {
    return static_cast<uint8_t>(command << 4 | (y & 0x0F));
}

// Applies a volume-column byte at the first tick of a row.
void row_volume_column(Channel& channel, uint8_t volume);
// Applies the volume-column byte of the current cell at a tick after the first.
void tick_volume_column(Channel& channel, uint8_t volume);

}  // namespace quillet
