// The effect column at the first tick of a row, and the extended commands E1y..EEy.
#include <algorithm>

#include "player/effects.h"
#include "player/effects_table.h"
#include "player/pitch.h"
#include "player/sequencer.h"

namespace quillet {
namespace {

constexpr uint8_t kMaxGlobalVolume = 64;
constexpr uint8_t kFirstBpmParameter = 32;     // Fxx below this sets the speed
constexpr uint32_t kOffsetUnit = 256;          // 9xx counts in pages of 256 frames
constexpr uint32_t kFinePortaUnit = 4;         // E1y/E2y move by four period units per step
constexpr uint8_t kPanningNibbleUnit = 16;     // E8y: y * 16

// The cell's parameter and its nibbles.
uint8_t param_of(const EffectTurn& turn) { return turn.cell.param; }
uint8_t x_of(const EffectTurn& turn) { return turn.cell.param >> 4; }
uint8_t y_of(const EffectTurn& turn) { return turn.cell.param & 0x0F; }

// Clears `flags` in the channel's update flags.
void clear_flags(Channel& channel, uint8_t flags) {
    channel.update_flags = static_cast<uint8_t>(channel.update_flags & ~flags);
}

/* 1xx: portamento up */
void porta_up(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta_up_memory = param_of(turn);
}

/* 2xx: portamento down */
void porta_down(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta_down_memory = param_of(turn);
}

// The note beside a tone portamento becomes its target instead of starting.
void aim_tone_porta(Channel& channel) {
    channel.porta_target = channel.note_period;
    clear_flags(channel, UPDATE_TRIGGER | UPDATE_PITCH);
}

/* 3xx: tone portamento */
void tone_porta(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.porta_speed = param_of(turn);
    aim_tone_porta(turn.channel);
}

/* 4xy: vibrato */
void vibrato(EffectTurn& turn) {
    if (x_of(turn)) turn.channel.vibrato_speed = x_of(turn);
    if (y_of(turn)) turn.channel.vibrato_depth = y_of(turn);
    vibrato_step(turn.channel);
}

/* 5xy: tone portamento and volume slide */
void tone_porta_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
    aim_tone_porta(turn.channel);
}

/* 6xy: vibrato and volume slide */
void vibrato_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
    vibrato_step(turn.channel);
}

/* 7xy: tremolo */
void tremolo(EffectTurn& turn) {
    if (x_of(turn)) turn.channel.tremolo_speed = x_of(turn);
    if (y_of(turn)) turn.channel.tremolo_depth = y_of(turn);
}

