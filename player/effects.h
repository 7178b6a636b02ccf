// The effect column: effect numbers, the context a handler runs in, and the dispatch into the
// three handler tables (first tick 1..33, other ticks 0..29, extended commands E1..EE).
#pragma once

#include <cstdint>

#include "player/song.h"
#include "player/units.h"

namespace quillet {

// Effect numbers of the XM effect column (0..9 and A..F are 0..15, G = 16 and so on).
enum Effect : uint8_t {
    EFFECT_ARPEGGIO = 0,            // 0xy
    EFFECT_PORTA_UP = 1,            // 1xx
    EFFECT_PORTA_DOWN = 2,          // 2xx
    EFFECT_TONE_PORTA = 3,          // 3xx
    EFFECT_VIBRATO = 4,             // 4xy
    EFFECT_TONE_PORTA_SLIDE = 5,    // 5xy
    EFFECT_VIBRATO_SLIDE = 6,       // 6xy
    EFFECT_TREMOLO = 7,             // 7xy
    EFFECT_SET_PANNING = 8,         // 8xx
    EFFECT_SAMPLE_OFFSET = 9,       // 9xx
    EFFECT_VOLUME_SLIDE = 10,       // Axy
    EFFECT_POSITION_JUMP = 11,      // Bxx
    EFFECT_SET_VOLUME = 12,         // Cxx
    EFFECT_PATTERN_BREAK = 13,      // Dxx
    EFFECT_EXTENDED = 14,           // Exy
    EFFECT_SPEED_TEMPO = 15,        // Fxx
    EFFECT_GLOBAL_VOLUME = 16,      // Gxx
    EFFECT_GLOBAL_SLIDE = 17,       // Hxy
    EFFECT_KEY_OFF = 20,            // Kxx
    EFFECT_ENVELOPE_POSITION = 21,  // Lxx
    EFFECT_PANNING_SLIDE = 25,      // Pxy
    EFFECT_MULTI_RETRIGGER = 27,    // Rxy
    EFFECT_TREMOR = 29,             // Txy
    EFFECT_EXTRA_FINE_PORTA = 33,   // Xxy
};

// The x of an Exy command.
enum ExtendedEffect : uint8_t {
    EXTENDED_FINE_PORTA_UP = 1,      // E1y
    EXTENDED_FINE_PORTA_DOWN = 2,    // E2y
    EXTENDED_VIBRATO_CONTROL = 4,    // E4y
    EXTENDED_SET_FINETUNE = 5,       // E5y
    EXTENDED_PATTERN_LOOP = 6,       // E6y
    EXTENDED_TREMOLO_CONTROL = 7,    // E7y
    EXTENDED_SET_PANNING = 8,        // E8y
    EXTENDED_RETRIGGER = 9,          // E9y
    EXTENDED_FINE_VOLUME_UP = 10,    // EAy
    EXTENDED_FINE_VOLUME_DOWN = 11,  // EBy
    EXTENDED_NOTE_CUT = 12,          // ECy
    EXTENDED_NOTE_DELAY = 13,        // EDy
    EXTENDED_PATTERN_DELAY = 14,     // EEy
};

// Table bounds: a number outside them has no handler.
inline constexpr uint8_t kFirstTickEffectFirst = 1, kFirstTickEffectLast = 33;
inline constexpr uint8_t kOtherTickEffectFirst = 0, kOtherTickEffectLast = 29;
inline constexpr uint8_t kExtendedFirst = 1, kExtendedLast = 14;

// Values that exist only while play_row runs one row.
struct RowState {
    bool order_jump;       // set by Bxx in this row, cleared before the first channel
    int32_t saved_period;  // the channel's period, volume and panning before its cell was
    int32_t saved_volume;  // applied; EDy puts them back
    int32_t saved_panning;
};

// Everything a handler may look at or change during one channel's turn.
struct EffectTurn {
    Replay& replay;
    Channel& channel;
    const Sample& sample;  // looked up for this turn; E5y sets its fine-tune in the replay
    const Instrument& instrument;
    const Cell& cell;
    RowState* row;  // the row's state at the first tick; null at the other ticks
};

using EffectHandler = void (*)(EffectTurn& turn);

// The cell's parameter xy and its nibbles.
inline uint8_t param_of(const EffectTurn& turn) { return turn.cell.param; }
inline uint8_t x_of(const EffectTurn& turn) { return turn.cell.param >> 4; }
inline uint8_t y_of(const EffectTurn& turn) { return turn.cell.param & 0x0F; }

// Runs the first-tick handler of the cell's effect, if it has one.
void run_first_tick_effect(EffectTurn& turn);
// Runs the other-tick handler of the cell's effect, if it has one.
void run_other_tick_effect(EffectTurn& turn);

// Clears the envelope, auto-vibrato and key-off state, as an instrument reset or a note delay
// start does, and restarts vibrato and tremolo unless E4y/E7y asked to keep their position.
void restart_envelopes(Channel& channel);

// Txy at every tick: silences the tick while the counter is past the on-time, then advances
// the counter, which wraps after on + off ticks and is never reset.
void tremor_step(Channel& channel);

}  // namespace quillet
