#include "patch/ips_diff.h"

#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"

namespace quillet {

namespace {

// Unchanged stretches at least this long (a data record's head and one byte) may split the
// problem: a data record across one pays at least as much as a second header would, plus the
// one byte a record starting on the end-marker offset has to start earlier.
constexpr uint32_t MinCutGap(PatchFormat format) { return RecordHeadBytes(format) + 1; }
constexpr int32_t kUnreached = 0x3FFFFFFF;
// A run record of this many bytes costs what a data record of them does, in either format.
constexpr uint32_t kShortestUsefulRun =
    RunRecordBytes(PatchFormat::kIps) - RecordHeadBytes(PatchFormat::kIps);
static_assert(kShortestUsefulRun ==
              RunRecordBytes(PatchFormat::kIps32) - RecordHeadBytes(PatchFormat::kIps32));
constexpr uint32_t kBackSkip = 0, kBackData = 1, kBackRun = 2;
constexpr uint32_t kBackKindBits = 2;
constexpr uint32_t kWordSize = 8;
constexpr uint64_t kLongestSegment = uint64_t{1} << 29;
constexpr uint32_t kEqualBlock = 4096;

// A bit for each of the eight bytes at `a` that equals its counterpart at `b` (bit k: byte k).
inline uint32_t EqualBytes(const uint8_t* a, const uint8_t* b) {
    uint64_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < kWordSize; ++k)
        bits |= static_cast<uint32_t>(((x ^ y) >> (8 * k) & 0xFF) == 0) << k;
    return bits;
}

// The two files, the original read as zeros past its end (the bytes growth leaves behind).
struct Pair {
    const uint8_t* a;
    uint64_t n;
    const uint8_t* b;
    uint64_t m;

    uint8_t Original(uint64_t i) const { return i < n ? a[i] : 0; }
    // True when position `i` must be written: it differs, or it is the last byte of growth,
    // which gives the patched file its length.
    bool Needed(uint64_t i) const { return Original(i) != b[i] || (i + 1 == m && m > n); }

    // The first stretch of at least kQuiet positions that need no writing from `i` (a needed
    // position) on: its start (m when there is none) and the last needed position before it.
    struct Gap {
        uint64_t start;
        uint64_t last_needed;
    };
    template <uint32_t kQuiet>
    Gap NextGap(uint64_t i) const {
        static_assert(kQuiet <= kWordSize, "a stretch found in one word and the word before");
        constexpr uint64_t quiet = kQuiet;
        uint64_t unchanged = 0, last = i;
        // Eight bytes at a time while both files have them: a bit for each equal byte, the
        // equal bytes carried over from the words before in front of them.
        for (; i + kWordSize <= n; i += kWordSize) {
            const uint32_t equal = EqualBytes(a + i, b + i);
            const uint32_t carried = unchanged < quiet ? static_cast<uint32_t>(unchanged) : 0;
            const uint32_t bits = (equal << carried) | ((1u << carried) - 1);
            uint32_t runs = bits;
            for (uint64_t k = 1; k < quiet; ++k) runs &= bits >> k;
            if (runs) {
                const uint64_t start = i - carried + static_cast<uint64_t>(__builtin_ctz(runs));
                return Gap{start, start - 1};
            }
            unchanged =
                equal == 0xFF ? unchanged + kWordSize : static_cast<uint64_t>(__builtin_clz(~(equal << 24)));
            if (equal != 0xFF) last = i + kWordSize - 1 - unchanged;
        }
        for (; i < n && i < m; ++i) {
            const bool differs = a[i] != b[i];
            unchanged = differs ? 0 : unchanged + 1;
            last = differs ? i : last;
            if (unchanged == quiet) return Gap{i + 1 - quiet, last};
        }
        for (; i < m; ++i) {
            const bool needed = Needed(i);
            unchanged = needed ? 0 : unchanged + 1;
            last = needed ? i : last;
            if (unchanged == quiet) return Gap{i + 1 - quiet, last};
        }
        return Gap{m, last};
    }

