// Rows and ticks over all channels: latching of notes and instruments, the instrument reset,
// the volume column, key-off and fade-out, and the hand-over to the effect tables and the
// voice update.
#include "player/sequencer.h"

#include "player/effects.h"
#include "player/pitch.h"
#include "player/units.h"
#include "player/volume_column.h"

namespace quillet {
namespace {

constexpr uint8_t kLastNote = kNoteCount;  // cell notes 1..96; 97 and above release the note
constexpr uint8_t kLastInstrument = 128;   // the format's instrument numbers 1..128
constexpr uint8_t kKeyOffLimit = 255;
constexpr uint8_t kVibratoKeepsPosition = 0x0C;  // E4y bits 2..3: no restart at a new note
constexpr uint8_t kTremoloKeepsPosition = 0xC0;  // E7y bits 2..3, in the high nibble

// What a module without an instrument record (or a latched number past the last one) plays:
// no samples, no envelopes, no fade.
const Instrument kNoInstrument{};

// A row past the end of its pattern, reached through Dxx or E6y, plays as an empty row.
const Cell kEmptyCell{};

struct TurnRecords {
    const Instrument& instrument;
    const Sample& sample;
};

// The instrument and sample a channel plays in this turn, from its latched state.
TurnRecords look_up(const Replay& replay, const Channel& channel) {
    const uint8_t count = static_cast<uint8_t>(replay.module->instrument_count);
    if (channel.instrument_index >= count || replay.module->instruments == nullptr) {
        return {kNoInstrument, empty_sample};
    }
    const Instrument& instrument = replay.module->instruments[channel.instrument_index];
    if (channel.last_note >= kLastNote) return {instrument, empty_sample};
    const uint8_t slot = instrument.sample_map[channel.last_note];
    const Sample* sample = slot < kSampleSlots ? instrument.samples[slot] : nullptr;
    return {instrument, sample != nullptr ? *sample : empty_sample};
}

// The cell of channel `c` in the current row, or an empty one past the pattern's end.
const Cell& current_cell(const Replay& replay, uint32_t c) {
    const Pattern& pattern = replay.module->patterns[replay.module->orders[replay.order_index]];
    if (replay.row >= pattern.row_count || pattern.cells == nullptr) return kEmptyCell;
    return pattern.cells[replay.row * replay.module->channel_count + c];
}

// Marks the note released; the count saturates so that a long run of key-offs never wraps to
// zero and makes the note sound again.
void release_note(Channel& channel) {
    if (channel.key_off < kKeyOffLimit) channel.key_off++;
}

// An envelope starts again from its first point. Its fixed value stays: the first point sets
// it, and until then (a first point after tick 0) the envelope keeps the value it had.
void restart_envelope(EnvelopeState& envelope) {
    envelope.tick = 0;
    envelope.point = 0;
    envelope.slope = 0;
    envelope.done = 0;
}

// Lowers the fade-out volume by the instrument's fadeout, not below 0.
void fade_out(Channel& channel, const Instrument& instrument) {
    channel.fade_volume -= instrument.fadeout;
    if (channel.fade_volume < 0) channel.fade_volume = 0;
}

// A cell's instrument number: the sample's volume and panning, full envelopes and fade.
void reset_instrument(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
    channel.volume_env.value = kFullEnvelope;
    channel.panning_env.value = kCentreEnvelope;
    channel.fade_volume = kFullFade;
    restart_envelopes(channel);
    channel.update_flags |= UPDATE_VOLUME | UPDATE_PANNING;
}

// 3xx and 5xy make the cell's note a slide target instead of a start.
bool is_tone_porta(uint8_t effect) {
    return effect == EFFECT_TONE_PORTA || effect == EFFECT_TONE_PORTA_SLIDE;
}

// Volume-column bytes 0xF0..0xFF: tone portamento.
bool is_volume_column_porta(uint8_t volume) { return (volume >> 4) == VOLUME_TONE_PORTA; }

// The first tick of the row for channel `c`.
void play_row_channel(Replay& replay, uint32_t c, RowState& row) {
    Channel& channel = replay.channels[c];
    const Cell& cell = current_cell(replay, c);
    const bool porta = is_tone_porta(cell.effect);
    if (!porta) {
        if (cell.instrument >= 1 && cell.instrument <= kLastInstrument) {
            channel.instrument_index = static_cast<uint8_t>(cell.instrument - 1);
        }
        if (cell.note >= 1 && cell.note <= kLastNote) channel.last_note = static_cast<uint8_t>(cell.note - 1);
    }
    const TurnRecords records = look_up(replay, channel);
    row.saved_period = channel.period;
    row.saved_volume = channel.volume;
    row.saved_panning = channel.panning;

    // The tremolo's last offset stays in the volume once the tremolo ends.
    if (cell.effect != EFFECT_TREMOLO && channel.last_effect == EFFECT_TREMOLO) {
        channel.volume += channel.volume_offset;
    }
    channel.last_effect = cell.effect;
    channel.volume_offset = 0;
    channel.period_offset = 0;
    channel.update_flags = UPDATE_PITCH | UPDATE_VOLUME;

    if (cell.note >= 1 && cell.note <= kLastNote) {
        const int32_t note = ((cell.note + records.sample.relative_note) & 0xFF) - 1;
        channel.real_note = static_cast<uint8_t>(note);
        channel.note_period = period_for_note(*replay.module, note, finetune_of(replay, records.sample));
        // A volume-column tone portamento beside the note slides to it, as 3xx would, rather
        // than jumping there without a restart.
        if (!porta && !is_volume_column_porta(cell.volume)) channel.period = channel.note_period;
        channel.update_flags |= UPDATE_TRIGGER;
    }
    if (cell.instrument != 0) reset_instrument(channel, records.sample);
    row_volume_column(channel, cell.volume);
    if (cell.note > kLastNote || cell.effect == EFFECT_KEY_OFF) release_note(channel);

    if (records.instrument.volume_envelope_flags & ENVELOPE_ON) {
        envelope_step(channel, records.instrument, Envelope::volume);
    } else if (channel.key_off) {
        channel.volume_env.value = 0;  // no envelope to release: the note falls silent
    }
    if (records.instrument.panning_envelope_flags & ENVELOPE_ON) {
        envelope_step(channel, records.instrument, Envelope::panning);
    }
    if (channel.key_off) fade_out(channel, records.instrument);

    EffectTurn turn{replay, channel, records.sample, records.instrument, cell, &row};
    run_first_tick_effect(turn);
    update_voice(replay, channel, records.sample, records.instrument);
}

// A later tick of the row for channel `c`.
void play_tick_channel(Replay& replay, uint32_t c) {
    Channel& channel = replay.channels[c];
    const Cell& cell = current_cell(replay, c);
    const TurnRecords records = look_up(replay, channel);
    channel.volume_offset = 0;
    channel.period_offset = 0;
    channel.update_flags = 0;
    if (records.instrument.volume_envelope_flags & ENVELOPE_ON) {
        envelope_step(channel, records.instrument, Envelope::volume);
    }
    if (records.instrument.panning_envelope_flags & ENVELOPE_ON) {
        envelope_step(channel, records.instrument, Envelope::panning);
    }
    if (channel.key_off) {
        fade_out(channel, records.instrument);
        channel.update_flags |= UPDATE_VOLUME;
    }
    tick_volume_column(channel, cell.volume);
    EffectTurn turn{replay, channel, records.sample, records.instrument, cell, nullptr};
    run_other_tick_effect(turn);
    update_voice(replay, channel, records.sample, records.instrument);
}

}  // namespace

void restart_envelopes(Channel& channel) {
    restart_envelope(channel.volume_env);
    restart_envelope(channel.panning_env);
    channel.auto_vibrato_ramp = 0;
    channel.auto_vibrato_pos = 0;
    channel.key_off = 0;
    if ((channel.wave_control & kVibratoKeepsPosition) == 0) channel.vibrato.pos = 0;
    if ((channel.wave_control & kTremoloKeepsPosition) == 0) channel.tremolo.pos = 0;
}

void play_row(Replay& replay) {
    RowState row{};
    for (uint32_t c = 0; c < replay.module->channel_count; ++c) play_row_channel(replay, c, row);
}

void play_tick(Replay& replay) {
    for (uint32_t c = 0; c < replay.module->channel_count; ++c) play_tick_channel(replay, c);
}

void set_bpm(Replay& replay, uint32_t bpm) { replay.tick_frames = tick_frames_for_bpm(bpm); }

}  // namespace quillet
