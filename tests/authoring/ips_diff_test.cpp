// The diff planner: its patches rebuild the modified file under the byte-by-byte reference
// and under the engine, and no patch (records writing each position at most once) is
// shorter, checked against an exhaustive search with shrunken record limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <random>

#include "patch/embedded_patch.h"
#include "patch/ips_diff.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"
#include "tests/patch/patch_test_support.h"
#include "tests/support/ips_smallest_cover.h"

namespace quillet::test {
namespace {

Bytes Diff(const Bytes& a, const Bytes& b, FormatChoice choice = FormatChoice::kFitting) {
    uint8_t* patch = nullptr;
    uint64_t size = 0;
    IpsDiffStatus status = MakeIpsDiff(a.data(), a.size(), b.data(), b.size(), &patch, &size, choice);
    EXPECT_EQ(status, IpsDiffStatus::kOk);
    Bytes out(patch, patch + size);
    std::free(patch);
    return out;
}

bool IsIps32(const Bytes& ips) {
    return ips.size() >= 5 && Bytes(ips.begin(), ips.begin() + 5) == Text("IPS32");
}

// The patch written into a real file by the engine.
Bytes EngineApply(const Bytes& original, const Bytes& ips) {
    TempDir dir;
    std::string path = dir.Path("target.bin");
    WriteFile(path, original);
    FileServices& files = SystemFileServices();
    FileHandle target = kNoFile;
    EXPECT_FALSE(files.Open(path.c_str(), &target));
    Bytes records(ips.begin() + kPatchHeaderSize, ips.end());
    const PatchFormat format = IsIps32(ips) ? PatchFormat::kIps32 : PatchFormat::kIps;
    EXPECT_FALSE(ApplyPatch(files, target, records.data(), records.size(), format));
    files.Close(target);
    return ReadFile(path);
}

// Every record of `ips` (IPS or IPS32) with its offset and size fields.
struct Seen {
    uint64_t offset;
    uint32_t length;
};
std::vector<Seen> Records(const Bytes& ips) {
    std::vector<Seen> seen;
    const size_t width = IsIps32(ips) ? 4 : 3;
    const uint64_t end = IsIps32(ips) ? 0x45454F46 : 0x454F46;
    for (size_t at = 5;;) {
        uint64_t offset = 0;
        for (size_t i = 0; i < width; ++i) offset = (offset << 8) | ips.at(at + i);
        if (offset == end) {
            EXPECT_EQ(at + width, ips.size()) << "bytes after the end marker";
            return seen;
        }
        uint32_t size = (ips.at(at + width) << 8) | ips.at(at + width + 1);
        uint32_t run = (ips.at(at + width + 2) << 8) | ips.at(at + width + 3);
        seen.push_back({offset, size ? size : run});
        at += width + 2 + (size ? size : 3);
    }
}

Bytes RandomBytes(std::mt19937& random, size_t size, int alphabet) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random() % alphabet);
    return bytes;
}

// A copy of `a` grown by `growth` bytes with scattered changes, runs and stretches of zeros.
Bytes Modify(std::mt19937& random, const Bytes& a, size_t growth, int changes) {
    Bytes b = a;
    b.resize(a.size() + growth, 0);
    if (b.empty()) return b;
    for (int i = 0; i < changes; ++i) {
        size_t at = random() % b.size();
        size_t length = std::min<size_t>(b.size() - at, 1 + random() % 40);
        uint8_t value = static_cast<uint8_t>(random());
        for (size_t j = 0; j < length; ++j)
            b[at + j] = (random() % 3) ? value : static_cast<uint8_t>(random());
    }
    return b;
}

TEST(IpsDiff, RandomPairsRebuildTheModifiedFileUnderTheReferenceAndTheEngine) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 120; ++round) {
        size_t size = random() % 5000;
        Bytes a = RandomBytes(random, size, round % 2 ? 256 : 3);
        Bytes b = Modify(random, a, round % 3 ? 0 : random() % 3000, 1 + random() % 50);
        const FormatChoice choice = round % 4 < 2 ? FormatChoice::kIps : FormatChoice::kIps32;
        Bytes ips = Diff(a, b, choice);
        ASSERT_EQ(IsIps32(ips), choice == FormatChoice::kIps32) << "round " << round;
        ASSERT_EQ(ReferenceApply(a, ips), b) << "round " << round;
        ASSERT_EQ(EngineApply(a, ips), b) << "round " << round;
        for (const Seen& record : Records(ips)) ASSERT_LE(record.offset + record.length, b.size());
    }
}

