#include "player/pitch.h"

#include <cmath>

#include "player/mixer.h"
#include "player/units.h"
#include "player/waveforms.h"

namespace quillet {

namespace {

// Linear table: 64 period units per semitone, 768 per octave; period 7680 is note 0.
constexpr int32_t kLinearTop = 7680;
constexpr int32_t kLinearMiddlePeriod = 4608;  // C-4
constexpr double kMiddleFrequency = 8363.0;    // Hz of C-4 untuned
// The octave constant is the single-precision value of 1/768 on purpose: every frequency of
// the linear table is computed from it, and the exact 1/768 gives different roundings.
constexpr float kInverseOctaveUnits = 1.0f / 768.0f;

// Amiga table: periods are four times the classic Amiga period.
constexpr double kAmigaBase = 13.375;
constexpr int32_t kAmigaTopNote = 132;
// Single precision for the same reason: it makes P(2) 24404.
constexpr float kInverseSemitones = 1.0f / 12.0f;
constexpr int32_t kAmigaNoKeyNote = 255;  // note -1 is looked up as 255
constexpr int32_t kFinetuneUnitsPerNote = 128;
constexpr int32_t kAmigaClock = 14317056;  // frequency * period

constexpr uint32_t kLowestFrequency = 100;
constexpr uint32_t kHighestFrequency = 768000;
constexpr double kFrequencyOverflow = 1.0e9;  // far beyond the highest, still a safe integer

constexpr int32_t kPanningEnvSpanShift = 5;  // (128 - |p - 128|) >> 5 is 0..4
constexpr uint32_t kVolumeShift = 35;        // V = u * env * fade * global * 255 / 2^35
constexpr int64_t kGainScale = 255;
constexpr int32_t kVibratoDepthShift = 6;
constexpr int32_t kTremoloDepthShift = 5;
constexpr int32_t kAutoVibratoShift = 6;

// True when the song uses the linear frequency table, false for the Amiga table.
bool linear_table(const Module& module) { return (module.flags & SONG_LINEAR_FREQUENCIES) != 0; }

// `value` limited to low..high.
int32_t limit(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// P(k): the Amiga period of note k for an untuned sample.
int32_t amiga_period(int32_t note) {
    const double exponent = (kAmigaTopNote - note) * static_cast<double>(kInverseSemitones);
    return static_cast<int32_t>(std::lround(kAmigaBase * std::exp2(exponent)));
}

// round(x / 2^shift) with ties to even, for a non-negative x: the same as rounding the exact
// floating-point quotient (all operands stay far below 2^53), without depending on the
// rounding mode of the floating-point unit.
int32_t round_half_even_shift(uint64_t x, uint32_t shift) {
    const uint64_t quotient = x >> shift;
    const uint64_t rest = x & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (quotient & 1) != 0);
    return static_cast<int32_t>(quotient + (up ? 1 : 0));
}

// Splits volume V between the sides by `panning` (0..255), divisions rounding toward zero.
void set_targets(Voice& voice, int32_t volume, int32_t panning) {
    voice.right_target = volume * panning / kFullPanning;
    voice.left_target = volume * (kFullPanning - panning) / kFullPanning;
}

// The voice volume V (0..128) of a channel. The envelope, fade and global volume enter limited
// to their ranges so that a malformed envelope cannot push a voice beyond full volume.
int32_t voice_volume(const Replay& replay, const Channel& channel) {
    const int32_t u = limit(channel.volume + channel.volume_offset, 0, kFullVolume);
    const int32_t envelope = limit(channel.volume_env.value, 0, kFullEnvelope);
    const int32_t fade = limit(channel.fade_volume, 0, kFullFade);
    const uint32_t global = replay.global_volume > kFullVolume ? kFullVolume : replay.global_volume;
    const uint64_t product = static_cast<uint64_t>(u) * static_cast<uint64_t>(envelope) *
                             static_cast<uint64_t>(fade) * global * kGainScale;
    return round_half_even_shift(product, kVolumeShift);
}

// The stored channel panning may have been slid far outside 0..255; the arithmetic runs in
// 64 bits so that no such value can overflow it, and only the result is limited.
void apply_panning(Channel& channel, Voice& voice) {
    const int64_t panning = channel.panning;
    const int64_t distance = panning > kCentrePanning ? panning - kCentrePanning : kCentrePanning - panning;
    const int64_t spread = (kCentrePanning - distance) >> kPanningEnvSpanShift;
    const int32_t envelope = limit(channel.panning_env.value, 0, kFullEnvelope);
    int64_t p = panning + (envelope - kCentreEnvelope) * spread;
    if (p < 0) {
        p = 0;
    }
    const int32_t volume = voice.mix_volume;
    if (p >= kFullPanning) {
        voice.panning = kFullPanning;
        voice.right_target = volume;
        voice.left_target = 0;
        return;
    }
    voice.panning = static_cast<uint32_t>(p);
    set_targets(voice, volume, static_cast<int32_t>(p));
}

// Adds the instrument's auto-vibrato of this tick to period_offset and advances it.
void apply_auto_vibrato(Channel& channel, const Instrument& instrument) {
    const uint32_t p = channel.auto_vibrato_pos;
    // At depth 0 the wave's value counts for nothing (most instruments): its sine is not worked out.
    const int32_t w = instrument.vibrato_depth != 0 ? auto_vibrato_value(instrument.vibrato_type, p) : 0;
    int32_t d = w * instrument.vibrato_depth;
    if (instrument.vibrato_sweep != 0) {
        d = static_cast<int32_t>(channel.auto_vibrato_ramp) * d / instrument.vibrato_sweep;
    }
    channel.period_offset += d >> kAutoVibratoShift;
    const uint32_t ramp = channel.auto_vibrato_ramp + 1;
    channel.auto_vibrato_ramp = ramp < instrument.vibrato_sweep ? ramp : instrument.vibrato_sweep;
    channel.update_flags |= UPDATE_PITCH;
    uint32_t next = p + instrument.vibrato_rate;
    if (next >= kAutoVibratoPositions) {
        next -= kAutoVibratoPositions;
    }
    channel.auto_vibrato_pos = next;
}

}  // namespace

int32_t period_for_note(const Module& module, int32_t note, int32_t finetune) {
    if (linear_table(module)) {
        return kLinearTop - note * kLinearUnitsPerSemitone - finetune / 2;
    }
    const int32_t n = note == -1 ? kAmigaNoKeyNote : note;
    const int32_t base = amiga_period(n);
    const int32_t toward = amiga_period(finetune >= 0 ? n + 1 : n - 1);
    return base + std::abs(finetune) * (toward - base) / kFinetuneUnitsPerNote;
}

uint32_t frequency_for_period(const Module& module, int32_t period, int32_t period_offset) {
    const int64_t sum = static_cast<int64_t>(period) + period_offset;
    if (sum == 0) {
        return 0;
    }
    int64_t frequency;
    if (linear_table(module)) {
        const int64_t units = int64_t{kLinearMiddlePeriod} - period + period_offset;
        const double exponent = static_cast<double>(units) * static_cast<double>(kInverseOctaveUnits);
        const double f = kMiddleFrequency * std::exp2(exponent);
        frequency = f < kFrequencyOverflow ? std::llround(f) : 0;
    } else {
        frequency = kAmigaClock / sum;
    }
    // Out of range plays at the lowest rate rather than at the nearer bound.
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) {
        return kLowestFrequency;
    }
    return static_cast<uint32_t>(frequency);
}

