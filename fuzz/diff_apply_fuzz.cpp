// libFuzzer target: `quillet diff`'s planner between an original and a modified file made from
// it by runs, data, growth and cuts; the patch it writes, applied to the original by the
// applier, gives exactly the modified file, and its size is the one the plan names.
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

namespace {

using namespace quillet;
using Bytes = std::vector<uint8_t>;

constexpr size_t kEditBytes = 5;
constexpr size_t kIpsHeader = 5;  // "PATCH"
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

    uint8_t* patch = nullptr;
    uint64_t patch_size = 0;
    const IpsDiffStatus status =
        MakeIpsDiff(original.data(), original.size(), modified.data(), modified.size(), &patch, &patch_size);
    if (modified.size() < original.size()) {
        if (status != IpsDiffStatus::kShorter) std::abort();  // IPS cannot shorten a file
        std::free(patch);
        return 0;
    }
    if (status != IpsDiffStatus::kOk || patch_size < kIpsFrame ||
        std::memcmp(patch, "PATCH", kIpsHeader) != 0 || std::memcmp(patch + patch_size - 3, "EOF", 3) != 0)
        std::abort();

    MemoryFile file;
    file.bytes = original;
    const FileError applied = ApplyPatch(file, 0, patch + kIpsHeader, patch_size - kIpsHeader);
    std::free(patch);
    if (applied.failed() || file.bytes != modified) std::abort();
    return 0;
}
