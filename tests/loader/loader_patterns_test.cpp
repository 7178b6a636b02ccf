// Pattern headers and packed cells.
#include "tests/loader/loader_fixture.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

using LoaderPatterns = LoaderTest;

HeaderFields one_channel(uint16_t patterns = 1, uint16_t instruments = 0) {
    HeaderFields f;
    f.channels = 1;
    f.patterns = patterns;
    f.instruments = instruments;
    return f;
}

struct CellCase {
    std::vector<uint8_t> packed;
    Cell cell;
};

TEST_F(LoaderPatterns, PackedCellForms) {
    const CellCase cases[] = {
        {{0x80}, {0, 0, 0, 0, 0}},
        {{0x81, 49}, {49, 0, 0, 0, 0}},
        {{0x82, 1}, {0, 1, 0, 0, 0}},
        {{0x84, 0x40}, {0, 0, 0x40, 0, 0}},
        {{0x88, 0x0F}, {0, 0, 0, 0x0F, 0}},
        {{0x90, 0x7F}, {0, 0, 0, 0, 0x7F}},
        {{0x9F, 97, 2, 0x10, 0x0A, 0xF0}, {97, 2, 0x10, 0x0A, 0xF0}},
        {{0xE5, 12, 0x30}, {12, 0, 0x30, 0, 0}},                     // bits 5 and 6 ignored
        {{0x99, 200, 0x21, 0x01}, {200, 0, 0, 0x21, 0x01}},          // any note value accepted
        {{0x31, 2, 0x50, 0x03, 0x04}, {0x31, 2, 0x50, 0x03, 0x04}},  // unpacked form
        {{0x00, 1, 0x20, 0x0C, 0x30}, {0, 1, 0x20, 0x0C, 0x30}},     // note byte 0
    };
    std::vector<uint8_t> packed;
    for (const CellCase& c : cases) packed = packed + c.packed;
    XmWriter m;
    InstrumentFields empty;
    empty.header_size = 29;
    m.header(one_channel(1, 2)).pattern(std::size(cases), packed).instrument(empty).instrument(empty);
    ASSERT_TRUE(load(m.bytes()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Cell& got = module().patterns[0].cells[i];
        const Cell& want = cases[i].cell;
        EXPECT_EQ(got.note, want.note) << i;
        EXPECT_EQ(got.instrument, want.instrument) << i;
        EXPECT_EQ(got.volume, want.volume) << i;
        EXPECT_EQ(got.effect, want.effect) << i;
        EXPECT_EQ(got.param, want.param) << i;
    }
}

TEST_F(LoaderPatterns, CellsAreRowByRowChannelByChannel) {
    HeaderFields f = one_channel();
    f.channels = 3;
    XmWriter m;
    std::vector<uint8_t> packed;
    for (uint8_t i = 1; i <= 6; ++i) packed = packed + std::vector<uint8_t>{0x81, i};
    m.header(f).pattern(2, packed);
    ASSERT_TRUE(load(m.bytes()));
    for (uint8_t row = 0; row < 2; ++row) {
        for (uint8_t channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(module().patterns[0].cells[row * 3 + channel].note, row * 3 + channel + 1);
        }
    }
}

TEST_F(LoaderPatterns, InstrumentNumbersAboveTheCountBecomeZero) {
    struct Case {
        uint16_t instruments;
        uint8_t cell_instrument;
        uint8_t kept;
    } cases[] = {{2, 2, 2}, {2, 3, 0}, {2, 255, 0}, {0x0102, 2, 2}, {0x0102, 3, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        HeaderFields f = one_channel(1, c.instruments);
        InstrumentFields empty;
        empty.header_size = 29;
        XmWriter m;
        m.header(f).pattern(1, {0x83, 10, c.cell_instrument});
        for (int i = 0; i < (c.instruments & 0xFF); ++i) m.instrument(empty);
        ASSERT_TRUE(load(m.bytes()));
        EXPECT_EQ(module().patterns[0].cells[0].instrument, c.kept)
            << c.instruments << " " << int{c.cell_instrument};
        EXPECT_EQ(module().patterns[0].cells[0].note, 10);
    }
}

TEST_F(LoaderPatterns, EmptyPatternHasNoDataAndZeroCells) {
    XmWriter m;
    m.header(one_channel(2)).pattern(64, {}).pattern(1, {0x81, 5});
    ASSERT_TRUE(load(m.bytes()));
    EXPECT_EQ(module().patterns[0].row_count, 64);
    EXPECT_EQ(module().patterns[0].packed_size, 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(module().patterns[0].cells[i].note, 0);
    EXPECT_EQ(module().patterns[1].cells[0].note, 5);
}

TEST_F(LoaderPatterns, ZeroRowsWithPackedDataSkipsThePackedBytes) {
    XmWriter m;
    m.header(one_channel(2)).pattern(0, {0x81, 7, 0x81, 8}).pattern(1, {0x81, 9});
    ASSERT_TRUE(load(m.bytes()));
    EXPECT_EQ(module().patterns[0].row_count, 0);
    EXPECT_EQ(module().patterns[0].packed_size, 4);
    EXPECT_EQ(module().patterns[1].row_count, 1);
    EXPECT_EQ(module().patterns[1].cells[0].note, 9);
}

TEST_F(LoaderPatterns, CellsConsumeTheirOwnBytesWhateverThePackedSizeSays) {
    // The first pattern claims 1 packed byte but its cell takes 6; the next pattern header
    // follows the cell, not the claimed size.
    XmWriter m;
    m.header(one_channel(2)).pattern(1, full_cell(1, 0, 2, 3, 4), 1).pattern(1, {0x81, 9});
    ASSERT_TRUE(load(m.bytes()));
    EXPECT_EQ(module().patterns[0].packed_size, 1);
    EXPECT_EQ(module().patterns[0].cells[0].param, 4);
    EXPECT_EQ(module().patterns[1].cells[0].note, 9);
}

TEST_F(LoaderPatterns, ModuleEndingInsideAPatternStillLoads) {
    XmWriter m;
    std::vector<uint8_t> packed = full_cell(20, 0, 0x30, 1, 2) + std::vector<uint8_t>{0x81, 21, 0x81, 22};
    m.header(one_channel(2)).pattern(4, packed);
    // Cut after the second cell's note: the third lead byte never comes.
    std::vector<uint8_t> bytes = m.truncated(m.size() - 2);
    ASSERT_TRUE(load(bytes));
    const Pattern& p = module().patterns[0];
    EXPECT_EQ(p.cells[0].note, 20);
    EXPECT_EQ(p.cells[1].note, 21);
    // Later cells re-use the last lead byte (a mask of the note only), whose note never
    // arrives: they stay empty. The missing second pattern header reads as the first one's.
    EXPECT_EQ(p.cells[2].note, 0);
    EXPECT_EQ(p.cells[3].note, 0);
    EXPECT_EQ(module().patterns[1].row_count, 4);
    EXPECT_EQ(module().patterns[1].packed_size, packed.size());
}

TEST_F(LoaderPatterns, ALeadNoteByteLeftOverFillsTheCellsThatNeverArrive) {
    // The last byte that arrives is a plain note (bit 7 clear): every cell after the end
    // takes it as its note, since the lead byte keeps what the last read left there.
    XmWriter m;
    m.header(one_channel(1)).pattern(3, {0x30, 0, 0, 0, 0});
    std::vector<uint8_t> bytes = m.bytes();
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(module().patterns[0].cells[0].note, 0x30);
    EXPECT_EQ(module().patterns[0].cells[1].note, 0x30);
    EXPECT_EQ(module().patterns[0].cells[2].note, 0x30);
    EXPECT_EQ(module().patterns[0].cells[2].volume, 0);
}

}  // namespace
}  // namespace quillet::test
