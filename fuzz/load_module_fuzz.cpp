// libFuzzer target: any bytes through the memory source into load_module. A loaded song must
// keep the invariants its readers rely on; the song's heap is released after every input.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"

namespace {

using namespace quillet;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check_song(const Module& song) {
    require(song.channel_count >= 1 && song.channel_count <= 64);
    require(song.song_length >= 1 && song.song_length <= 256);
    for (uint32_t i = 0; i < song.song_length; ++i) require(song.orders[i] < song.pattern_count);
    const uint32_t instruments = song.instrument_count & 0xFF;
    for (uint32_t p = 0; p < song.pattern_count; ++p) {
        const Pattern& pattern = song.patterns[p];
        require(pattern.cells != nullptr);
        const uint32_t cells = uint32_t{pattern.row_count} * song.channel_count;
        for (uint32_t c = 0; c < cells; ++c) require(pattern.cells[c].instrument <= instruments);
    }
    for (uint32_t i = 0; i < instruments; ++i) {
        const Instrument& instrument = song.instruments[i];
        require(instrument.volume_point_count >= 2 || instrument.volume_envelope_flags == 0);
        require(instrument.panning_point_count >= 2 || instrument.panning_envelope_flags == 0);
        for (const Sample* sample : instrument.samples) {
            if (!sample) continue;
            require(sample->length < (1u << 22));
            require(sample->loop_start <= sample->length);
            require(sample->loop_length <= sample->length - sample->loop_start);
            require(sample->loop_kind != 0 ||
                    (sample->loop_start == 0 && sample->loop_length == sample->length));
            require(sample->loop_kind == 0 || sample->loop_length != 0);
            // The mixer reads up to two frames past the loop end; touch them for the sanitizer.
            volatile int16_t last = sample->data[sample->length + 2];
            (void)last;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Player& player = fuzz_player();
    if (load_fuzz_song(player, data, size)) check_song(player.module);
    release_fuzz_song(player);
    return 0;
}
