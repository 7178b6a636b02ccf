// quillet render: plays a module through the block renderer into a WAV file, frame for frame
// what the player would send to the sound device.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/byte_order.h"
#include "platform/output_stream.h"
#include "player/control.h"
#include "player/player.h"
#include "player/render.h"
#include "player/units.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/module_input.h"
#include "tools/output_file.h"

namespace quillet::tool {
namespace {

constexpr double kMaxSeconds = 20000;  // keeps the data size below 4 GiB
constexpr long kMaxLoops = 9999;
constexpr long kLoopForever = -1;
constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint64_t kProgressFrames = kOutputRate;  // shorter renders show no progress
constexpr uint32_t kProgressBlocks = 64;

const char kHelp[] =
    "usage: quillet render SONG.xm -o OUT.wav [--seconds S] [--loop N] [--volume V] [-q]\n"
    "\n"
    "Renders a module into a WAV file (PCM, 48000 Hz, 16-bit, stereo), block by block exactly\n"
    "as the player produces it. The song plays once, to the end of its last row (a song that\n"
    "never ends stops after one hour). On a terminal a progress line shows on standard error.\n"
    "\n"
    "  -o OUT.wav     the file to write; - writes to standard output\n"
    "  --seconds S    stop after S seconds at most (0..20000; fractions allowed)\n"
    "  --loop N       play the song N more times after the first (0..9999; -1: for ever,\n"
    "                 so only --seconds or the hour ends it); at most 20000 s in all\n"
    "  --volume V     output volume 0..64 (0 silence, 64 full, the default; above 64 is full)\n"
    "  -q, --quiet    no progress line\n"
    "  --once         the default: play once (kept for older scripts)\n";

constexpr OptionRule kOptions[] = {
    {"--output", "-o", "a file name"},
    {"--seconds", nullptr, "a number of seconds"},
    {"--loop", nullptr, "a number of repeats"},
    {"--volume", nullptr, "a volume 0..64"},
    {"--quiet", "-q", nullptr},
    {"--once", nullptr, nullptr},
};
constexpr CommandSyntax kSyntax = {"render", kHelp, kOptions, std::size(kOptions), 1, 1};

struct Options {
    const char* song = nullptr;
    const char* output = nullptr;
    uint64_t max_frames = 0;
    uint32_t plays = 1;  // 0: for ever
    uint32_t volume = kFullVolume;
    bool quiet = false;
};

// Whole number in `text`; false when it is not one.
bool ParseWhole(const char* text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

// Fills `options` from the arguments; returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Options& options) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    options.song = args.operands[0];
    options.output = args.Value("--output");
    options.quiet = args.Has("--quiet");
    if (!options.output)
        return UsageError(kSyntax, "no output given (-o OUT.wav, or -o - for standard output)");
    long long number = 0;
    if (const char* loop = args.Value("--loop")) {
        if (!ParseWhole(loop, &number) || number < kLoopForever || number > kMaxLoops)
            return UsageError(kSyntax, "--loop needs a whole number from 0 to 9999, or -1 for ever");
        options.plays = number == kLoopForever ? 0 : static_cast<uint32_t>(number + 1);
    }
    double seconds =
        std::min<double>(kMaxSeconds, double{kOnceLimitSeconds} * std::max<uint32_t>(options.plays, 1));
    if (const char* text = args.Value("--seconds")) {
        char* end = nullptr;
        seconds = std::strtod(text, &end);
        if (end == text || *end || !(seconds >= 0) || seconds > kMaxSeconds)
            return UsageError(kSyntax, "--seconds needs a number of seconds from 0 to 20000");
    }
    options.max_frames = static_cast<uint64_t>(std::llround(seconds * kOutputRate));
    if (const char* volume = args.Value("--volume")) {
        if (!ParseWhole(volume, &number)) return UsageError(kSyntax, "--volume needs a whole number");
        options.volume = static_cast<uint32_t>(number);  // read as unsigned, like the player
    }
    return -1;
}

struct WavHeader {
    uint8_t bytes[kWavHeaderBytes];
};

// The 44-byte header of a PCM WAV file holding `frames` frames.
WavHeader MakeWavHeader(uint32_t frames) {
    const uint32_t data_bytes = frames * kOutputFrameBytes;
    WavHeader header{};
    uint8_t* b = header.bytes;
    std::memcpy(b, "RIFF", 4);
    WriteLittle(b + 4, kWavHeaderBytes - 8 + data_bytes, 4);
    std::memcpy(b + 8, "WAVEfmt ", 8);
    WriteLittle(b + 16, 16, 4);  // the PCM format record, without an extra-size field
    WriteLittle(b + 20, 1, 2);   // PCM
    WriteLittle(b + 22, kOutputChannels, 2);
    WriteLittle(b + 24, kOutputRate, 4);
    WriteLittle(b + 28, kOutputRate * kOutputFrameBytes, 4);
    WriteLittle(b + 32, kOutputFrameBytes, 2);
    WriteLittle(b + 34, kOutputBitsPerSample, 2);
    std::memcpy(b + 36, "data", 4);
    WriteLittle(b + 40, data_bytes, 4);
    return header;
}

void ShowProgress(uint64_t written, uint64_t frames) {
    std::fprintf(
        stderr, "\rrendering %.1f s / %.1f s", double(written) / kOutputRate, double(frames) / kOutputRate);
}

// Renders the song, played `plays` times, into `file` up to its end or `limit` frames; sets
// `*written` to the frames written. `length` (0: not known) is what the progress line shows.
// False on a write error.
bool render_frames(Player& player, uint32_t plays, uint64_t limit, uint64_t length, std::FILE* file,
                   uint64_t* written) {
    uint64_t done = 0;
    uint32_t blocks_since_progress = 0;
    bool more = true;
    while (more && done < limit) {
        const uint32_t block = player.write_block;
        const uint32_t frames = render_plays_block(player, plays);
        more = frames == kBlockFrames;
        const uint64_t take = std::min<uint64_t>(frames, limit - done);
        if (!WriteAll(file, player.wave_buffer + block * kBlockFrames * 2, take * kOutputFrameBytes))
            return false;
        done += take;
        if (length && ++blocks_since_progress == kProgressBlocks) {
            blocks_since_progress = 0;
            ShowProgress(done, length);
        }
    }
    if (length) std::fprintf(stderr, "\rrendered %.1f s%20s\n", double(done) / kOutputRate, "");
    *written = done;
    return true;
}

// Writes the header for `frames` frames at the start of the file.
bool RewriteHeader(std::FILE* file, uint64_t frames) {
    const WavHeader header = MakeWavHeader(static_cast<uint32_t>(frames));
    return std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
           WriteAll(file, header.bytes, sizeof header.bytes);
}

}  // namespace

int RenderCommand(int argc, char** argv) {
    Options options;
    if (const int status = Parse(argc, argv, options); status >= 0) return status;
    const bool to_stdout = IsStdoutPath(options.output);
    if (!to_stdout && ReportIfSameFile(options.output, {options.song})) return kFailed;

    // A stream takes the header first, so its length is measured before the render, as it is
    // for the progress line; a file has the header written last.
    const bool show_terminal = !options.quiet && IsTerminal(stderr);
    const bool measure_first = to_stdout || show_terminal;
    std::vector<uint8_t> bytes;
    LoadedModule module;
    if (!LoadModuleFile(options.song, &bytes, &module)) return kFailed;
    uint64_t length = options.max_frames;
    if (measure_first) length = MeasureSong(module, options.plays, options.max_frames);
    Player& player = *module.player;
    set_song_volume(player, options.volume);

    OutputFile output = OpenOutput(options.output);
    if (!output.file) return kFailed;
    // Fewer, larger writes: a block-sized write costs the system more than rendering it.
    // Left unfilled: the library writes it before it reads it.
    constexpr size_t kWriteBuffer = size_t{1} << 20;
    const std::unique_ptr<char[]> write_buffer(new char[kWriteBuffer]);
    // Not for standard output: it outlives this buffer.
    if (!output.is_stdout) std::setvbuf(output.file, write_buffer.get(), _IOFBF, kWriteBuffer);
    const WavHeader header = MakeWavHeader(static_cast<uint32_t>(length));
    const bool progress = measure_first && show_terminal && length > kProgressFrames;
    uint64_t written = 0;
    bool ok = WriteAll(output.file, header.bytes, sizeof header.bytes) &&
              render_frames(player, options.plays, length, progress ? length : 0, output.file, &written);
    if (ok && !measure_first && written != length) ok = RewriteHeader(output.file, written);
    return CloseOutput(output, ok) ? 0 : kFailed;
}

}  // namespace quillet::tool