// The same changes cost one byte more per record and one for the end marker in IPS32.
TEST(IpsDiff, Ips32RecordsCostOneByteMoreEach) {
    Bytes a(5000, 0x11);
    Bytes b = a;
    b[100] = 1;                                        // a data record
    std::fill(b.begin() + 2000, b.begin() + 2100, 7);  // a run
    b.resize(6000, 0);                                 // growth: its last byte
    Bytes ips = Diff(a, b, FormatChoice::kIps), ips32 = Diff(a, b, FormatChoice::kIps32);
    EXPECT_EQ(ips.size(), 8u + (5 + 1) + 8 + (5 + 1));
    EXPECT_EQ(ips32.size(), ips.size() + 3 + 1);
    EXPECT_EQ(Bytes(ips32.end() - 4, ips32.end()), Text("EEOF"));
    EXPECT_EQ(ReferenceApply(a, ips32), b);
    EXPECT_EQ(Diff(a, a, FormatChoice::kIps32), Text("IPS32EEOF"));
}

// Real files of the project (and the shared modules where they are), each turned into the
// next one: unrelated contents, shrinking pairs skipped.
TEST(IpsDiff, RealFilePairsRebuildTheModifiedFile) {
    std::vector<std::filesystem::path> paths;
    for (const char* folder : {QUILLET_SOURCE_DIR "/tests/fixtures",
                               QUILLET_SOURCE_DIR "/tools/demo",
                               QUILLET_SHARED_DIR "/modules/songs"}) {
        std::error_code missing;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
            if (entry.is_regular_file()) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        if (found.size() > 12) found.resize(12);
        paths.insert(paths.end(), found.begin(), found.end());
    }
    ASSERT_GT(paths.size(), 2u);
    int pairs = 0;
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        Bytes a = ReadFile(paths[i].string()), b = ReadFile(paths[i + 1].string());
        if (b.size() < a.size()) std::swap(a, b);
        Bytes ips = Diff(a, b);
        ASSERT_EQ(ReferenceApply(a, ips), b) << paths[i] << " to " << paths[i + 1];
        ASSERT_EQ(EngineApply(a, ips), b) << paths[i] << " to " << paths[i + 1];
        ++pairs;
    }
    EXPECT_GT(pairs, 0);
}

TEST(IpsDiff, EqualFilesGiveAnEmptyPatch) {
    Bytes a = Text("same bytes");
    EXPECT_EQ(Diff(a, a), Text("PATCHEOF"));
    EXPECT_EQ(Diff({}, {}), Text("PATCHEOF"));
}

// Growth past the original's end reads as zeros, so zero growth needs only its last byte.
TEST(IpsDiff, ZeroGrowthWritesOnlyTheLastByte) {
    Bytes a = Text("original");
    Bytes b = a;
    b.resize(a.size() + 1000, 0);
    Bytes ips = Diff(a, b);
    EXPECT_EQ(ips.size(), 8u + 5 + 1);
    EXPECT_EQ(ReferenceApply(a, ips), b);
    EXPECT_EQ(EngineApply(a, ips), b);
}

TEST(IpsDiff, LongChangesAreSplitAtTheLargestRecord) {
    std::mt19937 random(7);
    Bytes a(200000, 0x11);
    Bytes b = a;
    for (size_t i = 1000; i < 1000 + 70000; ++i) b[i] = static_cast<uint8_t>(random() | 0x80);
    std::fill(b.begin() + 100000, b.begin() + 100000 + 70000, 0x22);  // one run too long for a record
    Bytes ips = Diff(a, b);
    EXPECT_EQ(ips.size(), 8u + (5 + 65535) + (5 + 70000 - 65535) + 8 + 8);
    for (const Seen& record : Records(ips)) EXPECT_LE(record.length, 65535u);
    EXPECT_EQ(ReferenceApply(a, ips), b);
}

// A record starting at 0x454F46 would read as the end marker.
TEST(IpsDiff, NoRecordStartsAtTheEndMarkerOffset) {
    const uint32_t marker = 0x454F46;
    Bytes a(marker + 100, 0x33);
    struct Case {
        const char* what;
        std::vector<uint32_t> changed;
        uint64_t records_size;  // the records' bytes in the smallest patch
    };
    const Case cases[] = {
        {"a change at the offset starts one byte earlier", {marker}, 5 + 2},
        {"a change after joined changes starts one later", {marker - 7, marker + 1}, (5 + 1) + (5 + 1)},
        {"a change spanning it starts earlier", {marker, marker + 1, marker + 2}, 5 + 4},
        {"a change there joins one five bytes before", {marker - 6, marker}, 5 + 7},
    };
    for (const Case& c : cases) {
        Bytes b = a;
        for (uint32_t at : c.changed) b[at] = 0x44;
        Bytes ips = Diff(a, b);
        for (const Seen& record : Records(ips)) EXPECT_NE(record.offset, marker) << c.what;
        EXPECT_EQ(ips.size(), 8 + c.records_size) << c.what;
        EXPECT_EQ(ReferenceApply(a, ips), b) << c.what;
    }
}

