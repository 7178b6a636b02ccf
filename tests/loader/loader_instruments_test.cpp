// Instrument headers, sample headers, sample data decoding and the loop fix-up frames.
#include <cstring>

#include "tests/loader/loader_fixture.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

using LoaderInstruments = LoaderTest;

HeaderFields with_instruments(uint16_t count) {
    HeaderFields f;
    f.channels = 1;
    f.instruments = count;
    return f;
}

// A module with one empty pattern and the given instruments.
std::vector<uint8_t> module_of(const std::vector<InstrumentFields>& instruments) {
    XmWriter m;
    m.header(with_instruments(static_cast<uint16_t>(instruments.size()))).pattern(1, {});
    for (const InstrumentFields& i : instruments) m.instrument(i);
    return m.bytes();
}

InstrumentFields one_sample(const SampleFields& sample) {
    InstrumentFields i;
    i.samples = {sample};
    return i;
}

std::vector<int16_t> frames(const Sample& s, uint32_t count) { return {s.data, s.data + count}; }

TEST_F(LoaderInstruments, HeaderFieldsAreKeptAsRead) {
    InstrumentFields i;
    for (uint8_t n = 0; n < 96; ++n) i.sample_map.push_back(n % 3 == 0 ? 200 : n % 2);
    i.volume_points = {0, 64, 10, 32, 20, 0};
    i.panning_points = {0, 32, 5, 60};
    i.volume_point_count = 3;
    i.panning_point_count = 40;  // not bounded by the loader
    i.volume_sustain = 1, i.volume_loop_start = 0, i.volume_loop_end = 2;
    i.panning_sustain = 9, i.panning_loop_start = 30, i.panning_loop_end = 31;
    i.volume_type = 7, i.panning_type = 0xFF;
    i.vibrato_type = 2, i.vibrato_sweep = 3, i.vibrato_depth = 4, i.vibrato_rate = 5;
    i.fadeout = 0x0123;
    SampleFields s;
    s.length = 2;
    s.data = {0, 0};
    i.samples = {s, s};
    ASSERT_TRUE(load(module_of({i})));
    const Instrument& got = module().instruments[0];
    EXPECT_EQ(std::memcmp(got.sample_map, i.sample_map.data(), 96), 0);
    EXPECT_EQ(got.volume_points[1].at_tick, 10);
    EXPECT_EQ(got.volume_points[1].value, 32);
    EXPECT_EQ(got.panning_points[1].value, 60);
    EXPECT_EQ(got.volume_point_count, 3);
    EXPECT_EQ(got.panning_point_count, 40);
    EXPECT_EQ(got.volume_sustain, 1);
    EXPECT_EQ(got.volume_loop_end, 2);
    EXPECT_EQ(got.panning_sustain, 9);
    EXPECT_EQ(got.panning_loop_start, 30);
    EXPECT_EQ(got.panning_loop_end, 31);
    EXPECT_EQ(got.volume_envelope_flags, 7);
    EXPECT_EQ(got.panning_envelope_flags, 0xFF);
    EXPECT_EQ(got.vibrato_type, 2);
    EXPECT_EQ(got.vibrato_sweep, 3);
    EXPECT_EQ(got.vibrato_depth, 4);
    EXPECT_EQ(got.vibrato_rate, 5);
    EXPECT_EQ(got.fadeout, 0x0246);
    EXPECT_NE(got.samples[0], nullptr);
    EXPECT_NE(got.samples[1], nullptr);
    EXPECT_NE(got.samples[0], got.samples[1]);
    for (int slot = 2; slot < 16; ++slot) EXPECT_EQ(got.samples[slot], nullptr);
}

TEST_F(LoaderInstruments, FadeoutDoublesAndEnvelopesNeedTwoPoints) {
    struct Case {
        uint16_t fadeout;
        uint8_t volume_points, panning_points;
        uint16_t fadeout_after;
        uint8_t volume_flags, panning_flags;
    } cases[] = {
        {0x9000, 0, 1, 0x2000, 0, 0},
        {0x7FFF, 2, 1, 0xFFFE, 5, 0},
        {1, 1, 2, 2, 0, 5},
        {0, 12, 255, 0, 5, 5},
    };
    for (const Case& c : cases) {
        InstrumentFields i;
        i.fadeout = c.fadeout;
        i.volume_point_count = c.volume_points;
        i.panning_point_count = c.panning_points;
        i.volume_type = 5;
        i.panning_type = 5;
        SampleFields s;
        i.samples = {s};
        ASSERT_TRUE(load(module_of({i})));
        const Instrument& got = module().instruments[0];
        EXPECT_EQ(got.fadeout, c.fadeout_after) << c.fadeout;
        EXPECT_EQ(got.volume_envelope_flags, c.volume_flags) << int{c.volume_points};
        EXPECT_EQ(got.panning_envelope_flags, c.panning_flags) << int{c.panning_points};
    }
}

