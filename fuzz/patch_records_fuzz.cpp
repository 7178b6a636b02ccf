// Arbitrary bytes as a patch program: the marker search (of either format's marker) agrees
// with the per-position search,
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
constexpr size_t kTargetStart = 64;        // the target's length before the patch
constexpr uint8_t kTargetFill = 0x5A;

// The first marker and whether it names IPS32.
int64_t NaiveFind(const uint8_t* data, size_t size, bool* wide) {
    static const uint8_t markers[2][9] = {{0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'},
                                          {0, 0, 0, 0, 'I', 'P', 'S', '3', '2'}};
    for (size_t p = 0; p + 9 <= size; ++p) {
        for (int m = 0; m < 2; ++m) {
            if (std::memcmp(data + p, markers[m], 9) == 0) {
                *wide = m == 1;
                return static_cast<int64_t>(p);
            }
        }
    }
    return -1;
}

// The rules as written: each field read a byte at a time, each record's bytes written one at
// a time in file order. Left out of the coverage the fuzzer steers by: it is the yardstick,
// not what is being explored, and its byte loops would drown the rest.
struct Rules {
    const uint8_t* data;
    size_t size;
    bool wide;             // IPS32: four-byte offsets, the end marker "EEOF"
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
            if (!Field(wide ? 4 : 3, &offset)) return false;
            if (offset == (wide ? 0x45454F46u : 0x454F46u)) return true;
            if (!Field(2, &count)) return false;
            bool run = count == 0;
            if (run && (!Field(2, &count) || !Field(1, &value))) return false;
            if (!file) {
                if (!run && size - at < count) return false;
                if (!run) at += count;
                if (count > 0 && offset + uint64_t{count} > reach) reach = offset + uint64_t{count};
            } else {
                uint8_t* out = file->data() + size_t{offset};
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
    PatchFormat format = PatchFormat::kIps;
    bool wide = false;
    int64_t marker = FindPatchMarker(data, size, &format);
    if (marker != NaiveFind(data, size, &wide)) std::abort();
    if (marker >= 0 && wide != (format == PatchFormat::kIps32)) std::abort();
    if (marker < 0) format = PatchFormat::kIps;

    // The records: after the marker if there is one, else the input itself.
    const uint8_t* records = marker >= 0 ? data + marker + kPatchMarkerSize : data;
    uint32_t length = static_cast<uint32_t>(size - (records - data));
    Rules rules{records, length, format == PatchFormat::kIps32};
    bool whole = rules.Apply(nullptr);
    uint64_t measured = 0;
    uint32_t count = 0;
    FileError measure = MeasurePatch(format, records, length, &measured, &count);
    if (whole == measure.failed()) std::abort();
    if (!whole && measure.code != kFileErrorEndOfFile) std::abort();
    if (whole && (count != rules.records || measured != rules.at)) std::abort();
    if (rules.reach > kMaxTarget) return 0;

    // Applied: what the rules write, or, for a patch that ends early, nothing at all.
    std::vector<uint8_t> expected(kTargetStart, kTargetFill);
    if (whole) rules.Apply(&expected);
    MemoryFile file;
    file.bytes.assign(kTargetStart, kTargetFill);
    FileError applied = ApplyPatch(file, 0, records, length, format);
    if (applied.failed() == whole || file.bytes != expected) std::abort();
    return 0;
}
