// The effect column at the ticks after the first of a row.
#include <algorithm>

#include "player/effects.h"
#include "player/effects_table.h"
#include "player/pitch.h"
#include "player/sequencer.h"
#include "player/units.h"
#include "player/volume_column.h"

namespace quillet {
namespace {

constexpr int32_t kLowestPortaPeriod = 56;     // 1xx stops here
constexpr uint32_t kEnvelopeSilentBelow = 10;  // a delayed note restarts only an audible envelope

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
void tick_arpeggio(EffectTurn& turn) {
    if (turn.cell.param == 0) return;
    Channel& channel = turn.channel;
    const uint32_t phase = turn.replay.tick % 3;
    if (phase != 0) {
        const int32_t steps = phase == 1 ? x_of(turn) : y_of(turn);
        if (turn.replay.module->flags & SONG_LINEAR_FREQUENCIES) {
            channel.period_offset = steps * kLinearUnitsPerSemitone;
        } else {
            const int32_t finetune = finetune_of(turn.replay, turn.sample);
            channel.period_offset =
                period_for_note(*turn.replay.module, channel.real_note + steps, finetune) -
                period_for_note(*turn.replay.module, channel.real_note, finetune);
        }
    }
    channel.update_flags |= UPDATE_PITCH;
}

/* 1xx: portamento up */
void tick_porta_up(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period =
        std::max(channel.period - channel.porta.up_memory * kPortaPeriodUnit, kLowestPortaPeriod);
    channel.period_offset = 0;
    channel.update_flags |= UPDATE_PITCH;
}

/* 2xx: portamento down (no lower pitch limit) */
void tick_porta_down(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period += channel.porta.down_memory * kPortaPeriodUnit;
    channel.period_offset = 0;
    channel.update_flags |= UPDATE_PITCH;
}

/* 3xx: tone portamento */
void tick_tone_porta(EffectTurn& turn) { tone_porta_step(turn.channel); }

/* 4xy: vibrato */
void tick_vibrato(EffectTurn& turn) { vibrato_step(turn.channel); }

/* 5xy: tone portamento and volume slide */
void tick_tone_porta_slide(EffectTurn& turn) {
    tone_porta_step(turn.channel);
    apply_volume_slide(turn.channel);
}

/* 6xy: vibrato and volume slide */
void tick_vibrato_slide(EffectTurn& turn) {
    vibrato_step(turn.channel);
    apply_volume_slide(turn.channel);
}

/* 7xy: tremolo */
void tick_tremolo(EffectTurn& turn) { tremolo_step(turn.channel); }

/* Axy: volume slide */
void tick_volume_slide(EffectTurn& turn) { apply_volume_slide(turn.channel); }

/* E9y: retrigger at ticks y, 2y, ... */
void tick_retrigger(EffectTurn& turn) {
    const uint8_t y = y_of(turn);
    if (y != 0 && turn.replay.tick % y == 0) {
        turn.channel.update_flags |= UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PITCH;
    }
}

/* ECy: note cut at tick y */
void tick_note_cut(EffectTurn& turn) {
    if (turn.replay.tick != y_of(turn)) return;
    turn.channel.volume = 0;
    turn.channel.update_flags |= UPDATE_VOLUME;
}

/* EDy: note delay: the note starts at tick y; no other tick of the row touches the voice */
void tick_note_delay(EffectTurn& turn) {
    Channel& channel = turn.channel;
    if (turn.replay.tick != y_of(turn)) {
        channel.update_flags = 0;
        return;
    }
    channel.fade_volume = kFullFade;
    channel.volume = turn.sample.volume;
    channel.volume_env.value =
        static_cast<uint32_t>(channel.volume_env.value) >= kEnvelopeSilentBelow ? kFullEnvelope : 0;
    restart_envelopes(channel);
    channel.period = channel.note_period;
    channel.update_flags |= UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PITCH;
    row_volume_column(channel, turn.cell.volume);
}

constexpr EffectEntry kExtendedEntries[] = {
    {EXTENDED_RETRIGGER, tick_retrigger},
    {EXTENDED_NOTE_CUT, tick_note_cut},
    {EXTENDED_NOTE_DELAY, tick_note_delay},
};
constexpr auto kExtendedTable = make_effect_table<kExtendedFirst, kExtendedLast>(kExtendedEntries);

/* Exy: E9y, ECy and EDy act after the first tick */
void tick_extended(EffectTurn& turn) {
    if (EffectHandler handler = kExtendedTable.find(x_of(turn))) handler(turn);
}

/* Hxy: global volume slide, from the song-wide memory */
void tick_global_slide(EffectTurn& turn) {
    Replay& replay = turn.replay;
    const uint8_t memory = replay.global_volume_slide;
    if (memory >> 4) {
        replay.global_volume = std::min<uint32_t>(replay.global_volume + (memory >> 4), kFullVolume);
    } else {
        const uint32_t down = memory & 0x0F;
        replay.global_volume = replay.global_volume > down ? replay.global_volume - down : 0;
    }
}

/* Pxy: panning slide */
void tick_panning_slide(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t memory = channel.panning_slide_memory;
    if (memory >> 4) {
        channel.panning = std::min(channel.panning + (memory >> 4), kFullPanning);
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
void tick_multi_retrigger(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t interval = channel.retrigger.interval;
    if (interval == 0 || turn.replay.tick % interval != 0) return;
    channel.update_flags |= UPDATE_TRIGGER;
    const uint8_t code = channel.retrigger.volume_code & 0x0F;
    if (code == 0) return;
    channel.update_flags |= UPDATE_VOLUME;
    channel.volume = retrigger_volume(channel.volume, code);
}

/* Txy: tremor */
void tick_tremor(EffectTurn& turn) { tremor_step(turn.channel); }

constexpr EffectEntry kOtherTickEntries[] = {
    {EFFECT_ARPEGGIO, tick_arpeggio},
    {EFFECT_PORTA_UP, tick_porta_up},
    {EFFECT_PORTA_DOWN, tick_porta_down},
    {EFFECT_TONE_PORTA, tick_tone_porta},
    {EFFECT_VIBRATO, tick_vibrato},
    {EFFECT_TONE_PORTA_SLIDE, tick_tone_porta_slide},
    {EFFECT_VIBRATO_SLIDE, tick_vibrato_slide},
    {EFFECT_TREMOLO, tick_tremolo},
    {EFFECT_VOLUME_SLIDE, tick_volume_slide},
    {EFFECT_EXTENDED, tick_extended},
    {EFFECT_GLOBAL_SLIDE, tick_global_slide},
    {EFFECT_PANNING_SLIDE, tick_panning_slide},
    {EFFECT_MULTI_RETRIGGER, tick_multi_retrigger},
    {EFFECT_TREMOR, tick_tremor},
};
constexpr auto kOtherTickTable =
    make_effect_table<kOtherTickEffectFirst, kOtherTickEffectLast>(kOtherTickEntries);

}  // namespace

void tremor_step(Channel& channel) {
    channel.update_flags |= UPDATE_VOLUME;
    if (channel.tremor.count > channel.tremor.on) channel.volume_offset = -channel.volume;
    const uint8_t period = static_cast<uint8_t>(channel.tremor.on + channel.tremor.off);
    channel.tremor.count = channel.tremor.count > period ? 0 : static_cast<uint8_t>(channel.tremor.count + 1);
}

void run_other_tick_effect(EffectTurn& turn) {
    if (EffectHandler handler = kOtherTickTable.find(turn.cell.effect)) handler(turn);
}

}  // namespace quillet