uint64_t step_for_frequency(uint32_t frequency) {
    const uint64_t whole = frequency / kOutputRate;
    const uint64_t part = (static_cast<uint64_t>(frequency % kOutputRate) << 32) / kOutputRate;
    return (whole << 32) | part;
}

void vibrato_step(Channel& channel) {
    const uint32_t p = channel.vibrato.pos;
    channel.vibrato.pos = static_cast<uint8_t>((p + channel.vibrato.speed) % kWavePositions);
    const int32_t w = wave_value(channel.wave_control & 3, p);
    channel.period_offset = (w * channel.vibrato.depth) >> kVibratoDepthShift;
    channel.update_flags |= UPDATE_PITCH;
}

void tremolo_step(Channel& channel) {
    const uint32_t p = channel.tremolo.pos;
    channel.tremolo.pos = static_cast<uint8_t>((p + channel.tremolo.speed) % kWavePositions);
    const int32_t w = wave_value((channel.wave_control >> 4) & 3, p);
    channel.volume_offset = (w * channel.tremolo.depth) >> kTremoloDepthShift;
    channel.update_flags |= UPDATE_VOLUME;
}

void tone_porta_step(Channel& channel) {
    channel.update_flags |= UPDATE_PITCH;
    const int32_t d = channel.porta.speed * kPortaPeriodUnit;
    if (channel.period > channel.porta.target) {
        channel.period -= d;
        if (channel.period < channel.porta.target) {
            channel.period = channel.porta.target;
        }
    } else {
        channel.period += d;
        if (channel.period > channel.porta.target) {
            channel.period = channel.porta.target;
        }
    }
}

void update_voice(Replay& replay, Channel& channel, const Sample& sample, const Instrument& instrument) {
    apply_auto_vibrato(channel, instrument);
    if ((channel.update_flags & UPDATE_TRIGGER) != 0) {
        trigger_voice(replay, channel, &sample);
    }
    Voice& voice = *channel.voice;
    channel.volume = limit(channel.volume, 0, kFullVolume);
    if ((channel.update_flags & UPDATE_VOLUME) != 0) {
        const int32_t v = voice_volume(replay, channel);
        voice.mix_volume = v;
        set_targets(voice, v, static_cast<int32_t>(voice.panning));
    }
    if ((channel.update_flags & UPDATE_PANNING) != 0) {
        apply_panning(channel, voice);
    }
    if ((channel.update_flags & UPDATE_PITCH) != 0) {
        const uint32_t frequency =
            frequency_for_period(*replay.module, channel.period, channel.period_offset);
        if (frequency != 0) {
            voice.step = step_for_frequency(frequency);
        }
    }
}

}  // namespace quillet