    // The first needed position from `i` on, or m.
    uint64_t NextNeeded(uint64_t i) const {
        // Long equal stretches (most of a large file patched in a few places) a block at a time.
        for (; i + kEqualBlock <= n && std::memcmp(a + i, b + i, kEqualBlock) == 0;) i += kEqualBlock;
        for (; i + kWordSize <= n; i += kWordSize) {
            if (std::memcmp(a + i, b + i, kWordSize)) break;
        }
        for (; i < n; ++i) {
            if (a[i] != b[i]) return i;
        }
        static constexpr uint8_t kZeros[kEqualBlock] = {};
        for (; i + kEqualBlock < m && std::memcmp(kZeros, b + i, kEqualBlock) == 0;) i += kEqualBlock;
        for (; i + kWordSize < m; i += kWordSize) {
            if (std::memcmp(kZeros, b + i, kWordSize)) break;
        }
        for (; i < m; ++i) {
            if (Needed(i)) return i;
        }
        return m;
    }
};

// One candidate start of a data record and its cost_[s] - s.
struct QueueSlot {
    uint32_t position;
    int32_t key;
};

// Room for the candidates of one window of max_record starts, a power of two for the ring.
class QueueRing {
public:
    bool Init(uint32_t window) {
        capacity_ = 1;
        while (capacity_ <= window) capacity_ <<= 1;
        slots_ = static_cast<QueueSlot*>(std::malloc(sizeof(QueueSlot) * capacity_));
        return slots_ != nullptr;
    }
    ~QueueRing() { std::free(slots_); }
    QueueSlot* slots() const { return slots_; }
    uint32_t mask() const { return capacity_ - 1; }

private:
    QueueSlot* slots_ = nullptr;
    uint32_t capacity_ = 0;
};

class Planner {
public:
    Planner(const Pair& pair, const IpsLimits& limits)
        : pair_(pair),
          limits_(limits),
          cut_gap_(MinCutGap(limits.format)),
          data_head_(static_cast<int32_t>(RecordHeadBytes(limits.format))),
          run_cost_(static_cast<int32_t>(RunRecordBytes(limits.format))) {}
    ~Planner() {
        std::free(cost_);
        std::free(back_);
    }

    IpsDiffStatus Run(IpsPlan* plan) {
        if (!data_queue_.Init(limits_.max_record)) return IpsDiffStatus::kNoMemory;
        const uint64_t reach = limits_.max_offset + limits_.max_record - 1;
        uint64_t first = pair_.NextNeeded(0);
        uint64_t floor = 0;  // the first position the next segment may write
        while (first < pair_.m) {
            // The segment runs from `first` to the first unchanged stretch it can be cut at.
            Pair::Gap gap{};
            uint64_t next = first;
            do {
                gap = NextGap(next);
                next = gap.start < pair_.m ? pair_.NextNeeded(gap.start + cut_gap_) : pair_.m;
            } while (next < pair_.m && !CanCut(gap.start, next));
            const uint64_t last = gap.last_needed;
            if (last > reach) return IpsDiffStatus::kUnreachable;
            // One byte before the first change, for a record that cannot start on it; no later
            // than the last offset a record can start at.
            uint64_t start = first ? first - 1 : 0;
            if (start > LatestStart()) start = LatestStart();
            if (start < floor) start = floor;
            IpsDiffStatus status = Solve(start, last + 1);
            if (status != IpsDiffStatus::kOk) return status;
            floor = last + 1;
            first = next;
        }
        plan->records = records_;
        plan->count = count_;
        plan->patch_size = PatchFrameBytes(limits_.format) + total_;
        records_ = nullptr;
        return IpsDiffStatus::kOk;
    }

    void Discard() { std::free(records_); }

private:
    Pair::Gap NextGap(uint64_t i) const {
        return cut_gap_ == MinCutGap(PatchFormat::kIps) ? pair_.NextGap<MinCutGap(PatchFormat::kIps)>(i)
                                                        : pair_.NextGap<MinCutGap(PatchFormat::kIps32)>(i);
    }

