// The effect column at the first tick of a row, and the extended commands E1y..EEy.
#include <algorithm>

#include "player/effects.h"
#include "player/effects_table.h"
#include "player/pitch.h"
#include "player/sequencer.h"
#include "player/units.h"

namespace quillet {
namespace {

constexpr uint8_t kFirstBpmParameter = 32;  // Fxx below this sets the speed
constexpr uint32_t kOffsetUnit = 256;       // 9xx counts in pages of 256 frames

// Clears `flags` in the channel's update flags.
void clear_flags(Channel& channel, uint8_t flags) {
    channel.update_flags = static_cast<uint8_t>(channel.update_flags & ~flags);
}

/* 1xx: portamento up */
void row_porta_up(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta.up_memory = param_of(turn);
}

/* 2xx: portamento down */
void row_porta_down(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta.down_memory = param_of(turn);
}

// The note beside a tone portamento becomes its target instead of starting.
void aim_tone_porta(Channel& channel) {
    channel.porta.target = channel.note_period;
    clear_flags(channel, UPDATE_TRIGGER | UPDATE_PITCH);
}

/* 3xx: tone portamento */
void row_tone_porta(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta.speed = param_of(turn);
    aim_tone_porta(turn.channel);
}

/* 4xy: vibrato */
void row_vibrato(EffectTurn& turn) {
    if (x_of(turn)) turn.channel.vibrato.speed = x_of(turn);
    if (y_of(turn)) turn.channel.vibrato.depth = y_of(turn);
    vibrato_step(turn.channel);
}

/* 5xy: tone portamento and volume slide */
void row_tone_porta_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
    aim_tone_porta(turn.channel);
}

/* 6xy: vibrato and volume slide */
void row_vibrato_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
    vibrato_step(turn.channel);
}

/* 7xy: tremolo */
void row_tremolo(EffectTurn& turn) {
    if (x_of(turn)) turn.channel.tremolo.speed = x_of(turn);
    if (y_of(turn)) turn.channel.tremolo.depth = y_of(turn);
}

/* 8xx: set panning */
void row_set_panning(EffectTurn& turn) {
    turn.channel.panning = param_of(turn);
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* 9xx: sample offset */
void row_sample_offset(EffectTurn& turn) {
    Channel& channel = turn.channel;
    if (param_of(turn)) channel.offset_memory = param_of(turn) * kOffsetUnit;
    const uint32_t playable_end = turn.sample.loop_start + turn.sample.loop_length;
    Voice& voice = *channel.voice;
    if (channel.offset_memory < playable_end) {
        voice.start_offset = channel.offset_memory;
        return;
    }
    // At or past the end nothing can play: no start, and the sounding voice stops.
    clear_flags(channel, UPDATE_TRIGGER);
    voice.sample = nullptr;
    voice.position = 0;
    voice.fraction = 0;
    voice.start_offset = 0;
}

/* Axy: volume slide */
void row_volume_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
}

/* Bxx: position jump */
void row_position_jump(EffectTurn& turn) {
    Replay& replay = turn.replay;
    replay.next_order = param_of(turn);
    replay.next_row = 0;
    turn.row->order_jump = true;
    if (replay.next_order >= replay.module->song_length) replay.next_order = 0;
}

/* Cxx: set volume */
void row_set_volume(EffectTurn& turn) { turn.channel.volume = param_of(turn); }

/* Dxx: pattern break (both digits at face value: D1F is row 25) */
void row_pattern_break(EffectTurn& turn) {
    Replay& replay = turn.replay;
    replay.next_row = x_of(turn) * 10 + y_of(turn);
    if (turn.row->order_jump) return;
    const uint32_t next = replay.order_index + 1;
    replay.next_order = next < replay.module->song_length ? static_cast<int32_t>(next) : 0;
}

/* Fxx: speed (below 32, 0 included) or tempo */
void row_speed_tempo(EffectTurn& turn) {
    if (param_of(turn) < kFirstBpmParameter) {
        turn.replay.speed = param_of(turn);
    } else {
        set_bpm(turn.replay, param_of(turn));
    }
}

