/*
 * Builds a module in memory purely by appending: each writing method adds its bytes at the end and
 * returns the writer, so calls chain in file order, header first, then patterns, then instruments.
 * Nothing written is revisited, and stated counts are not checked against what follows. A test can
 * therefore state sizes that disagree with the data.
 */
#include "tests/support/xm_writer.h"

#include <algorithm>

namespace quillet::test {

XmWriter& XmWriter::u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}
// Low byte first: 0x0104 is stored as 04 01.
XmWriter& XmWriter::u16(uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
XmWriter& XmWriter::u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
XmWriter& XmWriter::raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

XmWriter& XmWriter::header(const HeaderFields& f) {
    const std::string id = "Extended Module: ";
    raw({id.begin(), id.end()});
    for (size_t i = 0; i < 20; ++i) u8(i < f.name.size() ? static_cast<uint8_t>(f.name[i]) : 0);
    u8(0x1A);
    for (size_t i = 0; i < 20; ++i) u8(' ');
    // The fields before header_size take 17 + 20 + 1 + 20 + 2 = 60 bytes. The size counts from its
    // own field: 4 + 8 * 2 + 256 = 276.
    u16(0x0104).u32(f.header_size).u16(f.song_length).u16(f.restart_position).u16(f.channels);
    u16(f.patterns).u16(f.instruments).u16(f.flags).u16(f.speed).u16(f.bpm);
    for (size_t i = 0; i < 256; ++i) u8(i < f.orders.size() ? f.orders[i] : 0);
    // A header that claims more than 276 bytes has that much before the first pattern.
    while (bytes_.size() < 60 + static_cast<size_t>(f.header_size) && f.header_size < 4096) u8(0);
    return *this;
}

XmWriter& XmWriter::pattern(uint16_t rows, const std::vector<uint8_t>& packed, int packed_size) {
    // The 9 includes its own four bytes: 4 + 1 + 2 + 2.
    u32(9).u8(0).u16(rows).u16(packed_size < 0 ? static_cast<uint16_t>(packed.size()) : packed_size);
    return raw(packed);
}

XmWriter& XmWriter::instrument(const InstrumentFields& f) {
    const size_t start = bytes_.size();
    // Only the stated count changes here; the loops at the end still write every entry of
    // `samples`.
    const size_t samples = f.sample_count < 0 ? f.samples.size() : static_cast<size_t>(f.sample_count);
    u32(f.header_size);
    for (size_t i = 0; i < 22; ++i) u8('i');
    u8(0).u16(static_cast<uint16_t>(samples));
    // An empty instrument usually ends here, at 29 bytes; the loader reads 33 all the same.
    if (samples || f.header_size >= 33) u32(f.sample_header_size);
    // This block brings the instrument to 33 + 96 + 48 + 48 + 14 + 4 = 243 bytes, so the default
    // size of 263 gets 20 zeros of padding.
    if (samples) {
        for (size_t i = 0; i < 96; ++i) u8(i < f.sample_map.size() ? f.sample_map[i] : 0);
        for (size_t i = 0; i < 24; ++i) u16(i < f.volume_points.size() ? f.volume_points[i] : 0);
        for (size_t i = 0; i < 24; ++i) u16(i < f.panning_points.size() ? f.panning_points[i] : 0);
        u8(f.volume_point_count).u8(f.panning_point_count);
        u8(f.volume_sustain).u8(f.volume_loop_start).u8(f.volume_loop_end);
        u8(f.panning_sustain).u8(f.panning_loop_start).u8(f.panning_loop_end);
        u8(f.volume_type).u8(f.panning_type);
        u8(f.vibrato_type).u8(f.vibrato_sweep).u8(f.vibrato_depth).u8(f.vibrato_rate);
        u16(f.fadeout).u16(0);
    }
    // Pad to the stated header size; a shorter stated size keeps what was written, and the
    // loader's relative seek moves back over the surplus.
    while (bytes_.size() - start < f.header_size && f.header_size < 4096) u8(0);
    for (const SampleFields& s : f.samples) {
        std::vector<uint8_t> header;
        // A separate writer holds the full 40 bytes (18 of fields, 22 of name) so they can be cut
        // before joining the module.
        XmWriter h;
        h.u32(s.length).u32(s.loop_start).u32(s.loop_length).u8(s.volume);
        h.u8(static_cast<uint8_t>(s.finetune)).u8(s.type).u8(s.panning);
        h.u8(static_cast<uint8_t>(s.relative_note)).u8(s.packing);
        for (size_t i = 0; i < 22; ++i) h.u8('s');
        header = h.bytes();
        // A smaller stated size drops the tail; a larger one still yields 40 bytes.
        header.resize(std::min<size_t>(f.sample_header_size, header.size()));
        raw(header);
    }
    // Data starts only after the last sample header, in the same order.
    for (const SampleFields& s : f.samples) raw(s.data);
    return *this;
}

std::vector<uint8_t> XmWriter::truncated(size_t size) const {
    // A size past the end gives the whole module.
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes_.size()))};
}

std::vector<uint8_t> full_cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect,
                               uint8_t param) {
    return {0x9F, note, instrument, volume, effect, param};
}

// Each empty cell is one byte, so 64 rows of 4 channels take 256.
std::vector<uint8_t> empty_cells(size_t count) { return std::vector<uint8_t>(count, 0x80); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace quillet::test
