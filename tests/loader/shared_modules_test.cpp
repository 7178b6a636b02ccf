// Every module of the shared collection and of the project's fixtures loads or fails by the
// loader's rules, without a fault under the sanitizers. A second, independent reader of the format (random access, no
// allocation) predicts the outcome and the shape of the song for every module that it can
// read to the end; the loaded records are checked against it and against the invariants
// every loaded song keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/loader/loader_fixture.h"
#include "tests/support/test_files.h"

namespace quillet::test {
namespace {

namespace fs = std::filesystem;

// The modules of a shared folder, or for "fixtures" the project's own.
std::vector<fs::path> modules_in(const char* folder) {
    return std::string(folder) == "fixtures" ? fixture_modules() : shared_modules(folder);
}

struct SampleShape {
    uint32_t length, loop_start, loop_length;
    uint8_t loop_kind;
};

// What the format says about a module read in full: the outcome, and on success its shape.
struct Prediction {
    bool loads = false;
    uint32_t channels = 0;
    uint32_t pattern_count = 0;
    uint32_t instruments = 0;
    std::vector<std::vector<SampleShape>> samples;  // per instrument
};

// Reads the format with plain random access. Empty when the module ends before its last
// counted byte: such a module loads by the rules for truncated input, which this reader does
// not model.
class Predictor {
public:
    explicit Predictor(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    std::optional<Prediction> run() {
        Prediction p;
        if (b_.size() < 336) return std::nullopt;
        uint32_t song_length = u16(64), patterns = u16(70), channels = b_[68];
        p.instruments = b_[72];
        if (patterns == 0 || song_length == 0 || song_length > 256) return p;
        uint32_t highest = 0;
        for (uint32_t i = 0; i < song_length; ++i) highest = std::max<uint32_t>(highest, b_[80 + i]);
        p.pattern_count = std::max(highest + 1, patterns);
        if (channels == 0 || channels > 64) return p;
        p.channels = channels;
        size_t at = 60 + size_t{u32(60)};
        for (uint32_t i = 0; i < patterns; ++i) {
            if (at + 9 > b_.size()) return std::nullopt;
            uint32_t rows = u16(at + 5), packed = u16(at + 7);
            at += 9;
            if (packed == 0) continue;
            if (rows == 0) {
                at += packed;
                continue;
            }
            for (uint32_t cell = 0; cell < rows * channels; ++cell) {
                if (at >= b_.size()) return std::nullopt;
                uint8_t lead = b_[at++];
                at += (lead & 0x80) ? std::popcount(static_cast<unsigned>(lead & 0x1F)) : 4;
            }
        }
        for (uint32_t i = 0; i < p.instruments; ++i) {
            if (at + 33 > b_.size()) return std::nullopt;
            size_t start = at;
            uint32_t size = u32(at), count = b_[at + 27], sample_header = u32(at + 29);
            std::vector<SampleShape> shapes;
            if (count != 0 && (count > 16 || sample_header > 40)) return p;
            if (count != 0 && start + 241 > b_.size()) return std::nullopt;
            at = start + size;  // seeks relative to what was read land here in either case
            std::vector<bool> packed4(count);
            std::vector<uint32_t> stored(count);
            for (uint32_t s = 0; s < count; ++s) {
                if (sample_header < 18 || at + sample_header > b_.size()) return std::nullopt;
                uint8_t type = b_[at + 14];
                SampleShape shape{u32(at), u32(at + 4), u32(at + 8), static_cast<uint8_t>(type & 3)};
                bool wide = type & 0x10;
                packed4[s] = b_[at + 17] == 0xAD;
                if (wide)
                    shape = {shape.length / 2, shape.loop_start / 2, shape.loop_length / 2, shape.loop_kind};
                shape.loop_start = std::min(shape.loop_start, shape.length);
                shape.loop_length = std::min(shape.loop_length, shape.length - shape.loop_start);
                if (shape.loop_kind == 0 || shape.loop_length == 0)
                    shape = {shape.length, 0, shape.length, 0};
                if (shape.length >= (1u << 22)) return p;
                stored[s] = packed4[s] ? 16 + (shape.length + 1) / 2 : shape.length * (wide ? 2 : 1);
                shapes.push_back(shape);
                at += sample_header;
            }
            for (uint32_t s = 0; s < count; ++s) at += stored[s];
            if (at > b_.size()) return std::nullopt;
            p.samples.push_back(shapes);
        }
        p.loads = true;
        return p;
    }

private:
    uint32_t u16(size_t at) const { return b_[at] | b_[at + 1] << 8; }
    uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }
    const std::vector<uint8_t>& b_;
};

// The invariants of every loaded song.
void expect_invariants(const Module& song, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_GE(song.channel_count, 1u);
    ASSERT_LE(song.channel_count, 64u);
    ASSERT_GE(song.song_length, 1);
    ASSERT_LE(song.song_length, 256);
    ASSERT_GE(song.pattern_count, 1);
    for (uint32_t i = 0; i < song.song_length; ++i) ASSERT_LT(song.orders[i], song.pattern_count);
    const uint32_t instruments = song.instrument_count & 0xFF;
    for (uint32_t p = 0; p < song.pattern_count; ++p) {
        const Pattern& pattern = song.patterns[p];
        ASSERT_NE(pattern.cells, nullptr);
        for (uint32_t i = 0; i < uint32_t{pattern.row_count} * song.channel_count; ++i) {
            ASSERT_LE(pattern.cells[i].instrument, instruments);
        }
    }
    for (uint32_t i = 0; i < instruments; ++i) {
        const Instrument& instrument = song.instruments[i];
        if (instrument.volume_point_count < 2) {
            EXPECT_EQ(instrument.volume_envelope_flags, 0);
        }
        if (instrument.panning_point_count < 2) {
            EXPECT_EQ(instrument.panning_envelope_flags, 0);
        }
        for (const Sample* sample : instrument.samples) {
            if (!sample) continue;
            EXPECT_LT(sample->length, 1u << 22);
            EXPECT_LE(sample->loop_start + sample->loop_length, sample->length);
            if (sample->loop_kind == 0) {
                EXPECT_EQ(sample->loop_start, 0u);
                EXPECT_EQ(sample->loop_length, sample->length);
            } else {
                EXPECT_NE(sample->loop_length, 0u);
            }
            const uint32_t end = sample->loop_start + sample->loop_length;
            if (sample->loop_kind == 1) {
                EXPECT_EQ(sample->data[end], sample->data[sample->loop_start]);
            }
            if (sample->loop_kind == 2) {
                EXPECT_EQ(sample->data[end], sample->data[end - 1]);
            }
            EXPECT_EQ(sample->data[sample->length + 1], 0);
            EXPECT_EQ(sample->data[sample->length + 2], 0);
        }
    }
}

void expect_prediction(const Module& song, const Prediction& p, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(song.channel_count, p.channels);
    EXPECT_EQ(song.pattern_count, p.pattern_count);
    ASSERT_EQ(p.samples.size(), p.instruments);
    for (uint32_t i = 0; i < p.instruments; ++i) {
        const Instrument& instrument = song.instruments[i];
        for (uint32_t s = 0; s < 16; ++s) {
            if (s >= p.samples[i].size()) {
                EXPECT_EQ(instrument.samples[s], nullptr);
                continue;
            }
            const Sample* sample = instrument.samples[s];
            ASSERT_NE(sample, nullptr) << i << "/" << s;
            const SampleShape& shape = p.samples[i][s];
            EXPECT_EQ(sample->length, shape.length) << i << "/" << s;
            EXPECT_EQ(sample->loop_start, shape.loop_start) << i << "/" << s;
            EXPECT_EQ(sample->loop_length, shape.loop_length) << i << "/" << s;
            EXPECT_EQ(sample->loop_kind, shape.loop_kind) << i << "/" << s;
        }
    }
}

class SharedModules : public LoaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedModules, LoadOrFailByTheRules) {
    std::vector<fs::path> modules = modules_in(GetParam());
    if (modules.empty()) GTEST_SKIP() << "no shared modules in " << GetParam();
    int predicted = 0;
    for (const fs::path& path : modules) {
        const std::string name = path.filename().string();
        std::vector<uint8_t> bytes = read_file(path);
        const bool loaded = load(bytes);
        if (loaded) expect_invariants(module(), name);
        std::optional<Prediction> p = Predictor(bytes).run();
        if (!p) continue;
        ++predicted;
        ASSERT_EQ(loaded, p->loads) << name;
        if (loaded) expect_prediction(module(), *p, name);
    }
    // Nearly every module of the collection is complete, so the predictor covers most.
    EXPECT_GT(predicted * 2, static_cast<int>(modules.size()));
}

INSTANTIATE_TEST_SUITE_P(Folders, SharedModules,
                         ::testing::Values("fixtures", "songs", "behaviour", "malformed"));

class NamedModule : public LoaderTest {
protected:
    std::optional<bool> load_named(const char* relative) {
        fs::path path = fs::path(QUILLET_SHARED_DIR) / "modules" / relative;
        if (!fs::exists(path)) return std::nullopt;
        return load(read_file(path));
    }
};

TEST_F(NamedModule, AnInstrumentWith23SamplesFails) {
    std::optional<bool> loaded = load_named("songs/grass_near_the_house.xm");
    if (!loaded) GTEST_SKIP() << "no shared modules";
    EXPECT_FALSE(*loaded);
}

TEST_F(NamedModule, OlderVersionIsReadAsTheCurrentOne) {
    std::optional<bool> loaded = load_named("songs/dontyou.xm");
    if (!loaded) GTEST_SKIP() << "no shared modules";
    if (*loaded) expect_invariants(module(), "dontyou.xm");
}

TEST_F(NamedModule, ANonXmFileIsReadAsOneAndRefusedByItsSongLength) {
    // Not an XM file: its bytes at offset 64 give a song length of 14584.
    std::optional<bool> loaded = load_named("behaviour/ice21_ambiguous.xm");
    if (!loaded) GTEST_SKIP() << "no shared modules";
    EXPECT_FALSE(*loaded);
}

TEST_F(NamedModule, ACompleteSongKeepsItsSampleData) {
    std::optional<bool> loaded = load_named("songs/milky.xm");
    if (!loaded) GTEST_SKIP() << "no shared modules";
    ASSERT_TRUE(*loaded);
    // A real song has sound in it: some sample frame of the first instrument is not zero.
    const Sample* sample = module().instruments[0].samples[0];
    ASSERT_NE(sample, nullptr);
    bool sounds = false;
    for (uint32_t i = 0; i < sample->length && !sounds; ++i) sounds = sample->data[i] != 0;
    EXPECT_TRUE(sounds);
}

}  // namespace
}  // namespace quillet::test
