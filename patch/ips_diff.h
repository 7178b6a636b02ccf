// The smallest IPS or IPS32 patch that turns one file into another: the records are chosen by
// dynamic programming over record boundaries, so no other set of records that writes each
// position at most once is shorter. Data records cost their header (5 bytes, 6 in IPS32) and
// their data, run records 8 bytes (9) whatever their length; unchanged bytes between changes are written over where that
// is cheaper than a new record, and growth is written as records past the original's end
// (the bytes between the old end and a record read as zero, so zero growth costs nothing but
// the last byte, which fixes the length).
#pragma once

#include <cstdint>

#include "patch/ips_records.h"

namespace quillet {

// What a format lets a record be. The defaults are IPS's (IpsLimitsOf gives either format's);
// tests shrink them to compare the planner with an exhaustive search on small inputs. The
// record costs are those of `format`.
struct IpsLimits {
    uint32_t max_record = kMaxRecordSize;                      // bytes one record covers at most
    uint64_t max_offset = MaxRecordOffset(PatchFormat::kIps);  // highest offset a record can start at
    uint64_t end_marker_offset =
        EndMarkerOffset(PatchFormat::kIps);  // an offset that reads as the end marker
    PatchFormat format = PatchFormat::kIps;
};

inline constexpr IpsLimits IpsLimitsOf(PatchFormat format) {
    return IpsLimits{kMaxRecordSize, MaxRecordOffset(format), EndMarkerOffset(format), format};
}

// One planned record: `length` bytes of the modified file from `offset` on, written as data,
// or as `length` copies of one byte when `run` is set.
struct IpsPlannedRecord {
    uint64_t offset;
    uint32_t length;  // 1..max_record
    bool run;
};

enum class IpsDiffStatus : uint8_t {
    kOk,
    kShorter,      // the modified file is shorter than the original
    kUnreachable,  // a change lies beyond what a record's offset can reach
    kNoMemory,
};

// The planned records, in ascending order of offset, and the size of the patch file they make.
struct IpsPlan {
    IpsPlannedRecord* records;  // malloc'd; FreeIpsPlan gives it back
    uint32_t count;
    uint64_t patch_size;  // header, records and end marker
    PatchFormat format;
};

// Plans the records that turn `original` (`original_size` bytes) into `modified`.
IpsDiffStatus PlanIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, const IpsLimits& limits, IpsPlan* plan);

void FreeIpsPlan(IpsPlan* plan);

// Writes the patch file of `plan` (plan.patch_size bytes) with the bytes of `modified` into `out`.
void WriteIpsPlan(const IpsPlan& plan, const uint8_t* modified, uint8_t* out);

// Which format a patch is made in: IPS when every change fits it, else IPS32; or the one named.
enum class FormatChoice : uint8_t {
    kFitting,
    kIps,
    kIps32,
};

// The last position of `modified` that a patch from `original` must write (the last byte
// that differs, or the last byte of growth), or -1 when there is none.
int64_t LastNeeded(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                   uint64_t modified_size);

// PlanIpsDiff with the limits of the chosen format and WriteIpsPlan into a block from malloc
// (the caller frees it), `*size` bytes; `*format` (optional) gets the format made (also for a
// refusal: the one that could not hold the changes).
IpsDiffStatus MakeIpsDiff(const uint8_t* original, uint64_t original_size, const uint8_t* modified,
                          uint64_t modified_size, uint8_t** patch, uint64_t* size,
                          FormatChoice choice = FormatChoice::kFitting, PatchFormat* format = nullptr);

}  // namespace quillet
