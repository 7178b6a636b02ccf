// The XM loader. It reads the module strictly in file order (header, patterns, then per
// instrument its header, sample headers and sample data), with one seek to the first pattern,
// one relative seek per instrument header, and one over the packed bytes of a pattern without
// rows. Reads are never checked: what a read does not deliver leaves its destination as it
// was, which is zero in a fresh block and, in the work areas below, whatever the previous
// read left there. A load fails only for a pattern count of 0, a song length outside 1..256,
// a channel count outside 1..64, more than 16 samples or a sample header above 40 bytes in an
// instrument with samples, a sample of 2^22 frames or more, or a failed allocation.
#include "player/loader.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/heap.h"

// The block decoder is for the 64-bit builds; the 32-bit builds decode one frame at a time
// (docs/performance.md).
#if defined(__SSE2__) && defined(__x86_64__)
#define QUILLET_DECODE_BLOCKS 1
#include <emmintrin.h>
#endif
#include "player/replay.h"
#include "player/units.h"

namespace quillet {

Instrument empty_instrument;

static_assert(std::endian::native == std::endian::little,
              "16-bit sample data and envelope points are read straight into the records");

namespace {

// Module header: the first 336 bytes of the file, read in one piece. Offsets from the start.
struct ModuleHeaderLayout {
    static constexpr uint32_t name = 17;  // 20 bytes, the title's source
    static constexpr uint32_t name_length = 20;
    static constexpr uint32_t header_size = 60;       // 32-bit, counted from offset 60
    static constexpr uint32_t song_length = 64;       // 16-bit, 1..256
    static constexpr uint32_t restart_position = 66;  // 16-bit
    static constexpr uint32_t channels = 68;          // 16-bit, low byte 1..64
    static constexpr uint32_t patterns = 70;          // 16-bit, at least 1
    static constexpr uint32_t instruments = 72;       // 16-bit, low byte counts
    static constexpr uint32_t flags = 74;             // 16-bit, bit 0 linear frequencies
    static constexpr uint32_t default_speed = 76;     // 16-bit ticks per row
    static constexpr uint32_t default_bpm = 78;       // 16-bit
    static constexpr uint32_t orders = 80;            // 256 bytes, whatever header_size says
    static constexpr uint32_t size = 336;
};

// Pattern header: always taken as 9 bytes, whatever its own length field says.
struct PatternHeaderLayout {
    static constexpr uint32_t row_count = 5;    // 16-bit
    static constexpr uint32_t packed_size = 7;  // 16-bit, 0: no data follows
    static constexpr uint32_t size = 9;
};

// Instrument header: the first 33 bytes come into the work area; bytes 33..240 go straight
// into the Instrument record (sample_map through fadeout) when the instrument has samples.
struct InstrumentHeaderLayout {
    static constexpr uint32_t header_size = 0;          // 32-bit, counted from the start
    static constexpr uint32_t sample_count = 27;        // 16-bit, low byte 0..16
    static constexpr uint32_t sample_header_size = 29;  // 32-bit, at most 40
    static constexpr uint32_t first_part = 33;
    static constexpr uint32_t with_samples = first_part + kInstrumentFileBlock;  // 241
};

// Sample header, normally 40 bytes; a shorter one leaves the fields beyond it zero.
struct SampleHeaderLayout {
    static constexpr uint32_t length = 0;       // 32-bit bytes
    static constexpr uint32_t loop_start = 4;   // 32-bit bytes
    static constexpr uint32_t loop_length = 8;  // 32-bit bytes
    static constexpr uint32_t volume = 12;      // 0..64
    static constexpr uint32_t finetune = 13;    // signed
    static constexpr uint32_t type = 14;        // bits 0..1 loop kind, bit 4 16-bit data
    static constexpr uint32_t panning = 15;
    static constexpr uint32_t relative_note = 16;  // signed
    static constexpr uint32_t packing = 17;        // 0xAD: 4-bit delta packing
    static constexpr uint32_t size = 40;
};

constexpr uint32_t kMaxSongLength = 256;
constexpr uint32_t kMaxSampleFrames = uint32_t{1} << 22;  // exclusive
constexpr uint32_t kAddedPatternRows = 64;
constexpr uint32_t kDeltaTableSize = 16;
constexpr uint8_t kTitleFirstByte = 32;  // printable range kept in the title
constexpr uint8_t kTitleLastByte = 127;
constexpr uint32_t kTitleTerminator = 4;  // zero bytes behind the copied name
constexpr uint8_t kSample16BitFlag = 0x10;
constexpr uint8_t kLoopKindMask = 0x03;
constexpr uint8_t kPackedCellMask = 0x80;

// Cell fields in the order of the mask bits of a packed cell (bit 0 note .. bit 4 param).
constexpr size_t kCellFields = sizeof(Cell);

// The loader's own work areas, cleared when a load begins. A read the source cannot serve
// leaves them as the previous read left them.
struct WorkAreas {
    uint8_t module_header[ModuleHeaderLayout::size];
    uint8_t pattern_header[PatternHeaderLayout::size];
    uint8_t cell_lead;  // first byte of a packed cell
    uint8_t instrument_header[InstrumentHeaderLayout::first_part];
    uint8_t sample_header[SampleHeaderLayout::size];
    int8_t delta_table[kDeltaTableSize];  // 4-bit delta packing
};

struct Load {
    Player& player;
    Module& module;
    Source& source;
    WorkAreas work;
    uint32_t file_patterns;  // patterns stored in the file
    uint32_t highest_order;  // highest pattern number the order list uses
    uint32_t instruments;    // low byte of the instrument count
};

void read(Load& load, void* destination, uint32_t count) { read_source(load.source, destination, count); }

// Block sizes are computed wide: a count from the file may ask for more than 32 bits hold.
void* alloc_block(Load& load, uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return player_alloc(load.player, static_cast<uint32_t>(size));
}

// Reads the module header, then seeks to the first pattern at 60 + header size.
void read_module_header(Load& load) {
    const uint8_t* header = load.work.module_header;
    read(load, load.work.module_header, ModuleHeaderLayout::size);
    uint32_t first_pattern =
        ModuleHeaderLayout::header_size + ReadLittle32(header + ModuleHeaderLayout::header_size);
    seek_source(load.source, static_cast<int32_t>(first_pattern), SeekFrom::start);
}

// The title: the printable bytes of the module name, then four zero bytes.
void build_title(Load& load) {
    char* title = load.player.title;
    std::memset(title, 0, sizeof(load.player.title));
    static_assert(sizeof(Player::title) >= ModuleHeaderLayout::name_length + kTitleTerminator);
    const uint8_t* name = load.work.module_header + ModuleHeaderLayout::name;
    uint32_t copied = 0;
    for (uint32_t i = 0; i < ModuleHeaderLayout::name_length; ++i) {
        if (name[i] >= kTitleFirstByte && name[i] <= kTitleLastByte)
            title[copied++] = static_cast<char>(name[i]);
    }
}

// Copies the header's song values into the Module record (all 256 orders are kept).
void take_song_values(Load& load) {
    const uint8_t* header = load.work.module_header;
    Module& module = load.module;
    module.song_length = ReadLittle16(header + ModuleHeaderLayout::song_length);
    module.restart_position = ReadLittle16(header + ModuleHeaderLayout::restart_position);
    module.instrument_count = ReadLittle16(header + ModuleHeaderLayout::instruments);
    module.flags = ReadLittle16(header + ModuleHeaderLayout::flags);
    module.default_speed = ReadLittle16(header + ModuleHeaderLayout::default_speed);
    module.default_bpm = ReadLittle16(header + ModuleHeaderLayout::default_bpm);
    std::memcpy(module.orders, header + ModuleHeaderLayout::orders, sizeof(module.orders));
    load.file_patterns = ReadLittle16(header + ModuleHeaderLayout::patterns);
    load.instruments = module.instrument_count & 0xFF;
}

// A module needs at least one pattern and a song length of 1..256.
bool check_song_counts(const Load& load) {
    return load.file_patterns != 0 && load.module.song_length != 0 &&
           load.module.song_length <= kMaxSongLength;
}

// Enough pattern slots for the file's patterns and for every pattern the order list uses.
void count_pattern_slots(Load& load) {
    uint32_t highest = 0;
    for (uint32_t i = 0; i < load.module.song_length; ++i) {
        if (load.module.orders[i] > highest) highest = load.module.orders[i];
    }
    load.highest_order = highest;
    uint32_t slots = highest + 1 > load.file_patterns ? highest + 1 : load.file_patterns;
    load.module.pattern_count = static_cast<uint16_t>(slots);
}

// The channel count is the low byte of its field, 1..64.
bool take_channel_count(Load& load) {
    uint32_t channels = load.work.module_header[ModuleHeaderLayout::channels];
    load.module.channel_count = channels;
    return channels != 0 && channels <= kMaxChannels;
}

constexpr uint64_t align_up(uint64_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// One block for the pattern table and the instruments, in that order.
bool allocate_module_block(Load& load) {
    Module& module = load.module;
    uint64_t patterns_at = 0;
    uint64_t instruments_at =
        align_up(patterns_at + uint64_t{module.pattern_count} * sizeof(Pattern), alignof(Instrument));
    uint64_t size = instruments_at + uint64_t{load.instruments} * sizeof(Instrument);
    auto* block = static_cast<uint8_t*>(alloc_block(load, size));
    if (!block) return false;
    module.patterns = reinterpret_cast<Pattern*>(block + patterns_at);
    module.instruments =
        load.instruments ? reinterpret_cast<Instrument*>(block + instruments_at) : &empty_instrument;
    return true;
}

// Unpacks one cell: a lead byte with bit 7 set is a mask of the fields that follow; otherwise
// it is the note and the four other fields follow.
void read_cell(Load& load, Cell& cell) {
    read(load, &load.work.cell_lead, 1);
    uint8_t lead = load.work.cell_lead;
    auto* fields = reinterpret_cast<uint8_t*>(&cell);
    if (lead & kPackedCellMask) {
        for (size_t field = 0; field < kCellFields; ++field) {
            if (lead & (1u << field)) read(load, fields + field, 1);
        }
    } else {
        if (lead != 0) cell.note = lead;
        read(load, fields + 1, kCellFields - 1);
    }
    if (cell.instrument > load.instruments) cell.instrument = 0;
}

// What read_cell makes of cells whose bytes never arrive: the kept lead byte decides them
// all. A mask reads nothing into the zero cells; a plain note byte becomes every cell's note.
// Filling them directly spares a hostile module's huge patterns millions of empty reads.
void fill_unread_cells(Load& load, Cell* cells, uint32_t count) {
    uint8_t lead = load.work.cell_lead;
    if ((lead & kPackedCellMask) || lead == 0) return;
    for (uint32_t i = 0; i < count; ++i) cells[i].note = lead;
}

// One pattern of the file: its header, its cell block and its cells. A pattern
// that announces data but has no rows has no cells; its packed bytes are skipped.
bool load_pattern(Load& load, Pattern& pattern) {
    const uint8_t* header = load.work.pattern_header;
    read(load, load.work.pattern_header, PatternHeaderLayout::size);
    pattern.row_count = ReadLittle16(header + PatternHeaderLayout::row_count);
    pattern.packed_size = ReadLittle16(header + PatternHeaderLayout::packed_size);
    uint32_t cell_count = uint32_t{pattern.row_count} * load.module.channel_count;
    pattern.cells = static_cast<Cell*>(alloc_block(load, uint64_t{cell_count} * sizeof(Cell)));
    if (!pattern.cells) return false;
    if (pattern.packed_size == 0) return true;
    if (pattern.row_count == 0) {
        seek_source(load.source, pattern.packed_size, SeekFrom::current);
        return true;
    }
    for (uint32_t i = 0; i < cell_count; ++i) {
        if (source_at_end(load.source)) {
            fill_unread_cells(load, pattern.cells + i, cell_count - i);
            break;
        }
        read_cell(load, pattern.cells[i]);
    }
    return true;
}

bool load_patterns(Load& load) {
    for (uint32_t i = 0; i < load.file_patterns; ++i) {
        if (!load_pattern(load, load.module.patterns[i])) return false;
    }
    return true;
}

// Pattern numbers the order list uses beyond the file's patterns become empty 64-row
// patterns.
bool add_missing_patterns(Load& load) {
    for (uint32_t slot = load.highest_order + 1; slot-- > load.file_patterns;) {
        Pattern& pattern = load.module.patterns[slot];
        pattern.row_count = kAddedPatternRows;
        pattern.packed_size = 0;
        uint64_t size = uint64_t{kAddedPatternRows} * load.module.channel_count * sizeof(Cell);
        pattern.cells = static_cast<Cell*>(alloc_block(load, size));
        if (!pattern.cells) return false;
    }
    return true;
}

// Header values of one sample, in frames, with the loop made consistent with the length.
struct SampleHeader {
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_length;
    uint8_t volume;
    int8_t finetune;
    uint8_t is_16bit;
    uint8_t panning;
    int8_t relative_note;
    uint8_t packing;
    uint8_t loop_kind;
};

// Reads one sample header into the work area (fields beyond a short header read as zero) and
// turns it into frames: 16-bit byte counts halved, the loop clamped into the sample, and a
// loop of kind 0 or length 0 made "no loop over the whole sample".
SampleHeader read_sample_header(Load& load, uint32_t header_size) {
    uint8_t* area = load.work.sample_header;
    std::memset(area + header_size, 0, SampleHeaderLayout::size - header_size);
    read(load, area, header_size);
    SampleHeader h{};
    uint8_t type = area[SampleHeaderLayout::type];
    h.length = ReadLittle32(area + SampleHeaderLayout::length);
    h.loop_start = ReadLittle32(area + SampleHeaderLayout::loop_start);
    h.loop_length = ReadLittle32(area + SampleHeaderLayout::loop_length);
    h.volume = area[SampleHeaderLayout::volume];
    h.finetune = static_cast<int8_t>(area[SampleHeaderLayout::finetune]);
    h.is_16bit = (type & kSample16BitFlag) ? 1 : 0;
    h.panning = area[SampleHeaderLayout::panning];
    h.relative_note = static_cast<int8_t>(area[SampleHeaderLayout::relative_note]);
    h.packing = area[SampleHeaderLayout::packing];
    if (h.is_16bit) {
        h.length /= 2;
        h.loop_start /= 2;
        h.loop_length /= 2;
    }
    if (h.loop_start > h.length) h.loop_start = h.length;
    if (h.loop_length > h.length - h.loop_start) h.loop_length = h.length - h.loop_start;
    h.loop_kind = type & kLoopKindMask;
    if (h.loop_kind == LOOP_NONE || h.loop_length == 0) {
        h.loop_kind = LOOP_NONE;
        h.loop_start = 0;
        h.loop_length = h.length;
    }
    return h;
}

// The sample block of one slot (header and length + 3 frames) with the header's values. A
// sample of 2^22 frames or more is refused here already: its block could not even be sized
// on the target, and the data pass would refuse it anyway, so the result is the same.
bool allocate_sample(Load& load, Sample*& slot, const SampleHeader& h) {
    if (h.length >= kMaxSampleFrames) return false;
    uint64_t size = sizeof(Sample) + (uint64_t{h.length} + kSampleRoomFrames) * sizeof(int16_t);
    auto* sample = static_cast<Sample*>(alloc_block(load, size));
    if (!sample) return false;
    sample->length = h.length;
    sample->loop_start = h.loop_start;
    sample->loop_length = h.loop_length;
    sample->volume = h.volume;
    sample->finetune = h.finetune;
    sample->is_16bit = h.is_16bit;
    sample->panning = h.panning;
    sample->relative_note = h.relative_note;
    sample->packing = h.packing;
    sample->loop_kind = h.loop_kind;
    sample->number = static_cast<uint16_t>(++load.module.sample_count);
    slot = sample;
    return true;
}

// 4-bit delta packing: a table of 16 deltas, then (length + 1) / 2 bytes of two indices each,
// low nibble first. The bytes are read into the last quarter of the data room, 3n bytes in,
// and expanded from the front: each byte is taken before any frame reaches its position.
void decode_4bit(Load& load, Sample& sample) {
    read(load, load.work.delta_table, kDeltaTableSize);
    uint32_t n = (sample.length + 1) / 2;
    auto* room = reinterpret_cast<uint8_t*>(sample.data);
    uint8_t* packed = room + 3 * n;
    read(load, packed, n);
    uint8_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t indices = packed[i];
        value = static_cast<uint8_t>(value + load.work.delta_table[indices & 0x0F]);
        sample.data[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(value << 8));
        value = static_cast<uint8_t>(value + load.work.delta_table[indices >> 4]);
        sample.data[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(value << 8));
    }
}

// Plain delta coding: a running 16-bit sum, starting at 0, undoes the deltas; 8-bit data is
// widened to value * 256 on the way, which gives what decoding 8 bits and widening afterwards
// gives. 8-bit data is read into the upper half of the frames and decoded from the front, so
// each byte is taken before any frame reaches it.
//
// The sum wraps at 16 bits, where addition can be regrouped freely: the frames are summed
// eight at a time as a prefix sum in three shifted additions, plus the sum before them.
uint16_t running_sum(int16_t* frames, uint32_t count, const uint8_t* bytes, uint16_t sum) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t delta =
            bytes != nullptr ? static_cast<uint16_t>(bytes[i] << 8) : static_cast<uint16_t>(frames[i]);
        sum = static_cast<uint16_t>(sum + delta);
        frames[i] = static_cast<int16_t>(sum);
    }
    return sum;
}

