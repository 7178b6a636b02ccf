// Loading the largest shared module from memory: the time of one load (target below 5 ms),
// with the blocks and bytes it takes from the heap as counters. The heap budget proves the
// load takes no block beyond the song's own: the array block, one per pattern slot and one
// per sample, each of exactly its records' size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"

namespace {

using namespace quillet;
namespace fs = std::filesystem;

// Opening the folder through the error_code overload means a missing folder gives an empty walk,
// not an exception, so the result is an empty path the caller must check for. An empty file is
// never picked, and of equally large files the first one met stays.
fs::path largest_module() {
    fs::path best;
    uintmax_t best_size = 0;
    std::error_code error;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(QUILLET_SHARED_DIR) / "modules", error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xm") continue;
        if (entry.file_size() > best_size) {
            best_size = entry.file_size();
            best = entry.path();
        }
    }
    return best;
}

struct Needs {
    uint32_t blocks = 0;
    size_t bytes = 0;
};

Needs needs_of(const Module& song) {
    const uint32_t channels = song.channel_count, instruments = song.instrument_count & 0xFF;
    Needs n{1, song.pattern_count * sizeof(Pattern) + instruments * sizeof(Instrument)};
    for (uint32_t p = 0; p < song.pattern_count; ++p, ++n.blocks) {
        n.bytes += size_t{song.patterns[p].row_count} * channels * sizeof(Cell);
    }
    for (uint32_t i = 0; i < instruments; ++i) {
        for (const Sample* s : song.instruments[i].samples) {
            if (!s) continue;
            n.blocks++;
            n.bytes += sizeof(Sample) + (size_t{s->length} + 3) * sizeof(int16_t);
        }
    }
    return n;
}

bool load_once(Player& player, const std::vector<uint8_t>& bytes, const Needs* budget) {
    player.heap = heap_create();
    if (budget) heap_set_budget(player.heap, budget->blocks, budget->bytes);
    open_source(player, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return load_module(player);
}

void release(Player& player) {
    heap_destroy(player.heap);
    player.heap = nullptr;
}

void BM_LoadLargestModule(benchmark::State& state) {
    const fs::path path = largest_module();
    if (path.empty()) {
        state.SkipWithError("no shared modules");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto player = std::make_unique<Player>();
    if (!load_once(*player, bytes, nullptr)) {
        state.SkipWithError("the largest module does not load");
        return;
    }
    const Needs needs = needs_of(player->module);
    release(*player);
    Needs fewer_blocks{needs.blocks - 1, needs.bytes}, fewer_bytes{needs.blocks, needs.bytes - 1};
    const bool exact = load_once(*player, bytes, &needs);
    release(*player);
    const bool one_block_less = load_once(*player, bytes, &fewer_blocks);
    release(*player);
    const bool one_byte_less = load_once(*player, bytes, &fewer_bytes);
    release(*player);
    if (!exact || one_block_less || one_byte_less) {
        state.SkipWithError("the load takes more than the song's own blocks");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_once(*player, bytes, nullptr));
        release(*player);
    }
    state.SetLabel(path.filename().string());
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["blocks"] = needs.blocks;
    state.counters["heap_bytes"] = static_cast<double>(needs.bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadLargestModule)->Unit(benchmark::kMillisecond);

}  // namespace
