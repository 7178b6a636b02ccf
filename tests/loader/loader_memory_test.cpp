// What a load takes from the heap: exactly one block for the song's arrays, one per pattern
// slot and one per sample, of exactly the sizes the records need, and a failing allocation
// at any point makes the load fail.
#include <filesystem>

#include "tests/loader/loader_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

class LoaderMemory : public LoaderTest {
protected:
    void before_load(Heap* heap) override {
        if (limited_) heap_set_budget(heap, blocks_, bytes_);
    }
    bool load_within(const std::vector<uint8_t>& bytes, uint32_t blocks, size_t size) {
        limited_ = true;
        blocks_ = blocks;
        bytes_ = size;
        bool loaded = load(bytes);
        limited_ = false;
        return loaded;
    }

private:
    bool limited_ = false;
    uint32_t blocks_ = 0;
    size_t bytes_ = 0;
};

struct Needs {
    uint32_t blocks;
    size_t bytes;
};

// The blocks and bytes a loaded song holds, computed from its records.
Needs needs_of(const Module& song) {
    const uint32_t channels = song.channel_count, instruments = song.instrument_count & 0xFF;
    static_assert(sizeof(Pattern) % alignof(Instrument) == 0);
    Needs n{1, song.pattern_count * sizeof(Pattern) + instruments * sizeof(Instrument)};
    for (uint32_t p = 0; p < song.pattern_count; ++p) {
        n.blocks++;
        n.bytes += size_t{song.patterns[p].row_count} * channels * sizeof(Cell);
    }
    for (uint32_t i = 0; i < instruments; ++i) {
        for (const Sample* sample : song.instruments[i].samples) {
            if (!sample) continue;
            n.blocks++;
            n.bytes += sizeof(Sample) + (size_t{sample->length} + 3) * sizeof(int16_t);
        }
    }
    return n;
}

std::vector<uint8_t> small_song() {
    HeaderFields f;
    f.channels = 2;
    f.patterns = 2;
    f.instruments = 3;
    f.song_length = 3;
    f.orders = {0, 3, 1};  // slots 2 and 3 are added
    SampleFields a, b;
    a.length = 10, a.data.assign(10, 1);
    b.length = 8, b.type = 0x11, b.loop_length = 4, b.data.assign(8, 2);
    InstrumentFields two, none, one;
    two.samples = {a, b};
    none.header_size = 29;
    one.samples = {b};
    XmWriter m;
    m.header(f).pattern(2, full_cell(1, 1, 0, 0, 0) + empty_cells(3)).pattern(0, {});
    m.instrument(two).instrument(none).instrument(one);
    return m.bytes();
}

TEST_F(LoaderMemory, ExactlyTheBlocksAndBytesTheRecordsNeed) {
    const std::vector<uint8_t> bytes = small_song();
    ASSERT_TRUE(load(bytes));
    const Needs n = needs_of(module());
    EXPECT_EQ(n.blocks, 1u + 4 + 3);
    for (uint32_t blocks = 0; blocks < n.blocks; ++blocks) {
        EXPECT_FALSE(load_within(bytes, blocks, SIZE_MAX)) << blocks << " blocks";
    }
    EXPECT_TRUE(load_within(bytes, n.blocks, n.bytes));
    EXPECT_FALSE(load_within(bytes, n.blocks, n.bytes - 1));
}

TEST_F(LoaderMemory, NoHeapNoSong) {
    player().heap = nullptr;
    const std::vector<uint8_t> bytes = small_song();
    open_source(player(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(load_module(player()));
}

// A module of about a kilobyte that declares 255 instruments of 16 samples of 2^22 - 1 frames
// each: the first instrument's headers are in the file, and every read past its end leaves the
// loader's work areas as they were, so every later instrument declares the same, some 16 GiB
// in all. The load is refused for its size once the player's budget is spent, having been
// given no more than that.
TEST_F(LoaderMemory, AModuleThatDeclaresMoreThanTheBudgetIsRefusedForItsSize) {
    HeaderFields f;
    f.instruments = 255;
    InstrumentFields instrument;
    SampleFields huge;
    huge.length = (1u << 22) - 1;
    instrument.samples.assign(16, huge);
    XmWriter m;
    m.header(f).pattern(1, empty_cells(4)).instrument(instrument);
    EXPECT_LT(m.size(), 1300u);
    EXPECT_FALSE(load(m.bytes()));
    EXPECT_EQ(player().load_failure, LoadFailure::kTooLarge);
    EXPECT_LE(heap_bytes_used(player().heap), kPlayerHeapBytes);
    EXPECT_STRNE(load_failure_text(LoadFailure::kTooLarge), load_failure_text(LoadFailure::kNotAModule));

    // A module that breaks a rule says so, whatever it declares.
    f.song_length = 0;
    XmWriter broken;
    broken.header(f).pattern(1, empty_cells(4)).instrument(instrument);
    EXPECT_FALSE(load(broken.bytes()));
    EXPECT_EQ(player().load_failure, LoadFailure::kNotAModule);
}

TEST_F(LoaderMemory, RealSongsTakeExactlyWhatTheyNeed) {
    // The demo song always, the shared songs where they are.
    std::vector<std::filesystem::path> songs = shared_modules("songs");
    songs.push_back(demo_song_path());
    int checked = 0;
    for (const std::filesystem::path& path : songs) {
        const std::vector<uint8_t> bytes = read_file(path);
        if (!load(bytes)) continue;
        const Needs n = needs_of(module());
        const std::string name = path.filename().string();
        EXPECT_TRUE(load_within(bytes, n.blocks, n.bytes)) << name;
        EXPECT_FALSE(load_within(bytes, n.blocks - 1, SIZE_MAX)) << name;
        EXPECT_FALSE(load_within(bytes, n.blocks, n.bytes - 1)) << name;
        // Every real song fits the player's budget many times over.
        EXPECT_LT(n.bytes, kPlayerHeapBytes / 8) << name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace quillet::test
