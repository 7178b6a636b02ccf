#include "patch/ips_diff.h"

#include <cstdlib>
#include <cstring>

namespace quillet {

namespace {

// Unchanged stretches at least this long may split the problem: a data record across one
// pays at least as much as a second header would, plus the one byte a record starting on the
// end-marker offset has to start earlier.
constexpr uint64_t kMinCutGap = kIpsDataHead + 1;
constexpr int32_t kUnreached = 0x3FFFFFFF;
constexpr uint32_t kBackSkip = 0, kBackData = 1, kBackRun = 2;
constexpr uint32_t kBackKindBits = 2;
constexpr uint32_t kWordSize = 8;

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

    // The first needed position from `i` on, or m.
    uint64_t NextNeeded(uint64_t i) const {
        for (; i + kWordSize <= n; i += kWordSize) {
            if (std::memcmp(a + i, b + i, kWordSize)) break;
        }
        for (; i < n; ++i) {
            if (a[i] != b[i]) return i;
        }
        static constexpr uint8_t kZeros[kWordSize] = {};
        for (; i + kWordSize < m; i += kWordSize) {
            if (std::memcmp(kZeros, b + i, kWordSize)) break;
        }
        for (; i < m; ++i) {
            if (Needed(i)) return i;
        }
        return m;
    }
};

// A double-ended queue of (position, key) with keys rising from front to back: the front
// holds the smallest key among the positions still inside the window.
class MinQueue {
public:
    bool Init(uint32_t window) {
        capacity_ = 1;
        while (capacity_ <= window) capacity_ <<= 1;
        slots_ = static_cast<Slot*>(std::malloc(sizeof(Slot) * capacity_));
        return slots_ != nullptr;
    }
    ~MinQueue() { std::free(slots_); }
    void Clear() { head_ = tail_ = 0; }
    bool Empty() const { return head_ == tail_; }
    void Push(uint32_t position, int32_t key) {
        while (!Empty() && slots_[(tail_ - 1) & (capacity_ - 1)].key >= key) --tail_;
        slots_[tail_++ & (capacity_ - 1)] = Slot{position, key};
    }
    // Drops positions before `first`.
    void Expire(uint32_t first) {
        while (!Empty() && slots_[head_ & (capacity_ - 1)].position < first) ++head_;
    }
    uint32_t FrontPosition() const { return slots_[head_ & (capacity_ - 1)].position; }
    int32_t FrontKey() const { return slots_[head_ & (capacity_ - 1)].key; }

private:
    struct Slot {
        uint32_t position;
        int32_t key;
    };
    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t head_ = 0, tail_ = 0;
};

class Planner {
public:
    Planner(const Pair& pair, const IpsLimits& limits) : pair_(pair), limits_(limits) {}
    ~Planner() {
        std::free(cost_);
        std::free(back_);
    }

    IpsDiffStatus Run(IpsPlan* plan) {
        if (!data_queue_.Init(limits_.max_record) || !run_queue_.Init(limits_.max_record)) return IpsDiffStatus::kNoMemory;
        const uint64_t reach = uint64_t{limits_.max_offset} + limits_.max_record - 1;
        uint64_t first = pair_.NextNeeded(0);
        uint64_t floor = 0;  // the first position the next segment may write
        for (uint64_t last = first; first < pair_.m;) {
            uint64_t next = pair_.NextNeeded(last + 1);
            if (next < pair_.m && !CanCut(last + 1, next)) {
                last = next;
                continue;
            }
            if (last > reach) return IpsDiffStatus::kUnreachable;
            uint64_t start = first ? first - 1 : 0;
            if (start > limits_.max_offset) start = limits_.max_offset;
            if (start < floor) start = floor;
            IpsDiffStatus status = Solve(static_cast<uint32_t>(start), static_cast<uint32_t>(last + 1));
            if (status != IpsDiffStatus::kOk) return status;
            floor = last + 1;
            first = last = next;
        }
        plan->records = records_;
        plan->count = count_;
        plan->patch_size = kIpsFrame + total_;
        records_ = nullptr;
        return IpsDiffStatus::kOk;
    }

    void Discard() { std::free(records_); }

private:
    // True when no record of a smallest plan needs to cross the unchanged stretch [g0, g1):
    // it is long enough, records may start right after it, and some place in it has different
    // bytes on its two sides (no run goes through there) or it is longer than any run.
    bool CanCut(uint64_t g0, uint64_t g1) const {
        if (g1 - g0 < kMinCutGap || g1 > limits_.max_offset) return false;
        if (g1 - g0 > limits_.max_record) return true;
        for (uint64_t c = g0; c <= g1; ++c) {
            if (pair_.b[c - 1] != pair_.b[c]) return true;
        }
        return false;
    }

