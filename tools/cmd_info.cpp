// quillet info SONG.xm: loads a module the way the player does (through the memory source)
// and prints what it holds as `key: value` lines.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"
#include "player/player.h"
#include "player/source.h"
#include "tools/commands.h"
#include "tools/side_files.h"

namespace quillet::tool {
namespace {

const char kHelp[] =
    "usage: quillet info SONG.xm\n"
    "\n"
    "Loads an XM module as the player would and prints, one `key: value` line each: title,\n"
    "channels, song_length, restart_position, patterns (pattern slots after loading),\n"
    "instruments, samples (samples that hold a block), default_speed, default_bpm and\n"
    "frequency_table (linear or amiga). A module the player cannot load gives an error and\n"
    "exit status 1.\n";

void print_song(const Player& player) {
    const Song& song = player.song;
    std::printf("title: %s\n", player.title);
    std::printf("channels: %u\n", song.channel_count);
    std::printf("song_length: %u\n", unsigned{song.song_length});
    std::printf("restart_position: %u\n", unsigned{song.restart_position});
    std::printf("patterns: %u\n", unsigned{song.pattern_count});
    std::printf("instruments: %u\n", song.instrument_count & 0xFFu);
    std::printf("samples: %u\n", CountSamples(song));
    std::printf("default_speed: %u\n", unsigned{song.default_speed});
    std::printf("default_bpm: %u\n", unsigned{song.default_bpm});
    std::printf("frequency_table: %s\n", (song.flags & SONG_LINEAR_FREQUENCIES) ? "linear" : "amiga");
}

}  // namespace

int info(int argc, char** argv) {
    if (argc == 1 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 1) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    const char* name = argv[0];
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quillet: %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() > UINT32_MAX) {
        std::fprintf(stderr, "quillet: %s: not a playable module\n", name);
        return 1;
    }
    auto player = std::make_unique<Player>();
    player->heap = heap_create();
    if (!player->heap) {
        std::fprintf(stderr, "quillet: %s: out of memory\n", name);
        return 1;
    }
    open_source(*player, bytes.data(), static_cast<uint32_t>(bytes.size()), SourceKind::memory);
    const bool loaded = load_module(*player);
    close_source(*player);
    if (loaded) print_song(*player);
    heap_destroy(player->heap);
    player->heap = nullptr;
    if (!loaded) {
        std::fprintf(stderr, "quillet: %s: not a playable module\n", name);
        return 1;
    }
    return 0;
}

}  // namespace quillet::tool