#if QUILLET_DECODE_BLOCKS

constexpr uint32_t kBlockDeltas = 8;  // 16-bit lanes of a register

// Frames [0, 8) of `deltas` summed from the front, `carry` (the sum so far, in every lane)
// added; returns the new carry.
inline __m128i prefix_sum(int16_t* frames, __m128i deltas, __m128i carry) {
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 2));
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 4));
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 8));
    const __m128i sums = _mm_add_epi16(deltas, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frames), sums);
    return _mm_unpackhi_epi64(_mm_shufflehi_epi16(sums, 0xFF), _mm_shufflehi_epi16(sums, 0xFF));
}

// Decodes `length` frames; 8-bit deltas come from `bytes`, 16-bit ones are in the frames.
void undo_deltas(int16_t* frames, uint32_t length, const uint8_t* bytes) {
    __m128i carry = _mm_setzero_si128();
    uint32_t i = 0;
    if (bytes != nullptr) {
        for (; i + 2 * kBlockDeltas <= length; i += 2 * kBlockDeltas) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i zero = _mm_setzero_si128();
            carry = prefix_sum(frames + i, _mm_unpacklo_epi8(zero, b), carry);
            carry = prefix_sum(frames + i + kBlockDeltas, _mm_unpackhi_epi8(zero, b), carry);
        }
    } else {
        for (; i + kBlockDeltas <= length; i += kBlockDeltas) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + i));
            carry = prefix_sum(frames + i, d, carry);
        }
    }
    const uint16_t sum = static_cast<uint16_t>(_mm_cvtsi128_si32(carry));
    running_sum(frames + i, length - i, bytes != nullptr ? bytes + i : nullptr, sum);
}

