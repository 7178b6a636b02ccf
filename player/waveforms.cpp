#include "player/waveforms.h"

#include <cmath>

namespace quillet {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kVibratoSineAmplitude = 127.0;
constexpr double kAutoVibratoSineAmplitude = 64.0;
constexpr int32_t kSquareLevel = 127;
constexpr int32_t kRampSlope = 4;   // the ramp falls by 4 per position
constexpr int32_t kRampWrap = 256;  // 64 positions x slope 4: one full fall
constexpr int32_t kAutoSquareLevel = 64;
constexpr int32_t kAutoRampTop = 128;
constexpr uint32_t kHalfWave = kWavePositions / 2;
constexpr uint32_t kAutoHalfWave = kAutoVibratoPositions / 2;

enum WaveKind : uint32_t { WAVE_SINE = 0, WAVE_RAMP = 1 };
enum AutoVibratoType : uint32_t { AUTO_SINE = 0, AUTO_SQUARE = 1, AUTO_RAMP_DOWN = 2 };

// Nearest integer to amplitude * sin(2 pi * position / positions); the products never fall
// on a half, so the rounding direction of ties does not matter.
int32_t rounded_sine(double amplitude, uint32_t position, uint32_t positions) {
    return static_cast<int32_t>(
        std::lround(amplitude * std::sin(kTwoPi * position / static_cast<double>(positions))));
}

}  // namespace

int32_t wave_value(uint32_t kind, uint32_t position) {
    const uint32_t p = position % kWavePositions;
    switch (kind & 3) {
        case WAVE_SINE: return rounded_sine(kVibratoSineAmplitude, p, kWavePositions);
        case WAVE_RAMP:
            // One falling saw over the whole cycle: 0 down to -124 over the first half, then it
            // wraps to +128 and keeps falling by the same 4 per position to +4 at position 63,
            // so the cycle stays within -128..128 and meets 0 again at the wrap.
            if (p < kHalfWave) {
                return -kRampSlope * static_cast<int32_t>(p);
            }
            return kRampWrap - kRampSlope * static_cast<int32_t>(p);
        default:  // 2 and 3: square
            return p < kHalfWave ? kSquareLevel : -kSquareLevel;
    }
}

int32_t auto_vibrato_value(uint32_t type, uint32_t position) {
    const int32_t p = static_cast<int32_t>(position % kAutoVibratoPositions);
    const int32_t wrap = static_cast<int32_t>(kAutoVibratoPositions);
    switch (type) {
        case AUTO_SINE:
            return rounded_sine(kAutoVibratoSineAmplitude, static_cast<uint32_t>(p), kAutoVibratoPositions);
        case AUTO_SQUARE:
            return static_cast<uint32_t>(p) < kAutoHalfWave ? kAutoSquareLevel : -kAutoSquareLevel;
        case AUTO_RAMP_DOWN: {
            const int32_t m = ((p - kAutoRampTop) % wrap + wrap) % wrap;  // 0..255
            return (kAutoRampTop - m) >> 1;
        }
        default: {  // 3 and every higher type: rising ramp
            const int32_t m = ((-kAutoRampTop - p) % wrap + wrap) % wrap;
            return (kAutoRampTop - m) >> 1;
        }
    }
}

}  // namespace quillet
