// quillet info SONG.xm: loads a module the way the player does (through the memory source)
// and prints what it holds as `key: value` lines.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "player/control.h"
#include "player/player.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/module_input.h"

namespace quillet::tool {
namespace {

// Loads one module from a file into memory and prints fields of its header, player and song, then
// the length of one play. The fields are read straight from the loaded player, while the length
// comes from MeasureSong, which needs a frame limit because a song may never end. A module that
// fails to load ends the command before any line is printed.
const char kHelp[] =
    "usage: quillet info SONG.xm\n"
    "\n"
    "Loads an XM module as the player would and prints, one `key: value` line each: title,\n"
    "tracker (the module's tracker name field), channels, song_length, restart_position,\n"
    "patterns (pattern slots after loading), instruments, samples (samples that hold a\n"
    "block), default_speed, default_bpm, frequency_table (linear or amiga) and duration (the\n"
    "length of one play in seconds, at most one hour, as `quillet render` plays it). A module\n"
    "the player cannot load gives an error and exit status 1; one that loads but will likely\n"
    "play wrong or silent gives a warning line on standard error.\n";

// No options, hence the null table with a count of 0, and exactly one operand.
constexpr CommandSyntax kSyntax = {"info", kHelp, nullptr, 0, 1, 1};

void PrintSong(const LoadedModule& module) {
    const Player& player = *module.player;
    const Module& song = player.module;
    std::printf("title: %s\n", player.title);
    std::printf("tracker: %s\n", module.header.tracker.c_str());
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

int InfoCommand(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    std::vector<uint8_t> bytes;
    LoadedModule module;
    if (!LoadModuleFile(args.operands[0], &bytes, &module)) return kFailed;
    PrintSong(module);
    const uint64_t frames = MeasureSong(module, 1, uint64_t{kOnceLimitSeconds} * kOutputRate);
    std::printf("duration: %.3f\n", static_cast<double>(frames) / kOutputRate);
    return 0;
}

}  // namespace quillet::tool