/* 8xx: set panning */
void set_panning(EffectTurn& turn) {
    turn.channel.panning = param_of(turn);
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* 9xx: sample offset */
void sample_offset(EffectTurn& turn) {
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
void volume_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.channel.volume_slide_memory = param_of(turn);
}

/* Bxx: position jump */
void position_jump(EffectTurn& turn) {
    Song& song = turn.song;
    song.next_order = param_of(turn);
    song.next_row = 0;
    turn.row->order_jump = true;
    if (song.next_order >= song.song_length) song.next_order = 0;
}

/* Cxx: set volume */
void set_volume(EffectTurn& turn) { turn.channel.volume = param_of(turn); }

/* Dxx: pattern break (both digits at face value: D1F is row 25) */
void pattern_break(EffectTurn& turn) {
    Song& song = turn.song;
    song.next_row = x_of(turn) * 10 + y_of(turn);
    if (turn.row->order_jump) return;
    const uint32_t next = song.order_index + 1;
    song.next_order = next < song.song_length ? static_cast<int32_t>(next) : 0;
}

/* Fxx: speed (below 32, 0 included) or tempo */
void speed_tempo(EffectTurn& turn) {
    if (param_of(turn) < kFirstBpmParameter) {
        turn.song.speed = param_of(turn);
    } else {
        set_bpm(turn.song, param_of(turn));
    }
}

/* Gxx: global volume */
void global_volume(EffectTurn& turn) {
    turn.song.global_volume = std::min(param_of(turn), kMaxGlobalVolume);
}

/* Hxy: global volume slide (one memory for the whole song) */
void global_slide(EffectTurn& turn) {
    if (param_of(turn)) turn.song.global_volume_slide = param_of(turn);
}

/* Lxx: envelope position */
void envelope_position(EffectTurn& turn) {
    if (turn.instrument.volume_envelope_flags & ENVELOPE_ON) {
        set_envelope_position(turn.channel, turn.instrument, param_of(turn));
    }
}

/* Pxy: panning slide */
void panning_slide(EffectTurn& turn) {
    if (!param_of(turn)) return;
    turn.channel.panning_slide_memory = param_of(turn);
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* Rxy: multi retrigger */
void multi_retrigger(EffectTurn& turn) {
    if (!param_of(turn)) return;
    turn.channel.retrig_volume_code = x_of(turn);
    turn.channel.retrig_interval = y_of(turn);
}

/* Txy: tremor */
void tremor(EffectTurn& turn) {
    if (param_of(turn)) {
        turn.channel.tremor_on = x_of(turn);
        turn.channel.tremor_off = y_of(turn);
    }
    tremor_step(turn.channel);
}

/* Xxy: extra fine portamento (X1y up, X2y down) */
void extra_fine_porta(EffectTurn& turn) {
    Channel& channel = turn.channel;
    const uint8_t y = y_of(turn);
    if (x_of(turn) == 1) {
        if (y) channel.xfine_up_memory = y;
        channel.period -= channel.xfine_up_memory;
    } else if (x_of(turn) == 2) {
        if (y) channel.xfine_down_memory = y;
        channel.period += channel.xfine_down_memory;
    }
}

/* E1y: fine portamento up */
void fine_porta_up(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_up_memory = y_of(turn);
    turn.channel.period -= static_cast<int32_t>(turn.channel.fine_up_memory * kFinePortaUnit);
}

/* E2y: fine portamento down */
void fine_porta_down(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_down_memory = y_of(turn);
    turn.channel.period += static_cast<int32_t>(turn.channel.fine_down_memory * kFinePortaUnit);
}

/* E4y: vibrato control */
void vibrato_control(EffectTurn& turn) {
    turn.channel.wave_control = static_cast<uint8_t>((turn.channel.wave_control & 0xF0) | y_of(turn));
}

/* E5y: set finetune (of the sample record itself, for every later note using it) */
void set_finetune(EffectTurn& turn) { turn.sample.finetune = static_cast<int8_t>(y_of(turn)); }

/* E6y: pattern loop (E60 marks the start; E6y repeats y more times) */
void pattern_loop(EffectTurn& turn) {
    Channel& channel = turn.channel;
    Song& song = turn.song;
    const uint8_t y = y_of(turn);
    if (y == 0) {
        channel.loop_row = song.row;
        return;
    }
    if (channel.loop_count == 0) {
        channel.loop_count = y;
        song.next_row = static_cast<int32_t>(channel.loop_row);
        return;
    }
    channel.loop_count--;
    if (channel.loop_count != 0) song.next_row = static_cast<int32_t>(channel.loop_row);
}

/* E7y: tremolo control */
void tremolo_control(EffectTurn& turn) {
    turn.channel.wave_control =
        static_cast<uint8_t>((turn.channel.wave_control & 0x0F) | (y_of(turn) << 4));
}

/* E8y: set panning */
void set_panning_nibble(EffectTurn& turn) {
    turn.channel.panning = y_of(turn) * kPanningNibbleUnit;
    turn.channel.update_flags |= UPDATE_PANNING;
}

/* EAy: fine volume slide up (the memory is shared with EBy and keeps its sign) */
void fine_volume_up(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_volume_memory = static_cast<int8_t>(-y_of(turn));
    turn.channel.volume -= turn.channel.fine_volume_memory;
}

/* EBy: fine volume slide down */
void fine_volume_down(EffectTurn& turn) {
    if (y_of(turn)) turn.channel.fine_volume_memory = static_cast<int8_t>(y_of(turn));
    turn.channel.volume -= turn.channel.fine_volume_memory;
}

/* EDy: note delay, first tick: the cell's note waits; its pitch, volume and panning go back */
void note_delay_first_tick(EffectTurn& turn) {
    Channel& channel = turn.channel;
    channel.period = turn.row->saved_period;
    channel.volume = turn.row->saved_volume;
    channel.panning = turn.row->saved_panning;
    channel.update_flags = 0;
}

/* EEy: pattern delay */
void pattern_delay(EffectTurn& turn) { turn.song.row_delay_ticks = y_of(turn) * turn.song.speed; }

constexpr EffectEntry kExtendedEntries[] = {
    {EXTENDED_FINE_PORTA_UP, fine_porta_up},
    {EXTENDED_FINE_PORTA_DOWN, fine_porta_down},
    {EXTENDED_VIBRATO_CONTROL, vibrato_control},
    {EXTENDED_SET_FINETUNE, set_finetune},
    {EXTENDED_PATTERN_LOOP, pattern_loop},
    {EXTENDED_TREMOLO_CONTROL, tremolo_control},
    {EXTENDED_SET_PANNING, set_panning_nibble},
    {EXTENDED_FINE_VOLUME_UP, fine_volume_up},
    {EXTENDED_FINE_VOLUME_DOWN, fine_volume_down},
    {EXTENDED_NOTE_DELAY, note_delay_first_tick},
    {EXTENDED_PATTERN_DELAY, pattern_delay},
};
constexpr auto kExtendedTable = make_effect_table<kExtendedFirst, kExtendedLast>(kExtendedEntries);

/* Exy: extended command x with parameter y */
void extended(EffectTurn& turn) {
    if (EffectHandler handler = kExtendedTable.find(x_of(turn))) handler(turn);
}

constexpr EffectEntry kFirstTickEntries[] = {
    {EFFECT_PORTA_UP, porta_up},
    {EFFECT_PORTA_DOWN, porta_down},
    {EFFECT_TONE_PORTA, tone_porta},
    {EFFECT_VIBRATO, vibrato},
    {EFFECT_TONE_PORTA_SLIDE, tone_porta_slide},
    {EFFECT_VIBRATO_SLIDE, vibrato_slide},
    {EFFECT_TREMOLO, tremolo},
    {EFFECT_SET_PANNING, set_panning},
    {EFFECT_SAMPLE_OFFSET, sample_offset},
    {EFFECT_VOLUME_SLIDE, volume_slide},
    {EFFECT_POSITION_JUMP, position_jump},
    {EFFECT_SET_VOLUME, set_volume},
    {EFFECT_PATTERN_BREAK, pattern_break},
    {EFFECT_EXTENDED, extended},
    {EFFECT_SPEED_TEMPO, speed_tempo},
    {EFFECT_GLOBAL_VOLUME, global_volume},
    {EFFECT_GLOBAL_SLIDE, global_slide},
    {EFFECT_ENVELOPE_POSITION, envelope_position},
    {EFFECT_PANNING_SLIDE, panning_slide},
    {EFFECT_MULTI_RETRIGGER, multi_retrigger},
    {EFFECT_TREMOR, tremor},
    {EFFECT_EXTRA_FINE_PORTA, extra_fine_porta},
};
constexpr auto kFirstTickTable =
    make_effect_table<kFirstTickEffectFirst, kFirstTickEffectLast>(kFirstTickEntries);

}  // namespace

void run_first_tick_effect(EffectTurn& turn) {
    if (EffectHandler handler = kFirstTickTable.find(turn.cell.effect)) handler(turn);
}

}  // namespace quillet