TEST_F(LoaderInstruments, ShortHeadersMoveTheSourceBack) {
    // An empty instrument of 29 bytes (4 fewer than the loader reads), then one with samples
    // whose header claims 200 bytes (41 fewer than it reads): each next structure begins at
    // start + header size.
    InstrumentFields empty;
    empty.header_size = 29;
    InstrumentFields short_one;
    short_one.header_size = 200;
    short_one.sample_count = 1;
    short_one.fadeout = 3;
    // Build by hand: the builder writes 243 bytes of the short instrument, so the sample
    // header must sit at start + 200, inside what it wrote.
    XmWriter m;
    m.header(with_instruments(3)).pattern(1, {});
    m.instrument(empty);
    size_t start = m.size();
    m.instrument(short_one);
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(start + 200);  // the sample header of 40 bytes at start + 200
    XmWriter tail;
    tail.u32(3).u32(0).u32(0).u8(64).u8(0).u8(0).u8(128).u8(0).u8(0).raw(std::vector<uint8_t>(22, 0));
    tail.raw({1, 1, 1});
    tail.instrument(empty);
    bytes = bytes + tail.bytes();
    ASSERT_TRUE(load(bytes));
    const Instrument& got = module().instruments[1];
    ASSERT_NE(got.samples[0], nullptr);
    EXPECT_EQ(got.samples[0]->length, 3u);
    EXPECT_EQ(frames(*got.samples[0], 3), (std::vector<int16_t>{256, 512, 768}));
    // Its 208 bytes from offset 33 were read all the same: the fadeout at 239..240 is the
    // sample header's last name byte (0) and the first data byte (1), doubled.
    EXPECT_EQ(got.fadeout, 0x0200);
    EXPECT_EQ(module().instruments[2].samples[0], nullptr);
}

TEST_F(LoaderInstruments, AnInstrumentWithoutSamplesReadsNoMoreThan33Bytes) {
    // Header bytes 33.. of an empty instrument are not read even when the header is long.
    InstrumentFields i;
    i.header_size = 263;
    i.sample_count = 0;
    i.sample_header_size = 0xFFFF;  // not checked without samples
    std::vector<uint8_t> bytes = module_of({i});
    std::memset(bytes.data() + bytes.size() - 230, 0x55, 230);
    ASSERT_TRUE(load(bytes));
    const Instrument& got = module().instruments[0];
    EXPECT_EQ(got.sample_map[0], 0);
    EXPECT_EQ(got.volume_point_count, 0);
    EXPECT_EQ(got.fadeout, 0);
    for (const Sample* slot : got.samples) EXPECT_EQ(slot, nullptr);
}

TEST_F(LoaderInstruments, SampleCountAndHeaderSizeChecks) {
    struct Case {
        int count_field;
        uint32_t header_size;
        bool loads;
        int samples;
    } cases[] = {{16, 40, true, 16},
                 {17, 40, false, 0},
                 {23, 40, false, 0},
                 {1, 41, false, 0},
                 {0x0101, 40, true, 1},
                 {0x0100, 41, true, 0},
                 {2, 0, true, 2},
                 {2, 18, true, 2}};
    for (const Case& c : cases) {
        InstrumentFields i;
        i.sample_count = c.count_field;
        i.sample_header_size = c.header_size;
        ASSERT_EQ(load(module_of({i})), c.loads) << c.count_field << " " << c.header_size;
        if (!c.loads) continue;
        int present = 0;
        for (const Sample* slot : module().instruments[0].samples) present += slot != nullptr;
        EXPECT_EQ(present, c.samples) << c.count_field;
    }
}

