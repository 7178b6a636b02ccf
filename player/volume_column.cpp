// The volume column's commands, first tick and other ticks side by side in one table.
#include "player/volume_column.h"

#include "player/effects_table.h"
#include "player/pitch.h"

namespace quillet {
namespace {

constexpr uint8_t kFirstSetVolume = 0x10, kLastSetVolume = 0x50;
constexpr uint8_t kPortaSpeedUnit = 16;

// A handler gets the low nibble y of the byte.
using VolumeHandler = void (*)(Channel& channel, uint8_t y);

// The two handlers of a command; null where it does nothing at those ticks.
struct VolumeHandlers {
    VolumeHandler first_tick;
    VolumeHandler other_ticks;
    constexpr bool operator==(const VolumeHandlers&) const = default;
};

// 10..50: set volume (byte - 0x10), at the first tick only; true when `volume` is one.
bool set_volume(Channel& channel, uint8_t volume) {
    if (volume < kFirstSetVolume || volume > kLastSetVolume) return false;
    channel.volume = volume - kFirstSetVolume;
    return true;
}

// Moves a channel value by `by` and asks for the voice update that `flag` names.
void slide(Channel& channel, int32_t& value, int32_t by, UpdateFlag flag) {
    value += by;
    channel.update_flags |= flag;
}

/* 6y, 8y: volume slide down */
void volume_down(Channel& channel, uint8_t y) { slide(channel, channel.volume, -y, UPDATE_VOLUME); }

/* 7y, 9y: volume slide up */
void volume_up(Channel& channel, uint8_t y) { slide(channel, channel.volume, y, UPDATE_VOLUME); }

/* Ay: vibrato speed */
void vibrato_speed(Channel& channel, uint8_t y) { channel.vibrato.speed = y; }

/* By: vibrato depth */
void vibrato_depth(Channel& channel, uint8_t y) { channel.vibrato.depth = y; }

/* By at the other ticks: vibrato with the new depth */
void vibrato_depth_step(Channel& channel, uint8_t y) {
    channel.vibrato.depth = y;
    vibrato_step(channel);
}

/* Cy: set panning */
void set_panning(Channel& channel, uint8_t y) {
    channel.panning = y * kPanningNibbleUnit;
    channel.update_flags |= UPDATE_PANNING;
}

/* Dy: panning slide left */
void panning_left(Channel& channel, uint8_t y) { slide(channel, channel.panning, -y, UPDATE_PANNING); }

/* Ey: panning slide right */
void panning_right(Channel& channel, uint8_t y) { slide(channel, channel.panning, y, UPDATE_PANNING); }

/* Fy: tone portamento toward the cell's note, which does not start */
void aim_tone_porta(Channel& channel, uint8_t y) {
    if (y != 0) channel.porta.speed = static_cast<uint8_t>(y * kPortaSpeedUnit);
    channel.update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
    channel.porta.target = channel.note_period;
}

/* Fy at the other ticks */
void tone_porta(Channel& channel, uint8_t) { tone_porta_step(channel); }

// The first tick's slides set UPDATE_VOLUME, which every first tick has set already.
constexpr TableEntry<VolumeHandlers> kVolumeEntries[] = {
    {VOLUME_SLIDE_DOWN, {volume_down, volume_down}},
    {VOLUME_SLIDE_UP, {volume_up, volume_up}},
    {VOLUME_FINE_DOWN, {volume_down, nullptr}},
    {VOLUME_FINE_UP, {volume_up, nullptr}},
    {VOLUME_VIBRATO_SPEED, {vibrato_speed, nullptr}},
    {VOLUME_VIBRATO_DEPTH, {vibrato_depth, vibrato_depth_step}},
    {VOLUME_SET_PANNING, {set_panning, nullptr}},
    {VOLUME_PANNING_LEFT, {panning_left, panning_left}},
    {VOLUME_PANNING_RIGHT, {panning_right, panning_right}},
    {VOLUME_TONE_PORTA, {aim_tone_porta, tone_porta}},
};
constexpr auto kVolumeTable = make_effect_table<VOLUME_SLIDE_DOWN, VOLUME_TONE_PORTA>(kVolumeEntries);

uint8_t y_of_volume(uint8_t volume) { return volume & 0x0F; }

}  // namespace

void row_volume_column(Channel& channel, uint8_t volume) {
    if (set_volume(channel, volume)) return;
    if (VolumeHandler handler = kVolumeTable.find(volume >> 4).first_tick)
        handler(channel, y_of_volume(volume));
}

void tick_volume_column(Channel& channel, uint8_t volume) {
    if (VolumeHandler handler = kVolumeTable.find(volume >> 4).other_ticks)
        handler(channel, y_of_volume(volume));
}

}  // namespace quillet