#else

void undo_deltas(int16_t* frames, uint32_t length, const uint8_t* bytes) {
    running_sum(frames, length, bytes, 0);
}

#endif

void decode_delta(Load& load, Sample& sample) {
    // With nothing left to read the frames stay zero, as decoding zeros would leave them.
    if (source_at_end(load.source)) return;
    uint32_t length = sample.length;
    if (sample.is_16bit) {
        read(load, sample.data, length * 2);
        undo_deltas(sample.data, length, nullptr);
    } else {
        // Bytes a short read does not deliver stay zero there, as they would in place.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(sample.data) + length;
        read(load, bytes, length);
        undo_deltas(sample.data, length, bytes);
    }
}

// The frame behind the loop end is the one the mixer interpolates toward there: the loop's
// first frame for a forward loop, its last for a ping-pong loop.
void fix_loop_end(Sample& sample) {
    uint32_t end = sample.loop_start + sample.loop_length;
    if (sample.loop_kind == LOOP_FORWARD) sample.data[end] = sample.data[sample.loop_start];
    if (sample.loop_kind == LOOP_PING_PONG) sample.data[end] = sample.data[end - 1];
}

// The data of one sample, decoded in its block, and its loop fix-up frame.
bool load_sample_data(Load& load, Sample& sample) {
    if (sample.length >= kMaxSampleFrames) return false;
    if (sample.packing == kPacked4BitDelta) {
        decode_4bit(load, sample);
    } else {
        decode_delta(load, sample);
    }
    fix_loop_end(sample);
    return true;
}