TEST_F(LoaderInstruments, SampleHeaderValuesInFrames) {
    struct Case {
        uint32_t length, loop_start, loop_length;
        uint8_t type;
        uint32_t want_length, want_start, want_loop;
        uint8_t want_kind, want_16bit;
    } cases[] = {
        {1000, 200, 400, 0x11, 500, 100, 200, 1, 1},  // 16-bit byte counts halved
        {1001, 201, 401, 0x12, 500, 100, 200, 2, 1},  // rounding down
        {10, 4, 6, 0x01, 10, 4, 6, 1, 0},
        {10, 4, 100, 0x02, 10, 4, 6, 2, 0},         // loop cut at the end
        {10, 12, 3, 0x01, 10, 0, 10, 0, 0},         // loop start past the end: unlooped
        {10, 10, 3, 0x01, 10, 0, 10, 0, 0},         // loop start at the end: unlooped
        {10, 4, 0, 0x01, 10, 0, 10, 0, 0},          // loop length 0: unlooped
        {10, 4, 3, 0x00, 10, 0, 10, 0, 0},          // no loop kind
        {10, 4, 3, 0x03, 10, 4, 3, 3, 0},           // kind 3 kept as read
        {10, 1, 0xFFFFFFFF, 0x01, 10, 1, 9, 1, 0},  // a sum past 32 bits still cut
        {0, 0, 0, 0x01, 0, 0, 0, 0, 0},
        {1, 0, 0, 0x10, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SampleFields s;
        s.length = c.length;
        s.loop_start = c.loop_start;
        s.loop_length = c.loop_length;
        s.type = c.type;
        s.volume = 40, s.finetune = -16, s.panning = 200, s.relative_note = -12, s.packing = 0;
        s.data.assign(c.length, 0);
        ASSERT_TRUE(load(module_of({one_sample(s)}))) << c.length;
        const Sample* got = module().instruments[0].samples[0];
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->length, c.want_length) << c.length << " " << c.loop_start << " " << c.loop_length;
        EXPECT_EQ(got->loop_start, c.want_start) << c.length << " " << c.loop_start;
        EXPECT_EQ(got->loop_length, c.want_loop) << c.length << " " << c.loop_length;
        EXPECT_EQ(got->loop_kind, c.want_kind) << int{c.type};
        EXPECT_EQ(got->is_16bit, c.want_16bit);
        EXPECT_EQ(got->volume, 40);
        EXPECT_EQ(got->finetune, -16);
        EXPECT_EQ(got->panning, 200);
        EXPECT_EQ(got->relative_note, -12);
    }
}

TEST_F(LoaderInstruments, ShortSampleHeadersLeaveTheRestZero) {
    // 14 bytes: length, loop start, loop length, volume and finetune; type, panning, relative
    // note and packing read as zero.
    SampleFields s;
    s.length = 4, s.loop_start = 1, s.loop_length = 2, s.volume = 33, s.finetune = 5;
    s.type = 0x11, s.panning = 7, s.relative_note = 3, s.packing = 0xAD;
    s.data = {1, 2, 3, 4};
    InstrumentFields i = one_sample(s);
    i.sample_header_size = 14;
    ASSERT_TRUE(load(module_of({i})));
    const Sample* got = module().instruments[0].samples[0];
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->length, 4u);
    EXPECT_EQ(got->volume, 33);
    EXPECT_EQ(got->finetune, 5);
    EXPECT_EQ(got->loop_kind, 0);
    EXPECT_EQ(got->is_16bit, 0);
    EXPECT_EQ(got->panning, 0);
    EXPECT_EQ(got->relative_note, 0);
    EXPECT_EQ(got->packing, 0);
    EXPECT_EQ(frames(*got, 4), (std::vector<int16_t>{256, 768, 1536, 2560}));
}

TEST_F(LoaderInstruments, DeltaDecoding) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> stored;
        std::vector<int16_t> want;
    } cases[] = {
        {0x00, {0x10, 0xF0, 0x05, 0x00}, {4096, 0, 1280, 1280}},
        {0x00, {0xFF}, {-256}},
        {0x00, {0x7F, 0x01, 0x01}, {32512, -32768, -32512}},  // 8-bit wrapping
        {0x10, {0x00, 0x10, 0x00, 0xF0, 0xFF, 0xFF}, {4096, 0, -1}},
        {0x10, {0xFF, 0x7F, 0x01, 0x00}, {32767, -32768}},  // 16-bit wrapping
    };
    for (const Case& c : cases) {
        SampleFields s;
        s.type = c.type;
        s.length = static_cast<uint32_t>(c.stored.size());
        s.data = c.stored;
        ASSERT_TRUE(load(module_of({one_sample(s)})));
        const Sample* got = module().instruments[0].samples[0];
        ASSERT_EQ(got->length, c.want.size());
        EXPECT_EQ(frames(*got, got->length), c.want);
        EXPECT_EQ(frames(*got, got->length + 3).back(), 0);
    }
}

