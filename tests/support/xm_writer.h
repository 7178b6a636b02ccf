// Writes small XM modules byte by byte: the tests' one C++ writer of module files (the Python
// one is tests/support/xm_writer.py). Every field has the value of a plain well-formed module
// unless a test sets it; raw() appends anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::test {

struct HeaderFields {
    std::string name = "test module";  // up to 20 bytes, padded with zeros
    uint32_t header_size = 276;        // the usual value: orders end at 60 + 276
    uint16_t song_length = 1;
    uint16_t restart_position = 0;
    uint16_t channels = 4;
    uint16_t patterns = 1;
    uint16_t instruments = 0;
    uint16_t flags = 1;
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};  // the rest of the 256 entries are zero
};

struct SampleFields {
    uint32_t length = 0;  // bytes, as stored
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;  // bits 0..1 loop kind, bit 4 16-bit
    uint8_t panning = 128;
    int8_t relative_note = 0;
    uint8_t packing = 0;
    std::vector<uint8_t> data;  // stored bytes, appended after all sample headers
};

struct InstrumentFields {
    uint32_t header_size = 263;           // the usual value with samples
    int sample_count = -1;                // -1: the number of `samples`
    uint32_t sample_header_size = 40;     // header bytes written per sample
    std::vector<uint8_t> sample_map;      // 96 entries, zero when empty
    std::vector<uint16_t> volume_points;  // tick, value pairs (up to 24 numbers)
    std::vector<uint16_t> panning_points;
    uint8_t volume_point_count = 0;
    uint8_t panning_point_count = 0;
    uint8_t volume_sustain = 0, volume_loop_start = 0, volume_loop_end = 0;
    uint8_t panning_sustain = 0, panning_loop_start = 0, panning_loop_end = 0;
    uint8_t volume_type = 0, panning_type = 0;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
    std::vector<SampleFields> samples;
};

class XmWriter {
public:
    XmWriter& header(const HeaderFields& fields);
    // A pattern header (9 bytes, packed size = packed.size() unless given) and its bytes.
    XmWriter& pattern(uint16_t rows, const std::vector<uint8_t>& packed, int packed_size = -1);
    // An instrument: its header (header_size bytes when that is at least what is written,
    // otherwise only the bytes the loader reads), the sample headers and their data.
    XmWriter& instrument(const InstrumentFields& fields);
    XmWriter& raw(const std::vector<uint8_t>& bytes);
    XmWriter& u8(uint8_t value);
    XmWriter& u16(uint16_t value);
    XmWriter& u32(uint32_t value);
    // The bytes built so far, or the first `size` of them.
    std::vector<uint8_t> bytes() const { return bytes_; }
    std::vector<uint8_t> truncated(size_t size) const;
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// A packed cell with every field present (mask 0x9F).
std::vector<uint8_t> full_cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect,
                               uint8_t param);
// `count` empty packed cells (mask 0x80).
std::vector<uint8_t> empty_cells(size_t count);
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b);

}  // namespace quillet::test
