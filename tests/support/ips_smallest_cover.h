// The least size of a patch that turns `a` into `b` with records that each write their
// positions once, by plain recursion over positions (no splitting into stretches, no shortcuts):
// the yardstick the diff planner's tests and its fuzz target hold its patches to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "patch/ips_diff.h"

namespace quillet::test {

// The cheapest cover of b[at..] when no record is open at `at`, for at = 0; -1 when no cover
// exists under `limits`.
inline int64_t SmallestCover(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             const IpsLimits& limits) {
    const int64_t kNone = INT64_MAX / 2;
    // The record costs counted here, apart from the planner's: offset, size, and data or a run
    // length and its byte.
    const int64_t offset_bytes = limits.format == PatchFormat::kIps32 ? 4 : 3;
    const int64_t data_head = offset_bytes + 2, run_cost = offset_bytes + 5;
    std::vector<int64_t> best(b.size() + 1, kNone);
    best[b.size()] = 0;
    for (size_t at = b.size(); at-- > 0;) {
        const bool growth_end = at + 1 == b.size() && b.size() > a.size();
        if ((at < a.size() ? a[at] : 0) == b[at] && !growth_end) best[at] = best[at + 1];
        if (at > limits.max_offset || at == limits.end_marker_offset) continue;
        bool uniform = true;
        for (size_t length = 1; length <= limits.max_record && at + length <= b.size(); ++length) {
            uniform = uniform && b[at + length - 1] == b[at];
            const int64_t rest = best[at + length];
            best[at] = std::min(best[at], rest + data_head + static_cast<int64_t>(length));
            if (uniform) best[at] = std::min(best[at], rest + run_cost);
        }
    }
    return best[0] >= kNone ? -1 : best[0];
}

}  // namespace quillet::test
