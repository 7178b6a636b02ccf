// Speed of the marker search and of applying patches in place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

#include <unistd.h>

namespace {

using quillet::FileHandle;
using quillet::FileServices;

constexpr size_t kImageSize = 4u << 20;

// Something like a program image: code-ish random bytes with the marker's letters and zero
// padding common, but no marker.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> image(kImageSize);
    std::mt19937 random(1);
    for (size_t i = 0; i < image.size(); ++i) {
        uint32_t r = random();
        image[i] = (r & 7) == 0 ? 0 : ((r >> 3) & 7) == 0 ? 'P' : static_cast<uint8_t>(r >> 8);
    }
    for (size_t at = 0; at < image.size(); at += 4096) {
        for (size_t i = 0; i < 64 && at + i < image.size(); ++i) image[at + i] = 0;
    }
    return image;
}

std::string TempFile(const std::vector<uint8_t>& bytes, const char* name) {
    std::string path = std::string("/tmp/quillet-bench-") + std::to_string(getpid()) + "-" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
}

void BM_FindPatchMarkerInMemory(benchmark::State& state) {
    std::vector<uint8_t> image = Image();
    for (auto _ : state) benchmark::DoNotOptimize(quillet::FindPatchMarker(image.data(), image.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_FindPatchMarkerInMemory);

// The search as the flows run it: through the file services over a file in the page cache.
void BM_FindEmbeddedPatchInFile(benchmark::State& state) {
    std::string path = TempFile(Image(), "image");
    FileServices& files = quillet::SystemFileServices();
    FileHandle file = quillet::kNoFile;
    if (files.Open(path.c_str(), &file)) state.SkipWithError("open");
    for (auto _ : state) {
        bool found = true;
        quillet::FindEmbeddedPatch(files, file, &found);
        if (found) state.SkipWithError("found a marker");
    }
    files.Close(file);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_FindEmbeddedPatchInFile);

void Put24(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Records (no header) of `count` data records of 1..max_size bytes spread over `extent`
// bytes in rising order, plus `zero_runs` zero runs of 64..320 KiB (as 64 KiB run records).
std::vector<uint8_t> Records(uint32_t extent, uint32_t count, uint32_t max_size, uint32_t zero_runs) {
    std::mt19937 random(2);
    std::vector<uint8_t> out;
    uint32_t step = extent / count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 1 + random() % max_size;
        Put24(out, i * step + random() % (step - size));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
        for (uint32_t b = 0; b < size; ++b) out.push_back(static_cast<uint8_t>(random()));
    }
    for (uint32_t run = 0; run < zero_runs; ++run) {
        uint32_t length = (64 + random() % 257) * 1024;
        uint32_t offset = (run * 4 + 1) * (1u << 20);
        for (uint32_t done = 0; done < length; done += 65535) {
            uint32_t part = length - done < 65535 ? length - done : 65535;
            Put24(out, offset + done);
            out.insert(out.end(), {0, 0, static_cast<uint8_t>(part >> 8), static_cast<uint8_t>(part), 0});
        }
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    return out;
}

void Apply(benchmark::State& state, uint32_t extent, const std::vector<uint8_t>& records) {
    std::vector<uint8_t> target(extent, 0x33);
    std::string path = TempFile(target, "target");
    FileServices& files = quillet::SystemFileServices();
    for (auto _ : state) {
        FileHandle file = quillet::kNoFile;
        files.Open(path.c_str(), &file);
        quillet::FileError error = quillet::ApplyPatch(files, file, records.data(), static_cast<uint32_t>(records.size()));
        files.Close(file);
        if (error) state.SkipWithError("apply failed");
    }
    std::remove(path.c_str());
}

void BM_ApplyScattered16MiB(benchmark::State& state) { Apply(state, 16u << 20, Records(16u << 20, 2000, 300, 4)); }
BENCHMARK(BM_ApplyScattered16MiB)->Unit(benchmark::kMillisecond);

void BM_ApplyHalfOf4MiB(benchmark::State& state) { Apply(state, 4u << 20, Records(4u << 20, 33000, 126, 0)); }
BENCHMARK(BM_ApplyHalfOf4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