// An instrument with samples has at most 16 of them, with headers of at most 40 bytes.
bool check_instrument_counts(uint32_t samples, uint32_t sample_header_size) {
    return samples <= kSampleSlots && sample_header_size <= SampleHeaderLayout::size;
}

// One instrument: its header, envelope fix-ups, sample headers, sample data.
bool load_instrument(Load& load, Instrument& instrument) {
    const uint8_t* header = load.work.instrument_header;
    read(load, load.work.instrument_header, InstrumentHeaderLayout::first_part);
    uint32_t header_size = ReadLittle32(header + InstrumentHeaderLayout::header_size);
    uint32_t samples = header[InstrumentHeaderLayout::sample_count];
    uint32_t sample_header_size = ReadLittle32(header + InstrumentHeaderLayout::sample_header_size);
    uint32_t consumed = InstrumentHeaderLayout::first_part;
    if (samples != 0) {
        if (!check_instrument_counts(samples, sample_header_size)) return false;
        read(load, instrument.sample_map, kInstrumentFileBlock);
        consumed = InstrumentHeaderLayout::with_samples;
    }
    // The rest of the header may be shorter than what was read: the source then moves back.
    seek_source(load.source, static_cast<int32_t>(header_size - consumed), SeekFrom::current);
    instrument.fadeout = static_cast<uint16_t>(instrument.fadeout * 2);
    if (instrument.volume_point_count < 2) instrument.volume_envelope_flags = 0;
    if (instrument.panning_point_count < 2) instrument.panning_envelope_flags = 0;
    if (samples == 0) return true;
    for (uint32_t s = 0; s < samples; ++s) {
        SampleHeader h = read_sample_header(load, sample_header_size);
        if (!allocate_sample(load, instrument.samples[s], h)) return false;
    }
    for (uint32_t s = 0; s < samples; ++s) {
        if (!load_sample_data(load, *instrument.samples[s])) return false;
    }
    return true;
}

