// Pitch, vibrato, tremolo, tone portamento, envelopes and the voice update: the arithmetic the
// sequencer runs at every row and tick. No state of its own; everything lives in the records.
#pragma once

#include "player/song.h"

namespace quillet {

enum class Envelope : uint8_t { volume, panning };

// Period of note n (-1..270) for a sample of fine-tune `finetune` in the module's frequency
// table.
int32_t period_for_note(const Module& module, int32_t note, int32_t finetune);

// Frequency in whole hertz that `period` + `period_offset` plays at (100 for anything outside
// 100..768000 Hz); 0 when the sum is 0 and the voice keeps its step.
uint32_t frequency_for_period(const Module& module, int32_t period, int32_t period_offset);

// 32.32 step for a frequency in hertz at the output rate.
uint64_t step_for_frequency(uint32_t frequency);

// Sets period_offset from the vibrato waveform and advances the vibrato's position.
void vibrato_step(Channel& channel);
// Sets volume_offset from the tremolo waveform and advances tremolo.pos.
void tremolo_step(Channel& channel);
// Moves period toward porta.target by porta.speed * 4, never past it.
void tone_porta_step(Channel& channel);
// Advances one envelope of the channel by one tick.
void envelope_step(Channel& channel, const Instrument& instrument, Envelope which);
// Moves the volume envelope to tick `position` (Lxx).
void set_envelope_position(Channel& channel, const Instrument& instrument, uint32_t position);
// Applies the channel's state to its voice as update_flags asks, starting a note if asked.
void update_voice(Replay& replay, Channel& channel, const Sample& sample, const Instrument& instrument);

}  // namespace quillet