/* Gxx: global volume */
void row_global_volume(EffectTurn& turn) {
    turn.replay.global_volume = static_cast<uint32_t>(std::min<int32_t>(param_of(turn), kFullVolume));
}

/* Hxy: global volume slide (one memory for the whole song) */
void row_global_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.replay.global_volume_slide = param_of(turn);
}

/* Lxx: envelope position */
void row_envelope_position(EffectTurn& turn) {
    if (turn.instrument.volume_envelope_flags & ENVELOPE_ON) {
        set_envelope_position(turn.channel, turn.instrument, param_of(turn));
    }
}

/* Pxy: panning slide */
void row_panning_slide(EffectTurn& turn) {
    if (!param_of(turn)) return;
    turn.channel.panning_slide_memory = param_of(turn);
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* Rxy: multi retrigger */
void row_multi_retrigger(EffectTurn& turn) {
    if (!param_of(turn)) return;
    turn.channel.retrigger.volume_code = x_of(turn);
    turn.channel.retrigger.interval = y_of(turn);
}

/* Txy: tremor */
void row_tremor(EffectTurn& turn) {
    if (param_of(turn)) {
        turn.channel.tremor.on = x_of(turn);
        turn.channel.tremor.off = y_of(turn);
    }
    tremor_step(turn.channel);
}

/* Xxy: extra fine portamento (X1y up, X2y down) */
void row_extra_fine_porta(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t y = y_of(turn);
    if (x_of(turn) == 1) {
        if (y) channel.porta.extra_fine_up_memory = y;
        channel.period -= channel.porta.extra_fine_up_memory;
    } else if (x_of(turn) == 2) {
        if (y) channel.porta.extra_fine_down_memory = y;
        channel.period += channel.porta.extra_fine_down_memory;
    }
}

/* E1y: fine portamento up */
void row_fine_porta_up(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.porta.fine_up_memory = y_of(turn);
    turn.channel.period -= turn.channel.porta.fine_up_memory * kPortaPeriodUnit;
}

/* E2y: fine portamento down */
void row_fine_porta_down(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.porta.fine_down_memory = y_of(turn);
    turn.channel.period += turn.channel.porta.fine_down_memory * kPortaPeriodUnit;
}

/* E4y: vibrato control */
void row_vibrato_control(EffectTurn& turn) {
    turn.channel.wave_control = static_cast<uint8_t>((turn.channel.wave_control & 0xF0) | y_of(turn));
}

/* E5y: set finetune (of the sample in this replay, for every later note using it) */
void row_set_finetune(EffectTurn& turn) {
    turn.replay.finetunes[turn.sample.number] = static_cast<int8_t>(y_of(turn));
}

/* E6y: pattern loop (E60 marks the start; E6y repeats y more times) */
void row_pattern_loop(EffectTurn& turn) {
    Channel& channel = turn.channel;
    Replay& replay = turn.replay;
    const uint8_t y = y_of(turn);
    if (y == 0) {
        channel.loop_row = replay.row;
        return;
    }
    if (channel.loop_count == 0) {
        channel.loop_count = y;
        replay.next_row = static_cast<int32_t>(channel.loop_row);
        return;
    }
    channel.loop_count--;
    if (channel.loop_count != 0) replay.next_row = static_cast<int32_t>(channel.loop_row);
}

/* E7y: tremolo control */
void row_tremolo_control(EffectTurn& turn) {
    turn.channel.wave_control = static_cast<uint8_t>((turn.channel.wave_control & 0x0F) | (y_of(turn) << 4));
}

/* E8y: set panning */
void row_set_panning_nibble(EffectTurn& turn) {
    turn.channel.panning = y_of(turn) * kPanningNibbleUnit;
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* EAy: fine volume slide up (the memory is shared with EBy and keeps its sign) */
void row_fine_volume_up(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_volume_memory = static_cast<int8_t>(-y_of(turn));
    turn.channel.volume -= turn.channel.fine_volume_memory;
}

/* EBy: fine volume slide down */
void row_fine_volume_down(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_volume_memory = static_cast<int8_t>(y_of(turn));
    turn.channel.volume -= turn.channel.fine_volume_memory;
}

/* EDy: note delay, first tick: the cell's note waits; its pitch, volume and panning go back */
void row_note_delay(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period = turn.row->saved_period;
    channel.volume = turn.row->saved_volume;
    channel.panning = turn.row->saved_panning;
    channel.update_flags = 0;
}

/* EEy: pattern delay */
void row_pattern_delay(EffectTurn& turn) { turn.replay.row_delay_ticks = y_of(turn) * turn.replay.speed; }

constexpr EffectEntry kExtendedEntries[] = {
    {EXTENDED_FINE_PORTA_UP, row_fine_porta_up},
    {EXTENDED_FINE_PORTA_DOWN, row_fine_porta_down},
    {EXTENDED_VIBRATO_CONTROL, row_vibrato_control},
    {EXTENDED_SET_FINETUNE, row_set_finetune},
    {EXTENDED_PATTERN_LOOP, row_pattern_loop},
    {EXTENDED_TREMOLO_CONTROL, row_tremolo_control},
    {EXTENDED_SET_PANNING, row_set_panning_nibble},
    {EXTENDED_FINE_VOLUME_UP, row_fine_volume_up},
    {EXTENDED_FINE_VOLUME_DOWN, row_fine_volume_down},
    {EXTENDED_NOTE_DELAY, row_note_delay},
    {EXTENDED_PATTERN_DELAY, row_pattern_delay},
};
constexpr auto kExtendedTable = make_effect_table<kExtendedFirst, kExtendedLast>(kExtendedEntries);

/* Exy: extended command x with parameter y */
void row_extended(EffectTurn& turn) {
    if (EffectHandler handler = kExtendedTable.find(x_of(turn))) handler(turn);
}

constexpr EffectEntry kFirstTickEntries[] = {
    {EFFECT_PORTA_UP, row_porta_up},
    {EFFECT_PORTA_DOWN, row_porta_down},
    {EFFECT_TONE_PORTA, row_tone_porta},
    {EFFECT_VIBRATO, row_vibrato},
    {EFFECT_TONE_PORTA_SLIDE, row_tone_porta_slide},
    {EFFECT_VIBRATO_SLIDE, row_vibrato_slide},
    {EFFECT_TREMOLO, row_tremolo},
    {EFFECT_SET_PANNING, row_set_panning},
    {EFFECT_SAMPLE_OFFSET, row_sample_offset},
    {EFFECT_VOLUME_SLIDE, row_volume_slide},
    {EFFECT_POSITION_JUMP, row_position_jump},
    {EFFECT_SET_VOLUME, row_set_volume},
    {EFFECT_PATTERN_BREAK, row_pattern_break},
    {EFFECT_EXTENDED, row_extended},
    {EFFECT_SPEED_TEMPO, row_speed_tempo},
    {EFFECT_GLOBAL_VOLUME, row_global_volume},
    {EFFECT_GLOBAL_SLIDE, row_global_slide},
    {EFFECT_ENVELOPE_POSITION, row_envelope_position},
    {EFFECT_PANNING_SLIDE, row_panning_slide},
    {EFFECT_MULTI_RETRIGGER, row_multi_retrigger},
    {EFFECT_TREMOR, row_tremor},
    {EFFECT_EXTRA_FINE_PORTA, row_extra_fine_porta},
};
constexpr auto kFirstTickTable =
    make_effect_table<kFirstTickEffectFirst, kFirstTickEffectLast>(kFirstTickEntries);

}  // namespace

void run_first_tick_effect(EffectTurn& turn) {
    if (EffectHandler handler = kFirstTickTable.find(turn.cell.effect)) handler(turn);
}

}  // namespace quillet