// The frames a running 16-bit sum gives for the stored bytes, one value at a time.
std::vector<int16_t> summed(const std::vector<uint8_t>& stored, bool sixteen_bit) {
    std::vector<int16_t> want;
    uint16_t sum = 0;
    const size_t width = sixteen_bit ? 2 : 1;
    for (size_t i = 0; i + width <= stored.size(); i += width) {
        const uint16_t delta = sixteen_bit ? static_cast<uint16_t>(stored[i] | stored[i + 1] << 8)
                                           : static_cast<uint16_t>(stored[i] << 8);
        sum = static_cast<uint16_t>(sum + delta);
        want.push_back(static_cast<int16_t>(sum));
    }
    return want;
}

TEST_F(LoaderInstruments, LongSamplesDecodeAsOneRunningSum) {
    // Lengths around whole blocks of frames and beyond, with deltas of every size, and the same
    // samples cut short in the middle (the missing deltas are zero).
    uint32_t x = 2026;
    for (const bool sixteen_bit : {false, true}) {
        for (const uint32_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 1000u, 4099u}) {
            for (const bool cut : {false, true}) {
                SampleFields s;
                s.type = sixteen_bit ? 0x10 : 0x00;
                s.length = length * (sixteen_bit ? 2 : 1);
                for (uint32_t i = 0; i < s.length; ++i) {
                    x = x * 1664525u + 1013904223u;
                    s.data.push_back(static_cast<uint8_t>(x >> 24));
                }
                XmWriter m;
                m.header(with_instruments(1)).pattern(1, {}).instrument(one_sample(s));
                const size_t missing = cut ? s.length / 2 : 0;
                ASSERT_TRUE(load(m.truncated(m.size() - missing)));
                std::vector<uint8_t> delivered(s.data.begin(), s.data.end() - missing);
                delivered.resize(s.data.size());
                const Sample* got = module().instruments[0].samples[0];
                ASSERT_EQ(got->length, length);
                EXPECT_EQ(frames(*got, length), summed(delivered, sixteen_bit))
                    << length << (sixteen_bit ? " 16-bit" : " 8-bit") << (cut ? " cut" : "");
                EXPECT_EQ(frames(*got, length + 3).back(), 0);
            }
        }
    }
}

TEST_F(LoaderInstruments, FourBitDeltaPacking) {
    // Table entries: index 1 = +16, index 2 = -1, index 15 = -128.
    std::vector<uint8_t> table(16, 0);
    table[1] = 16;
    table[2] = 0xFF;
    table[15] = 0x80;
    struct Case {
        uint32_t length;
        uint8_t type;
        std::vector<uint8_t> packed;
        std::vector<int16_t> want;  // 2n frames
    } cases[] = {
        {4, 0x00, {0x21, 0x11}, {16 * 256, 15 * 256, 31 * 256, 47 * 256}},
        {3, 0x00, {0x11, 0xF2}, {16 * 256, 32 * 256, 31 * 256, (31 - 128) * 256}},  // odd: frame 3
        {6, 0x10, {0x11, 0x00}, {16 * 256, 32 * 256, 32 * 256, 32 * 256}},          // 16-bit flag: 3 frames
        {1, 0x00, {0x0F}, {-128 * 256, -128 * 256}},
    };
    for (const Case& c : cases) {
        SampleFields s;
        s.type = c.type;
        s.packing = 0xAD;
        s.length = c.length;
        s.data = table + c.packed;
        ASSERT_TRUE(load(module_of({one_sample(s)}))) << c.length;
        const Sample* got = module().instruments[0].samples[0];
        EXPECT_EQ(got->packing, 0xAD);
        EXPECT_EQ(frames(*got, static_cast<uint32_t>(c.want.size())), c.want) << c.length;
        for (uint32_t i = static_cast<uint32_t>(c.want.size()); i < got->length + 3; ++i) {
            EXPECT_EQ(got->data[i], 0) << c.length << " frame " << i;
        }
    }
}

TEST_F(LoaderInstruments, FourBitDecodingOfALongSampleReadsEveryByteBeforeOverwritingIt) {
    // Index 1 adds 1 and index 0 adds nothing: frame k of the packed bytes 0x01... counts up.
    std::vector<uint8_t> table(16, 0);
    table[1] = 1;
    SampleFields s;
    s.packing = 0xAD;
    s.length = 2000;
    s.data = table + std::vector<uint8_t>(1000, 0x11);
    ASSERT_TRUE(load(module_of({one_sample(s)})));
    const Sample* got = module().instruments[0].samples[0];
    for (uint32_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(got->data[i], static_cast<int16_t>(static_cast<uint16_t>(((i + 1) & 0xFF) << 8))) << i;
    }
}