    bool ValidStart(uint32_t position) const {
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
    // its bytes equal).
    IpsDiffStatus Solve(uint32_t start, uint32_t end) {
        const uint32_t length = end - start;
        if (!Reserve(length)) return IpsDiffStatus::kNoMemory;
        const uint8_t* b = pair_.b;
        data_queue_.Clear();
        run_queue_.Clear();
        cost_[0] = 0;
        for (uint32_t e = 1; e <= length; ++e) {
            const uint32_t s = e - 1;
            const uint32_t at = start + s;
            if (s > 0 && b[at] != b[at - 1]) run_queue_.Clear();
            if (ValidStart(at) && cost_[s] < kUnreached) {
                data_queue_.Push(s, cost_[s] - static_cast<int32_t>(s));
                run_queue_.Push(s, cost_[s]);
            }
            const uint32_t oldest = e > limits_.max_record ? e - limits_.max_record : 0;
            data_queue_.Expire(oldest);
            run_queue_.Expire(oldest);
            int32_t best = kUnreached;
            uint32_t back = 0;
            if (!pair_.Needed(at) && cost_[s] < best) {
                best = cost_[s];
                back = (s << kBackKindBits) | kBackSkip;
            }
            if (!data_queue_.Empty()) {
                int32_t cost = data_queue_.FrontKey() + static_cast<int32_t>(e + kIpsDataHead);
                if (cost < best) best = cost, back = (data_queue_.FrontPosition() << kBackKindBits) | kBackData;
            }
            if (!run_queue_.Empty()) {
                int32_t cost = run_queue_.FrontKey() + static_cast<int32_t>(kIpsRunCost);
                if (cost < best) best = cost, back = (run_queue_.FrontPosition() << kBackKindBits) | kBackRun;
            }
            cost_[e] = best;
            back_[e] = back;
        }
        if (cost_[length] >= kUnreached) return IpsDiffStatus::kUnreachable;
        total_ += static_cast<uint64_t>(cost_[length]);
        return Collect(start, length);
    }

    // Follows the choices back from the segment's end and appends its records in order.
    IpsDiffStatus Collect(uint32_t start, uint32_t length) {
        const uint32_t first = count_;
        for (uint32_t e = length; e > 0;) {
            const uint32_t kind = back_[e] & ((1u << kBackKindBits) - 1);
            const uint32_t s = back_[e] >> kBackKindBits;
            if (kind != kBackSkip) {
                if (!Append(IpsPlannedRecord{start + s, e - s, kind == kBackRun})) return IpsDiffStatus::kNoMemory;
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
            auto* grown = static_cast<IpsPlannedRecord*>(std::realloc(records_, sizeof(IpsPlannedRecord) * room));
            if (!grown) return false;
            records_ = grown;
            room_ = room;
        }
        records_[count_++] = record;
        return true;
    }

    const Pair& pair_;
    const IpsLimits& limits_;
    MinQueue data_queue_, run_queue_;
    int32_t* cost_ = nullptr;
    uint32_t* back_ = nullptr;
    uint32_t capacity_ = 0;
    IpsPlannedRecord* records_ = nullptr;
    uint32_t count_ = 0, room_ = 0;
    uint64_t total_ = 0;
};

uint8_t* PutBigEndian(uint8_t* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

}  // namespace

IpsDiffStatus PlanIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, const IpsLimits& limits, IpsPlan* plan) {
    *plan = IpsPlan{nullptr, 0, kIpsFrame};
    if (modified_size < original_size) return IpsDiffStatus::kShorter;
    Pair pair{original, original_size, modified, modified_size};
    Planner planner(pair, limits);
    IpsDiffStatus status = planner.Run(plan);
    if (status != IpsDiffStatus::kOk) planner.Discard();
    return status;
}

void FreeIpsPlan(IpsPlan* plan) {
    std::free(plan->records);
    *plan = IpsPlan{nullptr, 0, 0};
}

void WriteIpsPlan(const IpsPlan& plan, const uint8_t* modified, uint8_t* out) {
    static constexpr uint8_t kHeader[] = {'P', 'A', 'T', 'C', 'H'};
    static constexpr uint8_t kEnd[] = {'E', 'O', 'F'};
    std::memcpy(out, kHeader, sizeof(kHeader));
    out += sizeof(kHeader);
    for (uint32_t i = 0; i < plan.count; ++i) {
        const IpsPlannedRecord& record = plan.records[i];
        out = PutBigEndian(out, record.offset, 3);
        if (record.run) {
            out = PutBigEndian(out, 0, 2);
            out = PutBigEndian(out, record.length, 2);
            *out++ = modified[record.offset];
        } else {
            out = PutBigEndian(out, record.length, 2);
            std::memcpy(out, modified + record.offset, record.length);
            out += record.length;
        }
    }
    std::memcpy(out, kEnd, sizeof(kEnd));
}

IpsDiffStatus MakeIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, uint8_t** patch, uint64_t* size) {
    *patch = nullptr;
    *size = 0;
    IpsPlan plan;
    IpsDiffStatus status = PlanIpsDiff(original, original_size, modified, modified_size, IpsLimits{}, &plan);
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
