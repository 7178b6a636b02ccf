// The in-memory form of one loaded XM song: the module the loader builds, which nothing changes
// after the load, and the replay state that the sequencer, the pitch code and the mixer update
// while a replay of it plays. Field order and widths are part of the contract: the loader reads
// file bytes straight into some of them, and trigger_voice copies a fixed prefix of a Voice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/units.h"

namespace quillet {

struct Sample;
struct Voice;

// One note cell of a pattern, exactly as unpacked from the file.
struct Cell {
    uint8_t note;        // 0 none, 1..96 a note, 97 and above key off
    uint8_t instrument;  // 0 none, 1..instrument count (larger values are 0 after load)
    uint8_t volume;      // volume-column byte
    uint8_t effect;      // effect type, 0..35 in practice, any byte accepted
    uint8_t param;       // effect parameter
};
static_assert(sizeof(Cell) == 5, "a Cell is five bytes, as packed in the file");

struct Pattern {
    uint16_t row_count;    // rows in the pattern
    uint16_t packed_size;  // packed bytes in the file; 0 for empty and added slots
    Cell* cells;           // row_count * channel_count cells, row by row
};

struct EnvelopePoint {
    uint16_t at_tick;  // position in ticks
    uint16_t value;    // 0..64 as stored in the file (not bounded)
};
static_assert(sizeof(EnvelopePoint) == 4, "envelope points are read straight from the file");

struct Instrument {
    Sample* samples[kSampleSlots];  // sample slots; null where the instrument has none
    // From here to fadeout the layout mirrors instrument header bytes 33..240, which the
    // loader reads in one piece.
    uint8_t sample_map[kNoteCount];  // slot per note 1..96 (entry note - 1); any value accepted
    EnvelopePoint volume_points[kEnvelopePoints];
    EnvelopePoint panning_points[kEnvelopePoints];
    uint8_t volume_point_count;   // as read; not bounded
    uint8_t panning_point_count;  // as read; not bounded
    uint8_t volume_sustain;
    uint8_t volume_loop_start;
    uint8_t volume_loop_end;
    uint8_t panning_sustain;
    uint8_t panning_loop_start;
    uint8_t panning_loop_end;
    uint8_t volume_envelope_flags;   // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t panning_envelope_flags;  // same bits
    uint8_t vibrato_type;            // auto-vibrato waveform
    uint8_t vibrato_sweep;
    uint8_t vibrato_depth;
    uint8_t vibrato_rate;
    uint16_t fadeout;  // twice the file's value, cut to 16 bits
};
inline constexpr size_t kInstrumentFileBlock = 208;  // header bytes 33..240
static_assert(offsetof(Instrument, fadeout) + sizeof(uint16_t) - offsetof(Instrument, sample_map) ==
                  kInstrumentFileBlock,
              "sample_map..fadeout must match the file's 208 bytes without padding");

enum EnvelopeFlag : uint8_t { ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4 };

// A sample header followed, in the same heap block, by its decoded frames.
struct Sample {
    uint32_t length;       // frames, below 2^22
    uint32_t loop_start;   // frames, <= length
    uint32_t loop_length;  // frames; loop_start + loop_length <= length
    uint8_t volume;        // 0..64
    int8_t finetune;       // -128..127 as loaded; a replay keeps its own copy, which E5y sets
    uint8_t is_16bit;      // 1 if the file held 16-bit data
    uint8_t panning;       // 0..255
    int8_t relative_note;  // semitones
    uint8_t packing;       // 0xAD marks 4-bit delta packing
    uint8_t loop_kind;     // a LoopKind; 3 is stored as read and plays as no loop
    uint16_t number;       // 1.. in load order; 0 is empty_sample; indexes Replay::finetunes
    int16_t data[];        // length + 3 frames: the frames, then room for the loop fix-up
};
inline constexpr uint32_t kSampleRoomFrames = 3;

// Sample::loop_kind, the low two bits of the sample's type byte.
enum LoopKind : uint8_t { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PING_PONG = 2 };
inline constexpr uint8_t kPacked4BitDelta = 0xAD;

// Bits of Channel::update_flags: what update_voice recomputes at the end of a channel's turn.
enum UpdateFlag : uint8_t {
    UPDATE_PITCH = 1,
    UPDATE_VOLUME = 2,
    UPDATE_PANNING = 4,
    UPDATE_TRIGGER = 8,
};

// Where one of a channel's envelopes stands in the instrument's points.
struct EnvelopeState {
    int32_t tick;
    uint32_t point;
    int32_t slope;  // 16.16 per tick
    int32_t fixed;  // 16.16
    int32_t value;  // 0..64; the panning envelope's centre is 32
    uint8_t done;
};

// The tone portamento's target and speed, and the memories of the pitch slides.
struct Portamento {
    int32_t target;
    uint8_t speed;                   // shared by 3xx and the volume-column tone portamento
    uint8_t up_memory;               // 1xx
    uint8_t down_memory;             // 2xx
    uint8_t fine_up_memory;          // E1y
    uint8_t fine_down_memory;        // E2y
    uint8_t extra_fine_up_memory;    // X1y
    uint8_t extra_fine_down_memory;  // X2y
};

// A vibrato or a tremolo: its place in the waveform and the speed and depth it runs with.
struct Oscillation {
    uint8_t pos;  // 0..63
    uint8_t speed;
    uint8_t depth;
};

// Txy: ticks left in the current phase, and whether the note sounds in it.
struct Tremor {
    uint8_t count;
    uint8_t on;
    uint8_t off;
};

// Rxy: the volume change and the interval of the retrigger.
struct Retrigger {
    uint8_t volume_code;
    uint8_t interval;
};

// The sequencer's state of one module channel. All zero after load except `voice`.
struct Channel {
    uint8_t last_note;         // 0..95, latched from cell notes 1..96
    uint8_t update_flags;      // UpdateFlag bits
    uint8_t instrument_index;  // 0-based latched instrument
    Voice* voice;              // the voice of the pair the channel sounds through
    int32_t period;
    int32_t volume;         // 0..64 once update_voice has run
    int32_t volume_offset;  // tremolo / tremor offset of this tick
    int32_t period_offset;  // vibrato / arpeggio / auto-vibrato offset of this tick
    int32_t panning;        // 0..255, may leave that range through volume-column slides
    EnvelopeState volume_env;
    EnvelopeState panning_env;
    uint32_t auto_vibrato_ramp;
    uint32_t auto_vibrato_pos;  // 0..255
    uint8_t key_off;            // non-zero once released
    int32_t fade_volume;        // 65536 none faded .. 0
    int32_t note_period;        // period of the last cell note; tone portamento target source
    uint32_t offset_memory;     // frames (parameter * 256)
    Portamento porta;
    uint8_t loop_count;
    uint32_t loop_row;
    uint8_t real_note;  // (note + relative_note - 1) mod 256
    uint8_t last_effect;
    uint8_t volume_slide_memory;  // shared by 5xy, 6xy, Axy
    uint8_t panning_slide_memory;
    Retrigger retrigger;
    Oscillation vibrato;
    Oscillation tremolo;
    Tremor tremor;
    uint8_t wave_control;       // low nibble vibrato (E4x), high nibble tremolo (E7x)
    int8_t fine_volume_memory;  // shared by EAx and EBx, kept with its sign
};

// The mixer's state of one sounding sample. Two per channel.
struct Voice {
    // trigger_voice copies the words from mix_volume through left_ramp_delta to the other voice.
    int32_t mix_volume;          // V, 0..128
    uint32_t panning;            // 0..255
    uint32_t start_offset;       // frame where the next start on this voice begins (9xx)
    int32_t right_target;        // V * panning / 255
    int32_t left_target;         // V * (255 - panning) / 255
    uint32_t position;           // integer play position, sample frames
    uint64_t step;               // 32.32 frames per output frame: fraction word, then integer word
    uint16_t ramp_right_target;  // low 16 bits of the right_target the running ramp leads to
    uint16_t ramp_left_target;
    float right_ramp_delta;  // gain change per frame during a ramp
    float left_ramp_delta;
    // Not copied on a switch.
    const Sample* sample;  // null when idle
    uint32_t fraction;     // fractional position, units of 2^-32 frame
    int32_t right_current;
    int32_t left_current;
    int16_t ramp_frames;  // frames left in the running ramp, 0 when none
    uint8_t backward;     // ping-pong direction
};
inline constexpr size_t kVoiceCopiedWords = 11;
static_assert(offsetof(Voice, left_ramp_delta) + sizeof(float) == kVoiceCopiedWords * 4,
              "the first eleven 32-bit words are what a voice switch copies");
static_assert(offsetof(Voice, step) == 24, "step follows six 32-bit words");
inline constexpr uint64_t kStepOne = uint64_t{1} << 32;

// The loaded module: what a replay plays. Nothing changes it after the load.
struct Module {
    Pattern* patterns;        // pattern_count entries
    Instrument* instruments;  // instrument n (1-based in cells) is entry n - 1
    uint32_t channel_count;   // 1..64
    uint32_t sample_count;    // samples numbered 1..sample_count
    uint16_t song_length;     // 1..256
    uint16_t restart_position;
    uint16_t pattern_count;
    uint16_t instrument_count;  // as stored; only the low byte counts
    uint16_t flags;             // bit 0: linear frequency table
    uint16_t default_speed;
    uint16_t default_bpm;
    uint8_t orders[256];
};

// Sample numbers a module may use: 255 instruments of 16 samples, and 0 for empty_sample.
inline constexpr uint32_t kSampleNumbers = 255 * kSampleSlots + 1;

// One replay of a module: its position, clock and global values, its channels and voices, and
// the sample fine-tunes as E5y leaves them.
struct Replay {
    const Module* module;
    uint32_t tick_frames_left;  // output frames left in the current tick
    uint32_t global_volume;     // 0..64
    uint32_t tick;              // 0 is the row's first tick
    uint32_t speed;             // ticks per row
    uint32_t order_index;
    uint32_t row;
    uint32_t row_delay_ticks;  // extra ticks of a pattern delay
    int32_t next_order;        // -1 none
    int32_t next_row;          // -1 none
    uint32_t play_time_ms;
    Voice* voices;                // 2 * channel_count
    Channel* channels;            // channel_count
    int8_t* finetunes;            // by sample number
    uint32_t tick_frames;         // output frames per tick, 120000 / BPM
    uint8_t global_volume_slide;  // Hxy memory, one per song
};

// The room a replay's channels, voices and fine-tunes take, for any module.
struct ReplayRecords {
    Channel channels[kMaxChannels];
    Voice voices[2 * kMaxChannels];
    int8_t finetunes[kSampleNumbers];
};

// The fine-tune that `sample` plays with in this replay.
inline int32_t finetune_of(const Replay& replay, const Sample& sample) {
    return replay.finetunes[sample.number];
}

inline constexpr uint16_t SONG_LINEAR_FREQUENCIES = 1;

// The shared silent sample used wherever an instrument gives no sample for a note (number 0).
// Nothing writes it.
extern const Sample empty_sample;

// The all-zero instrument that instrument lookups find in a song without instruments: a song
// loaded with an instrument count of 0 has `instruments` pointing here, so entry 0 is always
// readable. Nothing writes it.
extern Instrument empty_instrument;

inline constexpr uint32_t kTickFramesPerBpm = 120000;  // output frames per tick times BPM
// Output frames per tick at `bpm`: 120000 / bpm, and 120000 for a bpm of 0.
constexpr uint32_t tick_frames_for_bpm(uint32_t bpm) {
    return bpm ? kTickFramesPerBpm / bpm : kTickFramesPerBpm;
}

}  // namespace quillet
