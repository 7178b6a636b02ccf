// quillet play SONG.xm [--once]: plays a module on the sound device (ALSA on Linux, wave-out
// on Windows) and shows its title and, while it plays, the play time and the levels.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "player/control.h"
#include "player/loader.h"
#include "tools/commands.h"

namespace quillet::tool {

namespace {

constexpr const char* kHelp =
    "usage: quillet play SONG.xm [--once]\n"
    "\n"
    "Plays an XM module on the default sound device at 48000 Hz, 16-bit stereo, in an\n"
    "endless loop until Ctrl-C (with --once: until the song's end). Shows the module's title\n"
    "and a line with the play time and the left and right levels.\n";

constexpr auto kDisplayInterval = std::chrono::milliseconds(100);
constexpr int kMeterWidth = 20;
constexpr uint32_t kLevelFull = 32768;

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

std::string meter(uint32_t level) {
    uint32_t filled = level * kMeterWidth * 4 / kLevelFull;  // a mean of |s| ~ 1/4 of full is loud
    if (filled > kMeterWidth) filled = kMeterWidth;
    return std::string(filled, '#') + std::string(kMeterWidth - filled, '.');
}

void show_status() {
    uint32_t time_ms = current_play_time();
    uint32_t levels = current_levels();
    uint32_t left = levels >> 16, right = levels & 0xFFFF;
    std::printf("\r  %3u:%02u.%u  L %s %5u  R %s %5u ", time_ms / 60000, time_ms / 1000 % 60, time_ms / 100 % 10,
                meter(left).c_str(), left, meter(right).c_str(), right);
    std::fflush(stdout);
}

}  // namespace

int play(int argc, char** argv) {
    const char* path = nullptr;
    bool once = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--once")) {
            once = true;
        } else if (argv[i][0] == '-' || path) {
            std::fprintf(stderr, "quillet: play: unexpected argument '%s'\n%s", argv[i], kHelp);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        std::fputs(kHelp, stderr);
        return 2;
    }

    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "quillet: play: cannot open '%s'\n", path);
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "quillet: play: '%s' is empty\n", path);
        return 1;
    }

    // Ask for the device first, so that a missing one is told apart from a module that fails.
    if (!audio_device_available()) {
        std::fprintf(stderr, "quillet: play: %s\n", audio_device_error());
        return 1;
    }

    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    uint32_t flags = SONG_FROM_MEMORY | (once ? SONG_PLAY_ONCE : 0);
    if (!start_song(bytes.data(), bytes.size(), flags)) {
        if (the_player().load_failure == LoadFailure::kTooLarge) {
            std::fprintf(stderr, "quillet: play: '%s': %s\n", path, load_failure_text(the_player().load_failure));
            return 1;
        }
        std::fprintf(stderr, "quillet: play: '%s' is not a module that can be played\n", path);
        return 1;
    }
    std::printf("%s\n", song_title()[0] ? song_title() : "(untitled)");
    // A play-once song that has ended has asked its thread to stop.
    while (!g_interrupted && !the_player().stop_request.load()) {
        show_status();
        std::this_thread::sleep_for(kDisplayInterval);
    }
    show_status();
    stop_song();
    std::printf("\n");
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace quillet::tool
