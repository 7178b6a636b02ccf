// The diff planner on any pair of files and record limits: its patch, applied by the format's
// rules, gives the modified file, and no cover of the changes by records that each write
// their positions once is cheaper (a plain recursion over positions says what the least is).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch/ips_diff.h"
#include "tests/support/ips_smallest_cover.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Apply(const Bytes& original, const quillet::IpsPlan& plan, const Bytes& modified) {
    Bytes file = original;
    for (uint32_t i = 0; i < plan.count; ++i) {
        const quillet::IpsPlannedRecord& record = plan.records[i];
        if (file.size() < uint64_t{record.offset} + record.length)
            file.resize(record.offset + record.length, 0);
        for (uint32_t j = 0; j < record.length; ++j)
            file[record.offset + j] = record.run ? modified[record.offset] : modified[record.offset + j];
    }
    return file;
}

}  // namespace

// Input: limits (max_record 1..64, max_offset, end-marker offset, and the format whose record
// costs count in the high bit of the first byte), the original's length, then the original
// and the modified file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few hundred bytes reach every path; the exhaustive optimum stays quick.
    constexpr size_t kLongest = 1024;
    if (size < 4) return 0;
    size = std::min(size, kLongest);
    const bool wide = data[0] & 0x80;
    const quillet::IpsLimits limits{1u + data[0] % 64,
                                    8u + data[1] * 4u,
                                    data[2] * 4u,
                                    wide ? quillet::PatchFormat::kIps32 : quillet::PatchFormat::kIps};
    const size_t original_size = std::min<size_t>(data[3], size - 4);
    const Bytes a(data + 4, data + 4 + original_size);
    const Bytes b(data + 4 + original_size, data + size);
    quillet::IpsPlan plan;
    const quillet::IpsDiffStatus status =
        quillet::PlanIpsDiff(a.data(), a.size(), b.data(), b.size(), limits, &plan);
    if (b.size() < a.size()) {
        if (status != quillet::IpsDiffStatus::kShorter) std::abort();
        return 0;
    }
    const int64_t best = quillet::test::SmallestCover(a, b, limits);
    if ((best < 0) != (status == quillet::IpsDiffStatus::kUnreachable)) std::abort();
    if (status != quillet::IpsDiffStatus::kOk) return 0;
    // The header, and an end marker as wide as an offset.
    const uint64_t frame = 5 + (wide ? 4 : 3);
    if (plan.patch_size != static_cast<uint64_t>(best) + frame) std::abort();
    if (Apply(a, plan, b) != b) std::abort();
    for (uint32_t i = 0; i < plan.count; ++i) {
        const quillet::IpsPlannedRecord& record = plan.records[i];
        if (record.length == 0 || record.length > limits.max_record || record.offset > limits.max_offset ||
            record.offset == limits.end_marker_offset)
            std::abort();
    }
    quillet::FreeIpsPlan(&plan);
    return 0;
}