// Growth past the last offset has to start on it, or the byte before when that reads as the
// end marker.
TEST(IpsDiff, ChangesPastTheLastOffsetStartOnTheLastOneThatIsNoEndMarker) {
    const Bytes a(4, 0);
    Bytes b(9, 0);
    b[8] = 1;
    for (const IpsLimits& limits : {IpsLimits{5, 5, 2}, IpsLimits{5, 5, 5}}) {
        IpsPlan plan;
        ASSERT_EQ(PlanIpsDiff(a.data(), a.size(), b.data(), b.size(), limits, &plan), IpsDiffStatus::kOk);
        ASSERT_EQ(plan.count, 1u);
        EXPECT_EQ(plan.records[0].offset, limits.max_offset == limits.end_marker_offset ? 5u - 1 : 5u);
        FreeIpsPlan(&plan);
    }
}

TEST(IpsDiff, RefusesShorterFilesAndChangesNoOffsetReaches) {
    IpsPlan plan;
    Bytes a(10, 1), shorter(9, 1);
    EXPECT_EQ(PlanIpsDiff(a.data(), a.size(), shorter.data(), shorter.size(), IpsLimits{}, &plan),
              IpsDiffStatus::kShorter);
    const uint32_t last_reachable = 0xFFFFFF + 0xFFFF - 1;
    Bytes big(last_reachable + 2, 0);
    Bytes changed = big;
    changed[last_reachable] = 1;
    ASSERT_EQ(PlanIpsDiff(big.data(), big.size(), changed.data(), changed.size(), IpsLimits{}, &plan),
              IpsDiffStatus::kOk);
    ASSERT_EQ(plan.count, 1u);
    EXPECT_EQ(plan.records[0].offset, 0xFFFFFFu);
    FreeIpsPlan(&plan);
    changed[last_reachable + 1] = 1;
    EXPECT_EQ(PlanIpsDiff(big.data(), big.size(), changed.data(), changed.size(), IpsLimits{}, &plan),
              IpsDiffStatus::kUnreachable);
}

// --- The smallest patch, by exhaustive search over record sets -----------------------------

// Tries every set of non-overlapping records in ascending order, keeps the cheapest whose
// application (the format's rules, growth reading as zeros) gives `b`. -1: none.
class Exhaustive {
public:
    Exhaustive(const Bytes& a, const Bytes& b, const IpsLimits& limits) : a_(a), b_(b), limits_(limits) {}

    int64_t Best() {
        Search(0, 0, 0);
        return best_;
    }

private:
    struct Written {
        size_t start, end;
    };

    void Search(size_t at, int64_t cost, size_t covered_end) {
        if (best_ >= 0 && cost >= best_) return;
        if (at == b_.size()) {
            if (Rebuilds()) best_ = cost;
            return;
        }
        const uint8_t original = at < a_.size() ? a_[at] : 0;
        // No record here: the byte keeps what it had (zero past the original's end).
        if (original == b_[at]) Search(at + 1, cost, covered_end);
        if (at > limits_.max_offset || at == limits_.end_marker_offset) return;
        const int64_t head = limits_.format == PatchFormat::kIps32 ? 6 : 5;
        for (size_t length = 1; length <= limits_.max_record && at + length <= b_.size(); ++length) {
            written_.push_back({at, at + length});
            Search(at + length, cost + head + static_cast<int64_t>(length), at + length);
            if (std::all_of(
                    b_.begin() + at, b_.begin() + at + length, [&](uint8_t v) { return v == b_[at]; }))
                Search(at + length, cost + head + 3, at + length);
            written_.pop_back();
        }
    }

    // Applies the records (which write b's bytes) as the format does.
    bool Rebuilds() const {
        Bytes file = a_;
        for (const Written& w : written_) {
            if (file.size() < w.end) file.resize(w.end, 0);
            std::copy(b_.begin() + w.start, b_.begin() + w.end, file.begin() + w.start);
        }
        return file == b_;
    }

