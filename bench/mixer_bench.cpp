// Mixer throughput in voice-frames per second (items per second), one benchmark per case of
// bench/mixer_rig.h.
#include <benchmark/benchmark.h>

#include "bench/mixer_rig.h"

namespace quillet::bench {
namespace {

void BM_Mix(benchmark::State& state, const MixCase& mix_case) {
    Rig rig(mix_case);
    uint64_t items = 0;
    for (auto _ : state) {
        items += rig.mix_slice();
        benchmark::DoNotOptimize(rig.mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(items));
}

const bool registered = [] {
    for (const MixCase& c : kMixCases) {
        benchmark::RegisterBenchmark((std::string("BM_Mix/") + c.name).c_str(), BM_Mix, c);
    }
    return true;
}();

}  // namespace
}  // namespace quillet::bench