bool load_instruments(Load& load) {
    for (uint32_t i = 0; i < load.instruments; ++i) {
        if (!load_instrument(load, load.module.instruments[i])) return false;
    }
    return true;
}

}  // namespace

void* player_alloc(Player& player, uint32_t size) { return heap_alloc(player.heap, size); }

namespace {

bool load_records(Player& player) {
    player.module = Module{};
    Load load{player, player.module, player.source, WorkAreas{}, 0, 0, 0};
    read_module_header(load);
    build_title(load);
    take_song_values(load);
    if (!check_song_counts(load)) return false;
    count_pattern_slots(load);
    if (!take_channel_count(load)) return false;
    if (!allocate_module_block(load)) return false;
    if (!load_patterns(load)) return false;
    if (!add_missing_patterns(load)) return false;
    if (!load_instruments(load)) return false;
    start_replay(player.replay, player.module, player.records);
    return true;
}

}  // namespace

bool load_module(Player& player) {
    const bool loaded = load_records(player);
    if (loaded) {
        player.load_failure = LoadFailure::kNone;
    } else {
        player.load_failure =
            heap_budget_refused(player.heap) ? LoadFailure::kTooLarge : LoadFailure::kNotAModule;
    }
    return loaded;
}

const char* load_failure_text(LoadFailure failure) {
    static_assert(kPlayerHeapBytes == size_t{256} << 20, "the text names the budget");
    switch (failure) {
        case LoadFailure::kNone: return "loaded";
        case LoadFailure::kTooLarge: return "the module declares more than the player's 256 MiB of memory";
        case LoadFailure::kNotAModule: break;
    }
    return "not a playable module";
}

}  // namespace quillet
