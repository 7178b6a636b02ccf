// Arbitrary bytes as a patch program: the marker search agrees with the per-position search,
// the record walks agree with each other, and applying to a file in memory gives the bytes of
// the one-byte-at-a-time rules, read and written here byte by byte on their own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memory_file.h"
#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace {

using namespace quillet;

constexpr uint32_t kMaxTarget = 1u << 20;  // larger reaches are walked but not applied
constexpr uint32_t kEndMarker = 0x454F46;
constexpr size_t kTargetStart = 64;  // the target's length before the patch
constexpr uint8_t kTargetFill = 0x5A;

int64_t NaiveFind(const uint8_t* data, size_t size) {
    static const uint8_t marker[9] = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
    for (size_t p = 0; p + 9 <= size; ++p) {
        if (std::memcmp(data + p, marker, 9) == 0) return static_cast<int64_t>(p);
    }
    return -1;
}

// The rules as written: each field read a byte at a time, each record's bytes written one at
// a time in file order. Left out of the coverage the fuzzer steers by: it is the yardstick,
// not what is being explored, and its byte loops would drown the rest.
struct Rules {
    const uint8_t* data;
    size_t size;
    size_t at = 0;         // bytes read so far
    uint32_t records = 0;  // records before the end marker
    uint64_t reach = 0;    // one past the farthest position written

    __attribute__((no_sanitize("coverage"))) bool Field(uint32_t bytes, uint32_t* value) {
        *value = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            if (at == size) return false;
            *value = (*value << 8) | data[at++];
        }
        return true;
    }
    // Walks the records and writes them into `file` (null: only walks them, and learns the
    // reach). False when the data ends before the end marker.
    __attribute__((no_sanitize("coverage"))) bool Apply(std::vector<uint8_t>* file) {
        at = 0, records = 0;
        if (file && file->size() < reach) file->resize(reach, 0);
        for (;;) {
            uint32_t offset = 0, count = 0, value = 0;
            if (!Field(3, &offset)) return false;
            if (offset == kEndMarker) return true;
            if (!Field(2, &count)) return false;
            bool run = count == 0;
            if (run && (!Field(2, &count) || !Field(1, &value))) return false;
            if (!file) {
                if (!run && size - at < count) return false;
                if (!run) at += count;
                if (count > 0 && offset + uint64_t{count} > reach) reach = offset + uint64_t{count};
            } else {
                uint8_t* out = file->data() + offset;
                for (uint32_t i = 0; i < count; ++i) {
                    if (!run) Field(1, &value);
                    out[i] = static_cast<uint8_t>(value);
                }
            }
            ++records;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t marker = FindPatchMarker(data, size);
    if (marker != NaiveFind(data, size)) std::abort();

    // The records: after the marker if there is one, else the input itself.
    const uint8_t* records = marker >= 0 ? data + marker + kPatchMarkerSize : data;
    uint32_t length = static_cast<uint32_t>(size - (records - data));
    Rules rules{records, length};
    bool whole = rules.Apply(nullptr);
    uint32_t measured = 0, count = 0;
    FileError measure = MeasurePatch(records, length, &measured, &count);
    if (whole == measure.failed()) std::abort();
    if (!whole && measure.code != kFileErrorEndOfFile) std::abort();
    if (whole && (count != rules.records || measured != rules.at)) std::abort();
    if (rules.reach > kMaxTarget) return 0;

    // Applied: what the rules write, or, for a patch that ends early, nothing at all.
    std::vector<uint8_t> expected(kTargetStart, kTargetFill);
    if (whole) rules.Apply(&expected);
    MemoryFile file;
    file.bytes.assign(kTargetStart, kTargetFill);
    FileError applied = ApplyPatch(file, 0, records, length);
    if (applied.failed() == whole || file.bytes != expected) std::abort();
    return 0;
}
