// The vibrato, tremolo and auto-vibrato waveforms, computed on the fly: no tables are kept.
#pragma once

#include <cstdint>

namespace quillet {

inline constexpr uint32_t kWavePositions = 64;          // vibrato and tremolo positions per cycle
inline constexpr uint32_t kAutoVibratoPositions = 256;  // auto-vibrato positions per cycle

// Value (-128..128) of vibrato or tremolo waveform `kind` (0..3: sine, ramp, square, square)
// at position `position` (taken modulo 64).
int32_t wave_value(uint32_t kind, uint32_t position);

// Value (-64..64) of the auto-vibrato waveform of instrument vibrato type `type` (0 sine,
// 1 square, 2 falling ramp, 3 and above rising ramp) at `position` (taken modulo 256).
int32_t auto_vibrato_value(uint32_t type, uint32_t position);

}  // namespace quillet