    // True when no record of a smallest plan needs to cross the unchanged stretch [g0, g1):
    // it is long enough, records may start right after it, and some place in it has different
    // bytes on its two sides (no run goes through there) or it is longer than any run.
    // Past the last offset the records after the stretch start at LatestStart, so the
    // stretch counts up to there.
    bool CanCut(uint64_t g0, uint64_t g1) const {
        const uint64_t end = g1 > limits_.max_offset ? LatestStart() : g1;
        if (end < g0 || end - g0 < cut_gap_) return false;
        if (end - g0 > limits_.max_record) return true;
        for (uint64_t c = g0; c <= end; ++c) {
            if (pair_.b[c - 1] != pair_.b[c]) return true;
        }
        return false;
    }

    uint64_t LatestStart() const {
        const uint64_t last = limits_.max_offset;
        return last == limits_.end_marker_offset && last > 0 ? last - 1 : last;
    }

    bool ValidStart(uint64_t position) const {
        return position <= limits_.max_offset && position != limits_.end_marker_offset;
    }

    bool Reserve(uint32_t length) {
        if (length <= capacity_) return true;
        std::free(cost_);
        std::free(back_);
        capacity_ = length;
        cost_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (length + 1)));
        back_ = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (length + 1)));
        if (cost_ && back_) return true;
        capacity_ = 0;
        return false;
    }

    // The cheapest records for [start, end), every needed position covered, none reaching
    // outside: cost_[e] is the cheapest cover of the first e positions, a record ending at e
    // starting at one of the last max_record positions (data: 5 + its length; run: 8, all
    // its bytes equal). cost_ never falls as e grows (a cover of more positions, cut at e,
    // covers the first e), so the cheapest run ending at e starts as early as it can; and a
    // run of 3 bytes or fewer is never cheaper than data, so shorter ones are not tried.
    IpsDiffStatus Solve(uint64_t start, uint64_t end) {
        // Positions within a segment are counted from its start with two bits to spare in
        // back_, and its costs stay below kUnreached.
        if (end - start >= kLongestSegment) return IpsDiffStatus::kNoMemory;
        const auto length = static_cast<uint32_t>(end - start);
        if (!Reserve(length)) return IpsDiffStatus::kNoMemory;
        // Most segments lie inside the original, clear of the end-marker offset and of the
        // last offset: they take the loop without those tests.
        const bool plain = end <= pair_.n && end - 1 <= limits_.max_offset &&
                           (limits_.end_marker_offset < start || limits_.end_marker_offset >= end);
        if (plain && length <= limits_.max_record) {
            FillWithinReach(start, length);
        } else {
            plain ? Fill<true>(start, length) : Fill<false>(start, length);
        }
        if (cost_[length] >= kUnreached) return IpsDiffStatus::kUnreachable;
        total_ += static_cast<uint64_t>(cost_[length]);
        return Collect(start, length);
    }

    template <bool kPlain>
    bool NeededAt(uint64_t at) const {
        return kPlain ? pair_.a[at] != pair_.b[at] : pair_.Needed(at);
    }
    template <bool kPlain>
    bool ValidAt(uint64_t at) const {
        return kPlain || ValidStart(at);
    }

    // Fill for a plain segment no longer than a record, runs and all: every start is in
    // reach of every end, so the window of data starts never slides and its cheapest start is
    // the least cost_[s] - s so far (the latest of equals, as the window's front would be).
    void FillWithinReach(const uint64_t start, const uint32_t length) {
        const uint8_t* const a = pair_.a + start;
        const uint8_t* const b = pair_.b + start;
        int32_t* __restrict const cost = cost_;
        uint32_t* __restrict const back = back_;
        const int32_t data_head = data_head_;
        const int32_t run_cost = run_cost_;
        // With h = cost_[e] - e: skipping a byte lowers h by one, a data record ending at e
        // has h = head + the least h[s] so far.
        int32_t least = 0;   // the least h[s] for s < e
        uint32_t where = 0;  // the latest s with that h
        int32_t last = 0;    // h[e - 1]
        cost[0] = 0;
        uint32_t run_start = 0;  // where the bytes equal to the current one begin
        for (uint32_t e = 1; e <= length; ++e) {
            const uint32_t s = e - 1;
            run_start = (s > 0 && b[s] != b[s - 1]) ? s : run_start;
            const bool lower = last <= least;
            least = lower ? last : least;
            where = lower ? s : where;
            const int32_t data = least + data_head;
            const int32_t skip = last - 1;
            int32_t h = skip;
            uint32_t choice = (s << kBackKindBits) | kBackSkip;
            if (a[s] != b[s] || data < skip) h = data, choice = (where << kBackKindBits) | kBackData;
            if (e - run_start > kShortestUsefulRun) {
                const int32_t run = cost[run_start] + run_cost - static_cast<int32_t>(e);
                if (run < h) h = run, choice = (run_start << kBackKindBits) | kBackRun;
            }
            cost[e] = h + static_cast<int32_t>(e);
            back[e] = choice;
            last = h;
        }
    }

    template <bool kPlain>
    void Fill(const uint64_t start, const uint32_t length) {
        const uint8_t* const b = pair_.b + start;
        int32_t* __restrict const cost = cost_;
        uint32_t* __restrict const back = back_;
        // The data records' candidates: starts with rising cost_[s] - s, oldest first, in a
        // ring (local, so the stores into cost_ do not make the compiler reload it).
        QueueSlot* __restrict const ring = data_queue_.slots();
        const uint32_t mask = data_queue_.mask();
        uint32_t head = 0, tail = 0;
        const uint32_t max_record = limits_.max_record;
        cost[0] = 0;
        uint32_t run_start = 0;  // where the bytes equal to the current one begin
        for (uint32_t e = 1; e <= length; ++e) {
            const uint32_t s = e - 1;
            run_start = (s > 0 && b[s] != b[s - 1]) ? s : run_start;
            const int32_t previous = cost[s];
            if (ValidAt<kPlain>(start + s) && previous < kUnreached) {
                const int32_t key = previous - static_cast<int32_t>(s);
                while (tail != head && ring[(tail - 1) & mask].key >= key) --tail;
                ring[tail++ & mask] = QueueSlot{s, key};
            }
            const uint32_t oldest = e > max_record ? e - max_record : 0;
            while (tail != head && ring[head & mask].position < oldest) ++head;
            // Chosen by selects rather than branches: whether a byte needs writing is as good
            // as random in a heavily changed file.
            int32_t best = NeededAt<kPlain>(start + s) ? kUnreached : previous;
            uint32_t choice = (s << kBackKindBits) | kBackSkip;
            if (tail != head) {
                const QueueSlot front = ring[head & mask];
                const int32_t data = front.key + static_cast<int32_t>(e) + data_head_;
                const bool better = data < best;
                best = better ? data : best;
                choice = better ? (front.position << kBackKindBits) | kBackData : choice;
            }
            if (e - run_start > kShortestUsefulRun) {
                uint32_t first = run_start > oldest ? run_start : oldest;
                if (!ValidAt<kPlain>(start + first)) ++first;  // off the end-marker offset
                if (e - first > kShortestUsefulRun && ValidAt<kPlain>(start + first)) {
                    const int32_t run = cost[first] + run_cost_;
                    if (run < best) best = run, choice = (first << kBackKindBits) | kBackRun;
                }
            }
            cost[e] = best;
            back[e] = choice;
        }
    }

    // Follows the choices back from the segment's end and appends its records in order.
    IpsDiffStatus Collect(uint64_t start, uint32_t length) {
        const uint32_t first = count_;
        for (uint32_t e = length; e > 0;) {
            const uint32_t kind = back_[e] & ((1u << kBackKindBits) - 1);
            const uint32_t s = back_[e] >> kBackKindBits;
            if (kind != kBackSkip) {
                if (!Append(IpsPlannedRecord{start + s, e - s, kind == kBackRun}))
                    return IpsDiffStatus::kNoMemory;
            }
            e = s;
        }
        for (uint32_t i = first, j = count_; i + 1 < j; ++i, --j) {
            IpsPlannedRecord swap = records_[i];
            records_[i] = records_[j - 1];
            records_[j - 1] = swap;
        }
        return IpsDiffStatus::kOk;
    }

    bool Append(const IpsPlannedRecord& record) {
        if (count_ == room_) {
            uint32_t room = room_ ? room_ * 2 : 256;
            auto* grown =
                static_cast<IpsPlannedRecord*>(std::realloc(records_, sizeof(IpsPlannedRecord) * room));
            if (!grown) return false;
            records_ = grown;
            room_ = room;
        }
        records_[count_++] = record;
        return true;
    }

    const Pair& pair_;
    const IpsLimits& limits_;
    const uint32_t cut_gap_;
    const int32_t data_head_;
    const int32_t run_cost_;
    QueueRing data_queue_;
    int32_t* cost_ = nullptr;
    uint32_t* back_ = nullptr;
    uint32_t capacity_ = 0;
    IpsPlannedRecord* records_ = nullptr;
    uint32_t count_ = 0, room_ = 0;
    uint64_t total_ = 0;
};

