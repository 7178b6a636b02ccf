// The effect column and the volume column at the ticks after the first of a row.
#include <algorithm>

#include "player/effects.h"
#include "player/effects_table.h"
#include "player/pitch.h"
#include "player/sequencer.h"

namespace quillet {
namespace {

constexpr int32_t kLowestPortaPeriod = 56;  // 1xx stops here
constexpr int32_t kPortaUnit = 4;           // 1xx/2xx move by four period units per step
constexpr int32_t kLinearSemitone = 64;     // period units per semitone, linear table
constexpr uint32_t kMaxGlobalVolume = 64;
constexpr int32_t kMaxPanning = 255;
constexpr int32_t kFullFade = 65536;
constexpr uint32_t kEnvelopeSilentBelow = 10;  // a delayed note restarts only an audible envelope
constexpr int32_t kEnvelopeFull = 64;

// The nibbles of the cell's parameter.
uint8_t x_of(const EffectTurn& turn) { return turn.cell.param >> 4; }
uint8_t y_of(const EffectTurn& turn) { return turn.cell.param & 0x0F; }

// Axy, and the slide half of 5xy and 6xy: an up-slide wins when both nibbles are set.
void apply_volume_slide(Channel& channel) {
    const uint8_t memory = channel.volume_slide_memory;
    if (memory >> 4) {
        channel.volume += memory >> 4;
    } else {
        channel.volume -= memory & 0x0F;
    }
    channel.update_flags |= UPDATE_VOLUME;
}

/* 0xy: arpeggio (ticks cycle base, +x, +y by tick mod 3) */
void arpeggio(EffectTurn& turn) {
    if (turn.cell.param == 0) return;
    Channel& channel = turn.channel;
    const uint32_t phase = turn.song.tick % 3;
    if (phase != 0) {
        const int32_t steps = phase == 1 ? x_of(turn) : y_of(turn);
        if (turn.song.flags & SONG_LINEAR_FREQUENCIES) {
            channel.period_offset = steps * kLinearSemitone;
        } else {
            channel.period_offset = period_for_note(turn.song, channel.real_note + steps, turn.sample) -
                                    period_for_note(turn.song, channel.real_note, turn.sample);
        }
    }
    channel.update_flags |= UPDATE_PITCH;
}

/* 1xx: portamento up */
void porta_up(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period = std::max(channel.period - channel.porta_up_memory * kPortaUnit, kLowestPortaPeriod);
    channel.period_offset = 0;
    channel.update_flags |= UPDATE_PITCH;
}

/* 2xx: portamento down (no lower pitch limit) */
void porta_down(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period += channel.porta_down_memory * kPortaUnit;
    channel.period_offset = 0;
    channel.update_flags |= UPDATE_PITCH;
}

/* 3xx: tone portamento */
void tone_porta(EffectTurn& turn) { tone_porta_step(turn.channel); }

/* 4xy: vibrato */
void vibrato(EffectTurn& turn) { vibrato_step(turn.channel); }

/* 5xy: tone portamento and volume slide */
void tone_porta_slide(EffectTurn& turn) {
    tone_porta_step(turn.channel);
    apply_volume_slide(turn.channel);
}

/* 6xy: vibrato and volume slide */
void vibrato_slide(EffectTurn& turn) {
    vibrato_step(turn.channel);
    apply_volume_slide(turn.channel);
}

/* 7xy: tremolo */
void tremolo(EffectTurn& turn) { tremolo_step(turn.channel); }

/* Axy: volume slide */
void volume_slide(EffectTurn& turn) { apply_volume_slide(turn.channel); }

/* E9y: retrigger at ticks y, 2y, ... */
void retrigger(EffectTurn& turn) {
    const uint8_t y = y_of(turn);
    if (y != 0 && turn.song.tick % y == 0) {
        turn.channel.update_flags |= UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PITCH;
    }
}

/* ECy: note cut at tick y */
void note_cut(EffectTurn& turn) {
    if (turn.song.tick != y_of(turn)) return;
    turn.channel.volume = 0;
    turn.channel.update_flags |= UPDATE_VOLUME;
}

/* EDy: note delay: the note starts at tick y; no other tick of the row touches the voice */
void note_delay(EffectTurn& turn) {
    Channel& channel = turn.channel;
    if (turn.song.tick != y_of(turn)) {
        channel.update_flags = 0;
        return;
    }
    channel.fade_volume = kFullFade;
    channel.volume = turn.sample.volume;
    channel.volume_env_value =
        static_cast<uint32_t>(channel.volume_env_value) >= kEnvelopeSilentBelow ? kEnvelopeFull : 0;
    restart_envelopes(channel);
    channel.period = channel.note_period;
    channel.update_flags |= UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PITCH;
    row_volume_column(channel, turn.cell.volume);
}

constexpr EffectEntry kExtendedEntries[] = {
    {EXTENDED_RETRIGGER, retrigger},
    {EXTENDED_NOTE_CUT, note_cut},
    {EXTENDED_NOTE_DELAY, note_delay},
};
constexpr auto kExtendedTable = make_effect_table<kExtendedFirst, kExtendedLast>(kExtendedEntries);

/* Exy: E9y, ECy and EDy act after the first tick */
void extended(EffectTurn& turn) {
    if (EffectHandler handler = kExtendedTable.find(x_of(turn))) handler(turn);
}

/* Hxy: global volume slide, from the song-wide memory */
void global_slide(EffectTurn& turn) {
    Song& song = turn.song;
    const uint8_t memory = song.global_volume_slide;
    if (memory >> 4) {
        song.global_volume = std::min(song.global_volume + (memory >> 4), kMaxGlobalVolume);
    } else {
        const uint32_t down = memory & 0x0F;
        song.global_volume = song.global_volume > down ? song.global_volume - down : 0;
    }
}

/* Pxy: panning slide */
void panning_slide(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t memory = channel.panning_slide_memory;
    if (memory >> 4) {
        channel.panning = std::min(channel.panning + (memory >> 4), kMaxPanning);
    } else {
        channel.panning = std::max(channel.panning - (memory & 0x0F), 0);
    }
    channel.update_flags |= UPDATE_PANNING;
}

// Rxy volume change for code c (1..15): 1..5 lower by 1, 2, 4, 8, 16; 9..13 raise by the
// same; 6 takes two thirds, 7 halves, 14 takes three halves, 15 doubles; 8 changes nothing.
int32_t retrigger_volume(int32_t volume, uint8_t code) {
    constexpr uint8_t kLastDown = 5, kTwoThirds = 6, kHalve = 7, kUnchanged = 8;
    constexpr uint8_t kFirstUp = 9, kLastUp = 13, kThreeHalves = 14;
    if (code <= kLastDown) return volume - (1 << (code - 1));
    if (code == kTwoThirds) return 2 * volume / 3;  // rounds toward zero
    if (code == kHalve) return volume >> 1;         // rounds down
    if (code == kUnchanged) return volume;
    if (code <= kLastUp) return volume + (1 << (code - kFirstUp));
    if (code == kThreeHalves) return (3 * volume) >> 1;
    return 2 * volume;
}

/* Rxy: multi retrigger, every y ticks, changing the volume by x */
void multi_retrigger(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t interval = channel.retrig_interval;
    if (interval == 0 || turn.song.tick % interval != 0) return;
    channel.update_flags |= UPDATE_TRIGGER;
    const uint8_t code = channel.retrig_volume_code & 0x0F;
    if (code == 0) return;
    channel.update_flags |= UPDATE_VOLUME;
    channel.volume = retrigger_volume(channel.volume, code);
}

/* Txy: tremor */
void tremor(EffectTurn& turn) { tremor_step(turn.channel); }

constexpr EffectEntry kOtherTickEntries[] = {
    {EFFECT_ARPEGGIO, arpeggio},
    {EFFECT_PORTA_UP, porta_up},
    {EFFECT_PORTA_DOWN, porta_down},
    {EFFECT_TONE_PORTA, tone_porta},
    {EFFECT_VIBRATO, vibrato},
    {EFFECT_TONE_PORTA_SLIDE, tone_porta_slide},
    {EFFECT_VIBRATO_SLIDE, vibrato_slide},
    {EFFECT_TREMOLO, tremolo},
    {EFFECT_VOLUME_SLIDE, volume_slide},
    {EFFECT_EXTENDED, extended},
    {EFFECT_GLOBAL_SLIDE, global_slide},
    {EFFECT_PANNING_SLIDE, panning_slide},
    {EFFECT_MULTI_RETRIGGER, multi_retrigger},
    {EFFECT_TREMOR, tremor},
};
constexpr auto kOtherTickTable =
    make_effect_table<kOtherTickEffectFirst, kOtherTickEffectLast>(kOtherTickEntries);

}  // namespace

void tremor_step(Channel& channel) {
    channel.update_flags |= UPDATE_VOLUME;
    if (channel.tremor_count > channel.tremor_on) channel.volume_offset = -channel.volume;
    const uint8_t period = static_cast<uint8_t>(channel.tremor_on + channel.tremor_off);
    channel.tremor_count = channel.tremor_count > period ? 0 : static_cast<uint8_t>(channel.tremor_count + 1);
}

void tick_volume_column(Channel& channel, uint8_t volume) {
    const uint8_t y = volume & 0x0F;
    switch (volume >> 4) {
        case 0x6: /* volume slide down */
            channel.volume -= y;
            channel.update_flags |= UPDATE_VOLUME;
            break;
        case 0x7: /* volume slide up */
            channel.volume += y;
            channel.update_flags |= UPDATE_VOLUME;
            break;
        case 0xB: /* vibrato depth */
            channel.vibrato_depth = y;
            vibrato_step(channel);
            break;
        case 0xD: /* panning slide left */
            channel.panning -= y;
            channel.update_flags |= UPDATE_PANNING;
            break;
        case 0xE: /* panning slide right */
            channel.panning += y;
            channel.update_flags |= UPDATE_PANNING;
            break;
        case 0xF: /* tone portamento */
            tone_porta_step(channel);
            break;
        default:
            break;
    }
}

void run_other_tick_effect(EffectTurn& turn) {
    if (EffectHandler handler = kOtherTickTable.find(turn.cell.effect)) handler(turn);
}

}  // namespace quillet
