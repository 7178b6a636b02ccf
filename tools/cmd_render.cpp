// quillet render: plays a module through the block renderer into a WAV file, frame for frame
// what the player would send to the sound device.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/control.h"
#include "player/loader.h"
#include "player/player.h"
#include "player/render.h"
#include "player/source.h"
#include "tools/commands.h"

namespace quillet::tool {
namespace {

constexpr double kDefaultSeconds = 60;
constexpr double kOnceLimitSeconds = 3600;  // a song that never ends still stops
constexpr double kMaxSeconds = 20000;       // keeps the data size below 4 GiB
constexpr uint16_t kChannels = 2, kBitsPerSample = 16;
constexpr uint32_t kFrameBytes = kChannels * kBitsPerSample / 8;
constexpr uint32_t kWavHeaderBytes = 44;

const char kHelp[] =
    "usage: quillet render SONG.xm -o OUT.wav [--seconds S] [--once] [--volume V]\n"
    "\n"
    "Renders a module into a WAV file (PCM, 48000 Hz, 16-bit, stereo), block by block exactly\n"
    "as the player produces it.\n"
    "\n"
    "  -o OUT.wav     the file to write\n"
    "  --seconds S    render S seconds (default 60; fractions allowed)\n"
    "  --once         stop where the song ends instead of looping (at most S seconds when\n"
    "                 --seconds is given, else at most one hour)\n"
    "  --volume V     output volume 0..64 (0 silence, 64 full, the default; above 64 is full)\n";

struct Options {
    const char* song = nullptr;
    const char* output = nullptr;
    double seconds = kDefaultSeconds;
    bool seconds_given = false;
    bool once = false;
    uint32_t volume = kFullVolume;
};

int usage_error(const char* message) {
    std::fprintf(stderr, "quillet render: %s\n\n%s", message, kHelp);
    return 2;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& options) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "-o" && has_value) {
            options.output = argv[++i];
        } else if (arg == "--seconds" && has_value) {
            char* end = nullptr;
            options.seconds = std::strtod(argv[++i], &end);
            if (*end || !(options.seconds >= 0) || options.seconds > kMaxSeconds) {
                return usage_error("--seconds needs a number of seconds");
            }
            options.seconds_given = true;
        } else if (arg == "--once") {
            options.once = true;
        } else if (arg == "--volume" && has_value) {
            char* end = nullptr;
            const long long volume = std::strtoll(argv[++i], &end, 10);
            if (*end || end == argv[i]) return usage_error("--volume needs a whole number");
            options.volume = static_cast<uint32_t>(volume);  // read as unsigned, like the player
        } else if (!arg.empty() && arg[0] == '-') {
            return usage_error(("unknown or incomplete option " + arg).c_str());
        } else if (!options.song) {
            options.song = argv[i];
        } else {
            return usage_error("more than one module given");
        }
    }
    if (!options.song) return usage_error("no module given");
    if (!options.output) return usage_error("no output file given (-o OUT.wav)");
    if (options.once && !options.seconds_given) options.seconds = kOnceLimitSeconds;
    return -1;
}

struct WavHeader {
    uint8_t bytes[kWavHeaderBytes];
};

void put(uint8_t* at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `frames` frames.
WavHeader wav_header(uint32_t frames) {
    const uint32_t data_bytes = frames * kFrameBytes;
    WavHeader header{};
    uint8_t* b = header.bytes;
    std::memcpy(b, "RIFF", 4);
    put(b + 4, kWavHeaderBytes - 8 + data_bytes, 4);
    std::memcpy(b + 8, "WAVEfmt ", 8);
    put(b + 16, 16, 4);  // the PCM format record, without an extra-size field
    put(b + 20, 1, 2);   // PCM
    put(b + 22, kChannels, 2);
    put(b + 24, kOutputRate, 4);
    put(b + 28, kOutputRate * kFrameBytes, 4);
    put(b + 32, kFrameBytes, 2);
    put(b + 34, kBitsPerSample, 2);
    std::memcpy(b + 36, "data", 4);
    put(b + 40, data_bytes, 4);
    return header;
}

bool write_all(std::FILE* file, const void* data, size_t size) {
    return std::fwrite(data, 1, size, file) == size;
}

// Loads the module bytes into `player`; false when the loader refuses them.
bool load(Player& player, const std::vector<uint8_t>& bytes) {
    player.heap = heap_create();
    if (!player.heap) return false;
    open_source(player, bytes.data(), static_cast<uint32_t>(bytes.size()), SourceKind::memory);
    const bool loaded = load_module(player);
    close_source(player);
    return loaded;
}

// Renders up to `frames` frames into `file`; returns the frames written, or -1 on a write error.
int64_t render_frames(Player& player, uint64_t frames, std::FILE* file, bool progress) {
    uint64_t written = 0;
    uint32_t blocks_since_progress = 0;
    while (written < frames) {
        const uint32_t block = player.write_block;
        render_block(player);
        if (!player.heap) break;  // a play-once song ended as its last row began
        const uint64_t take = std::min<uint64_t>(kBlockFrames, frames - written);
        if (!write_all(file, player.wave_buffer + block * kBlockFrames * 2, take * kFrameBytes)) return -1;
        written += take;
        if (progress && ++blocks_since_progress == 64) {
            blocks_since_progress = 0;
            std::fprintf(stderr, "\rrendering %.1f s / %.1f s", double(written) / kOutputRate,
                         double(frames) / kOutputRate);
        }
    }
    if (progress) std::fprintf(stderr, "\rrendered %.1f s%20s\n", double(written) / kOutputRate, "");
    return static_cast<int64_t>(written);
}

}  // namespace

int render(int argc, char** argv) {
    Options options;
    if (const int status = parse(argc, argv, options); status >= 0) return status;

    std::ifstream in(options.song, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quillet render: cannot read %s: %s\n", options.song, std::strerror(errno));
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto player = std::make_unique<Player>();
    set_song_volume(*player, options.volume);
    player->play_once = options.once ? 1 : 0;
    if (!load(*player, bytes)) {
        if (player->heap) heap_destroy(player->heap);
        std::fprintf(stderr, "quillet render: %s is not a module the player can load\n", options.song);
        return 1;
    }

    std::FILE* file = std::fopen(options.output, "wb");
    if (!file) {
        std::fprintf(stderr, "quillet render: cannot write %s: %s\n", options.output, std::strerror(errno));
        heap_destroy(player->heap);
        return 1;
    }
    const uint64_t frames = static_cast<uint64_t>(std::llround(options.seconds * kOutputRate));
    // Fewer, larger writes: a block-sized write costs the system more than rendering it.
    constexpr size_t kWriteBuffer = size_t{1} << 20;
    std::vector<char> write_buffer(kWriteBuffer);
    std::setvbuf(file, write_buffer.data(), _IOFBF, write_buffer.size());
    WavHeader header = wav_header(0);
    bool ok = write_all(file, header.bytes, sizeof header.bytes);
    const int64_t written = ok ? render_frames(*player, frames, file, isatty(STDERR_FILENO)) : -1;
    ok = written >= 0;
    if (ok) {
        header = wav_header(static_cast<uint32_t>(written));
        ok = std::fseek(file, 0, SEEK_SET) == 0 && write_all(file, header.bytes, sizeof header.bytes);
    }
    ok = (std::fclose(file) == 0) && ok;
    if (player->heap) heap_destroy(player->heap);
    if (!ok) {
        std::fprintf(stderr, "quillet render: writing %s failed: %s\n", options.output, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace quillet::tool
