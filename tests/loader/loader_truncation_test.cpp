// Modules cut short at every point: whatever is missing, the load keeps within its blocks
// (the sanitizers watch), and a loaded song keeps the invariants its readers rely on.
#include <filesystem>

#include "player/effects.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

using LoaderTruncation = LoaderTest;

// Song length, channel count and the pattern count's low byte (offset 70) are all present.
constexpr size_t kCountsEnd = 71;

// The ASSERT macros return from this helper alone, so callers have to ask HasFatalFailure()
// afterwards to stop their own loops.
void expect_sound_records(const Module& song) {
    ASSERT_GE(song.pattern_count, 1);
    for (uint32_t i = 0; i < song.song_length; ++i) ASSERT_LT(song.orders[i], song.pattern_count);
    // Only the low byte of instrument_count counts instruments, hence the mask before indexing.
    for (uint32_t i = 0; i < (song.instrument_count & 0xFFu); ++i) {
        for (const Sample* s : song.instruments[i].samples) {
            if (!s) continue;
            ASSERT_LE(s->loop_start + s->loop_length, s->length);
            // Three frames follow the sample's length, and index length + 2 is the last of them.
            // It must be zero even when the sample's own data never arrived.
            ASSERT_EQ(s->data[s->length + 2], 0);
        }
    }
}

// Puts the loader's different paths into one small file: a looped 8-bit sample, a 16-bit one, a
// packed one, an instrument without samples and a pattern without rows.
std::vector<uint8_t> featured_module() {
    HeaderFields f;
    f.channels = 3;
    f.patterns = 2;
    f.instruments = 3;
    f.song_length = 3;
    // Order 4 lies beyond the two stored patterns, so the loader has to add slots 2 to 4.
    f.orders = {1, 0, 4};
    SampleFields plain, wide, packed;
    plain.length = 12, plain.type = 0x01, plain.loop_start = 3, plain.loop_length = 5;
    plain.data.assign(12, 0x21);
    // Lengths in the header are bytes: with the 16-bit flag 0x10 these 20 bytes become 10 frames,
    // looping from frame 2 for 4 frames.
    wide.length = 20, wide.type = 0x12, wide.loop_start = 4, wide.loop_length = 8;
    wide.data.assign(20, 0x43);
    // Packed data is 16 bytes plus one byte per two frames, rounded up: 9 frames take 16 + 5 = 21
    // bytes.
    packed.length = 9, packed.packing = 0xAD, packed.data.assign(16 + 5, 0x5A);
    InstrumentFields a, empty, b;
    a.samples = {plain, wide};
    a.volume_point_count = 2;
    a.volume_type = 1;
    empty.header_size = 29;
    b.samples = {packed};
    XmWriter m;
    m.header(f);
    m.pattern(2,
              full_cell(49, 1, 0x40, EFFECT_SPEED_TEMPO, 3) + std::vector<uint8_t>{0x31, 3, 0, 0, 0} +
                  empty_cells(4));
    // With no rows, these two packed bytes have to be skipped for the instruments to be found.
    m.pattern(0, {0x81, 1});
    m.instrument(a).instrument(empty).instrument(b);
    return m.bytes();
}

TEST_F(LoaderTruncation, EveryPrefixOfABuiltModule) {
    const std::vector<uint8_t> whole = featured_module();
    for (size_t size = 0; size <= whole.size(); ++size) {
        // Each prefix gets a vector of exactly its size, so the sanitizers can see a read past the
        // cut.
        std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const bool loaded = load(prefix);
        // From 71 bytes on, either result is accepted; only the records of a song that did load
        // are checked.
        if (size < kCountsEnd) {
            EXPECT_FALSE(loaded) << size;
        }
        if (loaded) expect_sound_records(module());
        if (HasFatalFailure()) FAIL() << "prefix of " << size << " bytes";
    }
    ASSERT_TRUE(load(whole));
    EXPECT_EQ(module().pattern_count, 5);
}

TEST_F(LoaderTruncation, PrefixesOfRealSongs) {
    // The demo song always, some shared modules where they are.
    namespace fs = std::filesystem;
    const fs::path shared = fs::path(QUILLET_SHARED_DIR) / "modules";
    const fs::path paths[] = {demo_song_path(),
                              shared / "songs/milky.xm",
                              shared / "songs/rhino_sting.xm",
                              shared / "behaviour/Arpeggio.xm"};
    int checked = 0;
    for (const fs::path& path : paths) {
        const std::string name = path.filename().string();
        const std::vector<uint8_t> whole = read_file(path);
        if (whole.empty()) continue;
        // The stride exceeds a 300th of the size, so a song is cut at no more than 300 points, and
        // the added 1 keeps it from being zero. A song of 60000 bytes steps by 201.
        const size_t stride = whole.size() / 300 + 1;
        for (size_t size = 0; size < whole.size(); size += stride) {
            std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            if (load(prefix)) expect_sound_records(module());
            if (HasFatalFailure()) FAIL() << name << " cut at " << size;
        }
        ++checked;
    }
    // Fails the test if no song could be read, which would otherwise pass without checking
    // anything.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace quillet::test