// The end marker of `format`: its offset field, which reads "EOF" or "EEOF".
uint8_t* PutEndMarker(uint8_t* out, PatchFormat format) {
    return WriteBig(out, EndMarkerOffset(format), static_cast<int>(RecordOffsetBytes(format)));
}

}  // namespace

IpsDiffStatus PlanIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, const IpsLimits& limits, IpsPlan* plan) {
    *plan = IpsPlan{nullptr, 0, PatchFrameBytes(limits.format), limits.format};
    if (modified_size < original_size) return IpsDiffStatus::kShorter;
    Pair pair{original, original_size, modified, modified_size};
    Planner planner(pair, limits);
    IpsDiffStatus status = planner.Run(plan);
    if (status != IpsDiffStatus::kOk) planner.Discard();
    return status;
}

void FreeIpsPlan(IpsPlan* plan) {
    std::free(plan->records);
    *plan = IpsPlan{nullptr, 0, 0, plan->format};
}

void WriteIpsPlan(const IpsPlan& plan, const uint8_t* modified, uint8_t* out) {
    WritePatchHeader(plan.format, out);
    out += kPatchHeaderSize;
    const uint32_t offset_bytes = RecordOffsetBytes(plan.format);
    for (uint32_t i = 0; i < plan.count; ++i) {
        const IpsPlannedRecord& record = plan.records[i];
        out = WriteBig(out, record.offset, static_cast<int>(offset_bytes));
        if (record.run) {
            out = WriteBig(out, 0, kRecordSizeBytes);
            out = WriteBig(out, record.length, kRecordSizeBytes);
            *out++ = modified[record.offset];
        } else {
            out = WriteBig(out, record.length, kRecordSizeBytes);
            std::memcpy(out, modified + record.offset, record.length);
            out += record.length;
        }
    }
    PutEndMarker(out, plan.format);
}

