// Speed of the marker search and of applying patches in place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "patch/crc32.h"
#include "patch/embedded_patch.h"
#include "patch/journal_file.h"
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
        quillet::FileError error = quillet::ApplyPatch(files, file, records.data(), records.size());
        files.Close(file);
        if (error) state.SkipWithError("apply failed");
    }
    std::remove(path.c_str());
}

void BM_ApplyScattered16MiB(benchmark::State& state) {
    Apply(state, 16u << 20, Records(16u << 20, 2000, 300, 4));
}
BENCHMARK(BM_ApplyScattered16MiB)->Unit(benchmark::kMillisecond);

void BM_ApplyHalfOf4MiB(benchmark::State& state) { Apply(state, 4u << 20, Records(4u << 20, 33000, 126, 0)); }
BENCHMARK(BM_ApplyHalfOf4MiB)->Unit(benchmark::kMillisecond);

// The growth case: an 8 MiB file, records spread over 16 MiB, the last at its very end.
void BM_ApplyGrowth8To16MiB(benchmark::State& state) {
    std::vector<uint8_t> records = Records(16u << 20, 2000, 300, 4);
    records.insert(records.end() - 3, {0xFF, 0xFF, 0xFF, 0, 1, 1});
    std::vector<uint8_t> target(8u << 20, 0x33);
    std::string path = TempFile(target, "growth");
    FileServices& files = quillet::SystemFileServices();
    for (auto _ : state) {
        state.PauseTiming();
        FileHandle file = quillet::kNoFile;
        files.Open(path.c_str(), &file);
        files.SetSize(file, target.size());
        state.ResumeTiming();
        quillet::FileError error = quillet::ApplyPatch(files, file, records.data(), records.size());
        files.Close(file);
        if (error) state.SkipWithError("apply failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ApplyGrowth8To16MiB)->Unit(benchmark::kMillisecond);

// Putting a target back from its journal (quillet recover, a failed apply): the journal of
// the scattered case, checked whole and then written back, the target flushed.
void BM_RestoreJournal(benchmark::State& state) {
    constexpr uint32_t kExtent = 16u << 20;
    std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
    std::vector<uint8_t> records = Records(kExtent, 2000, 300, 4);
    patch.insert(patch.end(), records.begin(), records.end());
    std::string patch_path = TempFile(patch, "journal.ips");
    const std::vector<uint8_t> original(kExtent, 0x33);
    std::string target_path = TempFile(original, "journal-target");
    std::string journal_path = target_path + quillet::kJournalSuffix;
    FileServices& files = quillet::SystemFileServices();
    FileHandle patch_file = quillet::kNoFile, target = quillet::kNoFile;
    quillet::PatchSource source;
    if (files.OpenRead(patch_path.c_str(), &patch_file) ||
        quillet::OpenPatchSource(files, patch_file, 5, quillet::PatchFormat::kIps, &source) ||
        files.Open(target_path.c_str(), &target) ||
        quillet::SaveJournal(files,
                             target,
                             source,
                             journal_path.c_str(),
                             quillet::Crc32(quillet::kCrc32Start, original.data(), original.size())))
        state.SkipWithError("no journal");
    for (auto _ : state) {
        if (quillet::RestoreJournal(files, target, journal_path.c_str()))
            state.SkipWithError("restore failed");
    }
    quillet::ClosePatchSource(files, &source);
    files.Close(patch_file);
    files.Close(target);
    std::remove(journal_path.c_str());
    std::remove(target_path.c_str());
    std::remove(patch_path.c_str());
}
BENCHMARK(BM_RestoreJournal)->Unit(benchmark::kMillisecond);

// The break-even of joining two records into one write: what one more call costs, in bytes
// carried along in a call. Stretches of kSmall and of kLarge bytes, one every kSpacing bytes
// of a file in the page cache, as the applier writes them: inside the file each is read (for
// the rollback journal and the bytes between joined records) and written back; past its end
// each is only written, into fresh pages. The cost of a call is the time of a small stretch,
// the cost of a byte the difference per byte; the counter `break_even_bytes` is their ratio:
// two records closer than that are cheaper written as one.
constexpr uint32_t kSmall = 64;
constexpr uint32_t kLarge = 64 * 1024;
constexpr uint32_t kSpacing = 128 * 1024;
constexpr uint32_t kStretches = 128;

// What a stretch is, to the call costs: read and written, only written, or only read.
enum class Moves { kReadWrite, kWrite, kRead };

double SecondsPerStretch(FileServices& files, FileHandle file, uint32_t size, Moves moves, uint32_t base,
                         std::vector<uint8_t>& buffer) {
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kStretches; ++i) {
        uint64_t at = base + uint64_t{i} * kSpacing;
        if (moves != Moves::kWrite) files.ReadAt(file, at, buffer.data(), size);
        if (moves != Moves::kRead) files.WriteAt(file, at, buffer.data(), size);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kStretches;
}

void BreakEven(benchmark::State& state, Moves moves) {
    bool inside = moves != Moves::kWrite;
    uint32_t extent = kStretches * kSpacing;
    std::string path = TempFile(std::vector<uint8_t>(inside ? extent : 0, 0x33), "spans");
    FileServices& files = quillet::SystemFileServices();
    FileHandle file = quillet::kNoFile;
    if (files.Open(path.c_str(), &file)) state.SkipWithError("open");
    std::vector<uint8_t> buffer(kLarge, 0x44);
    double call = 0, per_byte = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Past the end the file starts empty each time, so every stretch makes fresh pages;
        // inside it the stretches move round the file so each meets pages not written lately.
        uint32_t base = inside ? (rounds % 16) * 4096 : 0;
        if (!inside) files.SetSize(file, 0);
        double small = SecondsPerStretch(files, file, kSmall, moves, base, buffer);
        if (!inside) files.SetSize(file, 0);
        double large = SecondsPerStretch(files, file, kLarge, moves, base, buffer);
        call += small;
        per_byte += (large - small) / (kLarge - kSmall);
        ++rounds;
    }
    files.Close(file);
    std::remove(path.c_str());
    state.counters["call_ns"] = call / rounds * 1e9;
    state.counters["byte_ns"] = per_byte / rounds * 1e9;
    state.counters["break_even_bytes"] = per_byte > 0 ? call / per_byte : 0;
}

// The same break-even as the whole apply pays it: the target is flushed before its journal
// goes, so every stretch written is also a stretch the disk must take. A call then costs its
// own time and that of one more piece of writing on the disk, a byte its copy and its share
// of the disk's bandwidth. Each round starts from a file whose pages are all on the disk,
// writes the stretches (kFlushedSpacing apart, so the disk sees each as a piece of its own)
// and flushes; medians over the rounds. Past the end the file is cut to nothing and flushed,
// then set to its length, as the applier sets the final length before it writes.
constexpr uint32_t kFlushedSpacing = 256 * 1024;
constexpr uint32_t kFlushedStretches = 64;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double FlushedSecondsPerStretch(FileServices& files, FileHandle file, uint32_t size, bool inside,
                                std::vector<uint8_t>& buffer) {
    uint32_t extent = kFlushedStretches * kFlushedSpacing;
    if (!inside) {
        files.SetSize(file, 0);
        files.Flush(file);
        files.SetSize(file, extent);
    }
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kFlushedStretches; ++i) {
        uint64_t at = uint64_t{i} * kFlushedSpacing;
        if (inside) files.ReadAt(file, at, buffer.data(), size);
        files.WriteAt(file, at, buffer.data(), size);
    }
    files.Flush(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           kFlushedStretches;
}

void FlushedBreakEven(benchmark::State& state, bool inside) {
    uint32_t extent = kFlushedStretches * kFlushedSpacing;
    std::string path = TempFile(std::vector<uint8_t>(inside ? extent : 0, 0x33), "flushed");
    FileServices& files = quillet::SystemFileServices();
    FileHandle file = quillet::kNoFile;
    if (files.Open(path.c_str(), &file)) state.SkipWithError("open");
    files.Flush(file);
    std::vector<uint8_t> buffer(kLarge);
    std::vector<double> calls, bytes;
    uint8_t fill = 0;
    for (auto _ : state) {
        // New bytes every round, so that no write leaves a page as it was.
        std::fill(buffer.begin(), buffer.end(), ++fill);
        double small = FlushedSecondsPerStretch(files, file, kSmall, inside, buffer);
        std::fill(buffer.begin(), buffer.end(), ++fill);
        double large = FlushedSecondsPerStretch(files, file, kLarge, inside, buffer);
        calls.push_back(small);
        bytes.push_back((large - small) / (kLarge - kSmall));
    }
    files.Close(file);
    std::remove(path.c_str());
    double call = Median(calls), per_byte = Median(bytes);
    state.counters["call_ns"] = call * 1e9;
    state.counters["byte_ns"] = per_byte * 1e9;
    state.counters["break_even_bytes"] = per_byte > 0 ? call / per_byte : 0;
}

void BM_JoinBreakEvenFlushedInside(benchmark::State& state) { FlushedBreakEven(state, true); }
BENCHMARK(BM_JoinBreakEvenFlushedInside)->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_JoinBreakEvenFlushedPastTheEnd(benchmark::State& state) { FlushedBreakEven(state, false); }
BENCHMARK(BM_JoinBreakEvenFlushedPastTheEnd)->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_JoinBreakEvenInside(benchmark::State& state) { BreakEven(state, Moves::kReadWrite); }
BENCHMARK(BM_JoinBreakEvenInside)->Unit(benchmark::kMillisecond);

void BM_JoinBreakEvenPastTheEnd(benchmark::State& state) { BreakEven(state, Moves::kWrite); }
BENCHMARK(BM_JoinBreakEvenPastTheEnd)->Unit(benchmark::kMillisecond);

// The same for reads alone, as the journal reads the original bytes it keeps: two covered
// stretches closer than this are cheaper read with one call.
void BM_ReadBreakEven(benchmark::State& state) { BreakEven(state, Moves::kRead); }
BENCHMARK(BM_ReadBreakEven)->Unit(benchmark::kMillisecond);

}  // namespace