    const Bytes& a_;
    const Bytes& b_;
    const IpsLimits& limits_;
    std::vector<Written> written_;
    int64_t best_ = -1;
};

// Checks the planner against `best`, the smallest records' cost found another way (-1: no
// patch can do it), and that its patch rebuilds `b` within the limits; true when unreachable.
bool ExpectSmallest(const Bytes& a, const Bytes& b, const IpsLimits& limits, int64_t best, int round) {
    IpsPlan plan;
    IpsDiffStatus status = PlanIpsDiff(a.data(), a.size(), b.data(), b.size(), limits, &plan);
    if (best < 0) {
        EXPECT_EQ(status, IpsDiffStatus::kUnreachable) << "round " << round;
        return true;
    }
    EXPECT_EQ(status, IpsDiffStatus::kOk) << "round " << round;
    if (status != IpsDiffStatus::kOk) return false;
    const uint64_t frame = limits.format == PatchFormat::kIps32 ? 5 + 4 : 5 + 3;
    EXPECT_EQ(plan.patch_size, static_cast<uint64_t>(best) + frame) << "round " << round;
    Bytes ips(plan.patch_size);
    WriteIpsPlan(plan, b.data(), ips.data());
    EXPECT_EQ(ReferenceApply(a, ips), b) << "round " << round;
    for (uint32_t i = 0; i < plan.count; ++i) {
        EXPECT_LE(plan.records[i].length, limits.max_record);
        EXPECT_LE(plan.records[i].offset, limits.max_offset);
        EXPECT_NE(plan.records[i].offset, limits.end_marker_offset);
    }
    FreeIpsPlan(&plan);
    return false;
}

TEST(IpsDiff, NoPatchIsSmallerThanThePlannedOne) {
    std::mt19937 random(1122);
    int unreachable = 0;
    for (int round = 0; round < 4000; ++round) {
        // Records of up to 3 bytes, offsets 0..6 but not 2, with either format's costs.
        const IpsLimits limits{3, 6, 2, round % 2 ? PatchFormat::kIps32 : PatchFormat::kIps};
        Bytes a = RandomBytes(random, random() % 7, 2 + round % 2);
        Bytes b = RandomBytes(random, a.size() + random() % 5, 2 + round % 2);
        for (size_t i = 0; i < a.size(); ++i) {
            if (random() % 3 == 0) b[i] = a[i];
        }
        if (b.size() > 10) b.resize(10);
        if (b.size() < a.size()) continue;
        unreachable += ExpectSmallest(a, b, limits, Exhaustive(a, b, limits).Best(), round);
    }
    EXPECT_GT(unreachable, 0) << "no case reached past the last offset";
}

// The same question for longer files, against the plain recursion over positions without
// the planner's splitting into independent stretches.
TEST(IpsDiff, LongerFilesWithQuietStretchesGetTheSmallestPatch) {
    std::mt19937 random(2212);
    for (int round = 0; round < 4000; ++round) {
        const IpsLimits limits{20, 70, 33, round % 2 ? PatchFormat::kIps32 : PatchFormat::kIps};
        Bytes a = RandomBytes(random, random() % 80, 2 + round % 3);
        Bytes b = Modify(random, a, random() % 3 ? 0 : random() % 12, 1 + random() % 4);
        for (auto& byte : b) {
            if (random() % 4 == 0) byte = static_cast<uint8_t>(random() % 3);
        }
        std::fill(b.begin(), b.begin() + std::min(a.size(), b.size()) / 3, 0);
        ExpectSmallest(a, b, limits, SmallestCover(a, b, limits), round);
    }
}

// Changes on both sides of the last offset, with long unchanged stretches between them: the
// stretch before the last offset may split the problem, and the plan stays the smallest.
TEST(IpsDiff, ChangesOnBothSidesOfTheLastOffsetGetTheSmallestPatch) {
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; ++round) {
        const IpsLimits limits{
            12, 40, round % 3 ? 100u : 38u, round % 2 ? PatchFormat::kIps32 : PatchFormat::kIps};
        Bytes a = RandomBytes(random, 30 + random() % 20, 2);
        Bytes b = a;
        b.resize(a.size() + random() % 12, 0);
        for (auto& byte : b) {
            if (random() % 9 == 0) byte = static_cast<uint8_t>(1 + random() % 2);
        }
        ExpectSmallest(a, b, limits, SmallestCover(a, b, limits), round);
    }
}

}  // namespace
}  // namespace quillet::test
