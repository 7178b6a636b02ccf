// libFuzzer target: `quillet diff`'s planner between an original and a modified file made from
// it by runs, data, growth and cuts, in each format; the patch it writes, applied to the
// original by the applier and by the byte-at-a-time reference, gives exactly the modified
// file, and neither format's patch is beaten by the other's records written in it.
//
// Input: [original length (2)][original bytes][edits...], an edit being
// [kind][position (2)][length][value] and, for data, `length` bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memory_file.h"
#include "patch/ips_diff.h"
#include "patch/patch_apply.h"
#include "tests/support/ips_reference.h"

namespace {

using namespace quillet;
using Bytes = std::vector<uint8_t>;

constexpr size_t kEditBytes = 5;
constexpr size_t kIpsHeader = 5;  // "PATCH" or "IPS32"
enum EditKind : uint8_t { kRun, kData, kGrowZeros, kGrowRun, kCut, kEditKinds };

// The modified file: the original with the edits of `edits` made in turn.
Bytes edit(Bytes file, const uint8_t* edits, size_t size) {
    for (size_t at = 0; at + kEditBytes <= size;) {
        const uint8_t kind = edits[at] % kEditKinds;
        const size_t position = (size_t{edits[at + 1]} << 8 | edits[at + 2]) % (file.size() + 1);
        const size_t length = edits[at + 3];
        const uint8_t value = edits[at + 4];
        at += kEditBytes;
        switch (kind) {
            case kRun:
                if (length == 0) break;
                if (position + length > file.size()) file.resize(position + length);
                std::memset(file.data() + position, value, length);
                break;
            case kData: {
                const size_t count = length < size - at ? length : size - at;
                if (count == 0) break;
                if (position + count > file.size()) file.resize(position + count);
                std::memcpy(file.data() + position, edits + at, count);
                at += count;
                break;
            }
            case kGrowZeros: file.resize(file.size() + length, 0); break;
            case kGrowRun: file.resize(file.size() + length, value); break;
            case kCut: file.resize(position); break;
        }
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t original_size = (size_t{data[0]} << 8 | data[1]) % (size - 1);
    const Bytes original(data + 2, data + 2 + original_size);
    const Bytes modified = edit(original, data + 2 + original_size, size - 2 - original_size);

    struct Made {
        FormatChoice choice;
        PatchFormat format;
        const char* header;
        const char* end;
        size_t end_size;
        Bytes patch;
        uint32_t records;
    } made[] = {{FormatChoice::kIps, PatchFormat::kIps, "PATCH", "EOF", 3, {}, 0},
                {FormatChoice::kIps32, PatchFormat::kIps32, "IPS32", "EEOF", 4, {}, 0}};
    for (Made& m : made) {
        uint8_t* patch = nullptr;
        uint64_t patch_size = 0;
        const IpsDiffStatus status = MakeIpsDiff(original.data(),
                                                 original.size(),
                                                 modified.data(),
                                                 modified.size(),
                                                 &patch,
                                                 &patch_size,
                                                 m.choice);
        if (modified.size() < original.size()) {
            if (status != IpsDiffStatus::kShorter) std::abort();  // a patch cannot shorten a file
            std::free(patch);
            return 0;
        }
        if (status != IpsDiffStatus::kOk || patch_size < kIpsHeader + m.end_size ||
            std::memcmp(patch, m.header, kIpsHeader) != 0 ||
            std::memcmp(patch + patch_size - m.end_size, m.end, m.end_size) != 0)
            std::abort();
        m.patch.assign(patch, patch + patch_size);
        std::free(patch);
        if (test::ReferenceApply(original, m.patch) != modified) std::abort();

        MemoryFile file;
        file.bytes = original;
        const FileError applied =
            ApplyPatch(file, 0, m.patch.data() + kIpsHeader, m.patch.size() - kIpsHeader, m.format);
        if (applied.failed() || file.bytes != modified) std::abort();
        if (MeasurePatch(
                m.format, m.patch.data() + kIpsHeader, m.patch.size() - kIpsHeader, nullptr, &m.records))
            std::abort();
    }
    // Each smallest plan, written in the other format, costs a byte more or less per record
    // and for the end marker, and is no smaller than that format's own smallest plan.
    const size_t ips = made[0].patch.size(), ips32 = made[1].patch.size();
    if (ips32 > ips + made[0].records + 1 || ips32 < ips + made[1].records + 1) std::abort();
    return 0;
}
