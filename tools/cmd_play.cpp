// quillet play SONG.xm [--loop]: plays a module on the sound device (ALSA on Linux, wave-out
// on Windows) and shows its title and, while it plays, the play time and the levels.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "player/control.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/module_input.h"

namespace quillet::tool {

namespace {

constexpr const char* kHelp =
    "usage: quillet play SONG.xm [--loop] [-q]\n"
    "\n"
    "Plays an XM module on the default sound device at 48000 Hz, 16-bit stereo, once to the\n"
    "end of its last row (a song that never ends stops after one hour), or until Ctrl-C.\n"
    "Shows the module's title and a line with the play time and the left and right levels.\n"
    "\n"
    "  --loop       play in an endless loop until Ctrl-C\n"
    "  -q, --quiet  show nothing while playing\n"
    "  --once       the default: play once (kept for older scripts)\n";

constexpr OptionRule kOptions[] = {
    {"--loop", nullptr, nullptr}, {"--quiet", "-q", nullptr}, {"--once", nullptr, nullptr}};
constexpr CommandSyntax kSyntax = {"play", kHelp, kOptions, std::size(kOptions), 1, 1};

constexpr auto kDisplayInterval = std::chrono::milliseconds(100);
constexpr int kMeterWidth = 20;
constexpr uint32_t kLevelFull = 32768;
constexpr uint32_t kMsPerSecond = 1000;
// The play time the queries give is that of a block near the one playing: this much more,
// and the song's last block has been heard.
constexpr auto kLastBlock = std::chrono::milliseconds(kBlockFrames * kMsPerSecond / kOutputRate + 1);

constexpr uint64_t kNearEnd = 200;  // ms
constexpr auto kEndStep = std::chrono::milliseconds(5);

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

std::string Meter(uint32_t level) {
    uint32_t filled = level * kMeterWidth * 4 / kLevelFull;  // a mean of |s| ~ 1/4 of full is loud
    if (filled > kMeterWidth) filled = kMeterWidth;
    return std::string(filled, '#') + std::string(kMeterWidth - filled, '.');
}

void ShowStatus() {
    uint32_t time_ms = current_play_time();
    uint32_t levels = current_levels();
    uint32_t left = levels >> 16, right = levels & 0xFFFF;
    std::printf("\r  %3u:%02u.%u  L %s %5u  R %s %5u ",
                time_ms / 60000,
                time_ms / 1000 % 60,
                time_ms / 100 % 10,
                Meter(left).c_str(),
                left,
                Meter(right).c_str(),
                right);
    std::fflush(stdout);
}

}  // namespace

int PlayCommand(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    const char* path = args.operands[0];
    const bool loop = args.Has("--loop");
    const bool quiet = args.Has("--quiet");

    std::vector<uint8_t> bytes;
    LoadedModule module;
    if (!LoadModuleFile(path, &bytes, &module)) return kFailed;
    // The song plays looping on the device, and ends when its measured length has sounded:
    // the device then has played what the buffer still held.
    const uint64_t frames = MeasureSong(module, 1, uint64_t{kOnceLimitSeconds} * kOutputRate);
    const uint64_t end_ms = frames * kMsPerSecond / kOutputRate;

    if (!audio_device_available()) return ReportCommand("play", audio_device_error());

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (!start_song(bytes.data(), bytes.size(), 0)) {
        const char* reason = audio_device_error();
        return *reason ? ReportCommand("play", reason) : ReportNotAModule(path);
    }
    if (!quiet) std::printf("%s\n", song_title()[0] ? song_title() : "(untitled)");
    for (uint32_t now = current_play_time(); !g_interrupted && (loop || now < end_ms);
         now = current_play_time()) {
        if (!quiet) ShowStatus();
        // Close to the end in small steps, so that little of the song's start sounds again.
        std::this_thread::sleep_for(loop || end_ms - now > kNearEnd ? kDisplayInterval : kEndStep);
    }
    if (!g_interrupted) std::this_thread::sleep_for(kLastBlock);
    if (!quiet) ShowStatus();
    stop_song();
    if (!quiet) std::printf("\n");
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace quillet::tool
