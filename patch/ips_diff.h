// The smallest IPS patch that turns one file into another: the records are chosen by dynamic
// programming over record boundaries, so no other set of records that writes each position
// at most once is shorter. Data records cost their 5 header bytes and their data, run records
// 8 bytes whatever their length; unchanged bytes between changes are written over where that
// is cheaper than a new record, and growth is written as records past the original's end
// (the bytes between the old end and a record read as zero, so zero growth costs nothing but
// the last byte, which fixes the length).
#pragma once

#include <cstdint>

namespace quillet {

// What the IPS format lets a record be. The defaults are the format's; tests shrink them to
// compare the planner with an exhaustive search on small inputs.
struct IpsLimits {
    uint32_t max_record = 0xFFFF;           // bytes one record covers at most
    uint32_t max_offset = 0xFFFFFF;         // highest offset a record can start at
    uint32_t end_marker_offset = 0x454F46;  // an offset that reads as "EOF"
};

inline constexpr uint32_t kIpsDataHead = 5;  // offset (3) and size (2)
inline constexpr uint32_t kIpsRunCost = 8;   // offset, size 0, run length (2), value
inline constexpr uint32_t kIpsFrame = 8;     // "PATCH" and "EOF"

// One planned record: `length` bytes of the modified file from `offset` on, written as data,
// or as `length` copies of one byte when `run` is set.
struct IpsPlannedRecord {
    uint32_t offset;
    uint32_t length;  // 1..max_record
    bool run;
};

enum class IpsDiffStatus : uint8_t {
    kOk,
    kShorter,      // the modified file is shorter than the original
    kUnreachable,  // a change lies beyond what a record's offset can reach
    kNoMemory,
};

// The planned records, in ascending order of offset, and the size of the IPS file they make.
struct IpsPlan {
    IpsPlannedRecord* records;  // malloc'd; FreeIpsPlan gives it back
    uint32_t count;
    uint64_t patch_size;  // header, records and end marker
};

// Plans the records that turn `original` (`original_size` bytes) into `modified`.
IpsDiffStatus PlanIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, const IpsLimits& limits, IpsPlan* plan);

void FreeIpsPlan(IpsPlan* plan);

// Writes the IPS file of `plan` (plan.patch_size bytes) with the bytes of `modified` into `out`.
void WriteIpsPlan(const IpsPlan& plan, const uint8_t* modified, uint8_t* out);

// PlanIpsDiff with the format's limits and WriteIpsPlan into a block from malloc (the caller
// frees it), `*size` bytes.
IpsDiffStatus MakeIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, uint8_t** patch, uint64_t* size);

}  // namespace quillet