int64_t LastNeeded(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                   uint64_t modified_size) {
    if (modified_size > original_size) return static_cast<int64_t>(modified_size - 1);
    uint64_t i = modified_size;
    while (i >= kEqualBlock &&
           std::memcmp(original + i - kEqualBlock, modified + i - kEqualBlock, kEqualBlock) == 0)
        i -= kEqualBlock;
    while (i >= kWordSize && std::memcmp(original + i - kWordSize, modified + i - kWordSize, kWordSize) == 0)
        i -= kWordSize;
    for (; i > 0; --i) {
        if (original[i - 1] != modified[i - 1]) return static_cast<int64_t>(i - 1);
    }
    return -1;
}

IpsDiffStatus MakeIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, uint8_t** patch, uint64_t* size, FormatChoice choice,
                          PatchFormat* format) {
    *patch = nullptr;
    *size = 0;
    PatchFormat chosen = choice == FormatChoice::kIps32 ? PatchFormat::kIps32 : PatchFormat::kIps;
    if (choice == FormatChoice::kFitting && modified_size >= original_size &&
        LastNeeded(original, original_size, modified, modified_size) >
            static_cast<int64_t>(LastReachable(PatchFormat::kIps)))
        chosen = PatchFormat::kIps32;
    if (format) *format = chosen;
    IpsPlan plan;
    IpsDiffStatus status =
        PlanIpsDiff(original, original_size, modified, modified_size, IpsLimitsOf(chosen), &plan);
    if (status != IpsDiffStatus::kOk) return status;
    *patch = static_cast<uint8_t*>(std::malloc(plan.patch_size));
    if (*patch) {
        WriteIpsPlan(plan, modified, *patch);
        *size = plan.patch_size;
    }
    FreeIpsPlan(&plan);
    return *patch ? IpsDiffStatus::kOk : IpsDiffStatus::kNoMemory;
}

}  // namespace quillet
