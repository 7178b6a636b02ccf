// The mixer cases of bench/mixer_rig.h timed without a benchmark library, so that the Windows
// build (run under Wine) can be measured too. Prints one line per case: its name and millions
// of voice-frames per second, the best of several half-second rounds.
#include <chrono>
#include <cstdio>

#include "bench/mixer_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr double kRoundSeconds = 0.5;

double best_rate(const quillet::bench::MixCase& mix_case) {
    quillet::bench::Rig rig(mix_case);
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        uint64_t items = 0;
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        while (seconds < kRoundSeconds) {
            for (int i = 0; i < 64; ++i) items += rig.mix_slice();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        const double rate = static_cast<double>(items) / seconds;
        if (rate > best) best = rate;
    }
    return best;
}

}  // namespace

int main() {
    for (const quillet::bench::MixCase& c : quillet::bench::kMixCases) {
        std::printf("%-28s %10.1f M voice-frames/s\n", c.name, best_rate(c) / 1e6);
    }
    return 0;
}