TEST_F(LoaderInstruments, LoopFixUpFrames) {
    std::vector<uint8_t> deltas = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // frames 256, 512, .. 2560
    struct Case {
        uint8_t type;
        uint32_t loop_start, loop_length;
        uint32_t fixed_at;
        int16_t want;
    } cases[] = {
        {0x01, 4, 6, 10, 5 * 256},   // forward: frame [4]
        {0x02, 4, 6, 10, 10 * 256},  // ping-pong: frame [9]
        {0x01, 2, 3, 5, 3 * 256},    // inside the sample, frame [5] overwritten with [2]
        {0x02, 2, 3, 5, 5 * 256},    // ping-pong inside: frame [5] takes [4]
        {0x00, 4, 6, 10, 0},         // no loop: nothing written
        {0x03, 4, 6, 10, 0},         // kind 3: nothing written
    };
    for (const Case& c : cases) {
        SampleFields s;
        s.type = c.type;
        s.length = 10;
        s.loop_start = c.loop_start;
        s.loop_length = c.loop_length;
        s.data = deltas;
        ASSERT_TRUE(load(module_of({one_sample(s)})));
        const Sample* got = module().instruments[0].samples[0];
        EXPECT_EQ(got->data[c.fixed_at], c.want) << int{c.type} << " " << c.loop_start;
        EXPECT_EQ(got->data[11], 0);
        EXPECT_EQ(got->data[12], 0);
    }
}

TEST_F(LoaderInstruments, SampleLengthLimit) {
    struct Case {
        uint32_t bytes;
        uint8_t type;
        bool loads;
    } cases[] = {{(1u << 22) - 1, 0x00, true},
                 {1u << 22, 0x00, false},
                 {(1u << 23) - 1, 0x10, true},
                 {1u << 23, 0x10, false},
                 {0xFFFFFFFF, 0x00, false},
                 {0xFFFFFFFF, 0x10, false}};
    for (const Case& c : cases) {
        SampleFields s;
        s.type = c.type;
        s.length = c.bytes;  // data absent: it reads as zero
        EXPECT_EQ(load(module_of({one_sample(s)})), c.loads) << c.bytes;
    }
}

TEST_F(LoaderInstruments, SampleHeadersComeBeforeAllSampleData) {
    SampleFields a, b;
    a.length = 2, a.data = {1, 1};
    b.length = 4, b.type = 0x10, b.data = {0, 1, 0, 1};
    InstrumentFields i;
    i.samples = {a, b};
    InstrumentFields j = one_sample(a);
    ASSERT_TRUE(load(module_of({i, j})));
    EXPECT_EQ(frames(*module().instruments[0].samples[0], 2), (std::vector<int16_t>{256, 512}));
    EXPECT_EQ(frames(*module().instruments[0].samples[1], 2), (std::vector<int16_t>{256, 512}));
    EXPECT_EQ(frames(*module().instruments[1].samples[0], 2), (std::vector<int16_t>{256, 512}));
}

TEST_F(LoaderInstruments, SampleDataCutShortHoldsItsLastValue) {
    // The missing bytes read as zero deltas: the frames keep the last sum.
    SampleFields s;
    s.length = 6;
    s.data = {3, 4, 5, 6, 7, 8};
    XmWriter m;
    m.header(with_instruments(1)).pattern(1, {}).instrument(one_sample(s));
    ASSERT_TRUE(load(m.truncated(m.size() - 3)));
    EXPECT_EQ(frames(*module().instruments[0].samples[0], 6),
              (std::vector<int16_t>{768, 1792, 3072, 3072, 3072, 3072}));
}

TEST_F(LoaderInstruments, MissingSampleHeadersRepeatTheLastOne) {
    // The module ends right after the first of two sample headers: the second header reads
    // as the first (the loader's header area keeps what the last read left there).
    SampleFields a;
    a.length = 5, a.loop_start = 1, a.loop_length = 2, a.type = 0x01, a.volume = 17;
    InstrumentFields i;
    i.samples = {a, a};
    XmWriter m;
    m.header(with_instruments(1)).pattern(1, {}).instrument(i);
    ASSERT_TRUE(load(m.truncated(m.size() - 40 - 10)));
    const Sample* second = module().instruments[0].samples[1];
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->length, 5u);
    EXPECT_EQ(second->loop_start, 1u);
    EXPECT_EQ(second->volume, 17);
}

}  // namespace
}  // namespace quillet::test
