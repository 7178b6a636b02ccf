// Every shared song and behaviour module, the demo song and every fixture renders a minute of
// music without a fault (the sanitizers watch the native build). The shared ones are skipped
// where the shared folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/source.h"
#include "tests/support/test_files.h"

namespace quillet::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeconds = 60;
constexpr uint32_t kBlocks = (kSeconds * kOutputRate + kBlockFrames - 1) / kBlockFrames;

// Loads and renders one module; false when the loader refuses it.
bool render_minute(const fs::path& path, uint32_t& peak) {
    const std::vector<uint8_t> bytes = read_file(path);
    auto player = std::make_unique<Player>();
    player->volume_divisor = kFullVolumeDivisor;
    player->heap = heap_create();
    open_source(*player, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const bool loaded = load_module(*player);
    if (loaded) {
        for (uint32_t block = 0; block < kBlocks; ++block) {
            const int16_t* out = player->wave_buffer + player->write_block * kBlockFrames * 2;
            render_block(*player);
            for (uint32_t i = 0; i < kBlockFrames * 2; ++i) peak = std::max<uint32_t>(peak, std::abs(out[i]));
        }
    }
    heap_destroy(player->heap);
    return loaded;
}

void render_folder(const char* folder, size_t least_loaded) {
    const std::vector<fs::path> modules = shared_modules(folder);
    if (modules.empty()) GTEST_SKIP() << "no shared modules in " << folder;
    size_t loaded = 0, audible = 0;
    for (const fs::path& path : modules) {
        uint32_t peak = 0;
        if (render_minute(path, peak)) {
            ++loaded;
            if (peak > 0) ++audible;
        }
    }
    EXPECT_GE(loaded, least_loaded);
    EXPECT_GE(audible, loaded * 9 / 10) << "most modules make some sound";
}

TEST(SharedModules, EverySongRendersAMinute) { render_folder("songs", 10); }

TEST(SharedModules, EveryBehaviourModuleRendersAMinute) { render_folder("behaviour", 120); }

// The project's own, which a bare clone has: the demo song makes sound, and every fixture the
// loader takes renders a minute (many of them are silent on purpose).
TEST(OwnModules, TheDemoAndEveryFixtureRenderAMinute) {
    uint32_t peak = 0;
    ASSERT_TRUE(render_minute(demo_song_path(), peak));
    EXPECT_GT(peak, 0u);
    size_t loaded = 0;
    for (const fs::path& path : fixture_modules()) loaded += render_minute(path, peak) ? 1 : 0;
    EXPECT_GE(loaded, 15u);
}

}  // namespace
}  // namespace quillet::test
