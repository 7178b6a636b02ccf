// Speed of making a patch (the planner alone, in memory) on the pairs the diff comparison with
// Flips uses, and of the CRC-32 a patch program's check sums the chosen file with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "patch/check_block.h"
#include "patch/crc32.h"
#include "patch/ips_diff.h"
#include "platform/file_services.h"

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

struct Pair {
    Bytes a, b;
};

// 16 MiB with about 2000 scattered changes of 1 to 40 bytes.
const Pair& Scattered() {
    static const Pair pair = [] {
        std::mt19937 random(1);
        Pair p{RandomBytes(random, 16u << 20), {}};
        p.b = p.a;
        for (int i = 0; i < 2000; ++i) {
            size_t at = random() % (p.b.size() - 64), length = 1 + random() % 40;
            for (size_t j = 0; j < length; ++j) p.b[at + j] = static_cast<uint8_t>(random());
        }
        return p;
    }();
    return pair;
}

// 4 MiB where every other byte, at random, differs.
const Pair& HalfChanged() {
    static const Pair pair = [] {
        std::mt19937 random(2);
        Pair p{RandomBytes(random, 4u << 20), {}};
        p.b = p.a;
        for (auto& byte : p.b) {
            if (random() & 1) byte = static_cast<uint8_t>(byte + 1 + random() % 255);
        }
        return p;
    }();
    return pair;
}

void Plan(benchmark::State& state, const Pair& pair) {
    for (auto _ : state) {
        quillet::IpsPlan plan;
        quillet::PlanIpsDiff(
            pair.a.data(), pair.a.size(), pair.b.data(), pair.b.size(), quillet::IpsLimits{}, &plan);
        state.counters["patch_bytes"] = static_cast<double>(plan.patch_size);
        quillet::FreeIpsPlan(&plan);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pair.b.size()));
}

void BM_PlanScattered16MiB(benchmark::State& state) { Plan(state, Scattered()); }
void BM_PlanHalfChanged4MiB(benchmark::State& state) { Plan(state, HalfChanged()); }

void BM_Crc32_16MiB(benchmark::State& state) {
    const Bytes& bytes = Scattered().a;
    for (auto _ : state)
        benchmark::DoNotOptimize(quillet::Crc32(quillet::kCrc32Start, bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// What the check adds to a patch: a 16 MiB chosen file (in the page cache) read and summed.
void BM_CheckFile16MiB(benchmark::State& state) {
    std::string path = "/tmp/quillet-check-bench-" + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(Scattered().a.data(), 1, Scattered().a.size(), file);
    std::fclose(file);
    quillet::FileServices& files = quillet::SystemFileServices();
    const quillet::CheckBlock block{16u << 20, 0, 16u << 20, 0, 0};
    for (auto _ : state) {
        quillet::FileHandle handle = quillet::kNoFile;
        files.OpenRead(path.c_str(), &handle);
        quillet::CheckVerdict verdict;
        quillet::JudgeTarget(files, handle, block, &verdict);
        files.Close(handle);
        benchmark::DoNotOptimize(verdict);
    }
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_PlanScattered16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanHalfChanged4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFile16MiB)->Unit(benchmark::kMillisecond);
