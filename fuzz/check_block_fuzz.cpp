// libFuzzer target: a patch program as `quillet make` makes it (an image with the made mark,
// the smallest patch from an original to a modified file, then the check block), damaged at
// random (bytes changed, the end cut or added to), run through the choose-file and patch flows
// against the original, the modified file or another one. Never a crash, and never a write to
// a target that the check, as the damaged program carries it, turns away; a target it takes
// gets what the records say.
//
// Input: [target kind][damage count][end: cut (bit 7 clear) or added (set), 0..127 bytes]
// [damage: position (2), xor (1)]...[original length][original bytes][modified bytes]: the
// modified file is the original with the remaining bytes laid over it from its start (longer
// when they are more).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/flows_harness.h"
#include "patch/ips_diff.h"
#include "patch/made_program.h"

namespace {

using namespace quillet;
using namespace quillet::fuzz;

constexpr size_t kIpsHeader = 5;  // "PATCH", which the program's marker ends with
constexpr size_t kDamageBytes = 3;
constexpr uint8_t kMaxDamage = 8;
enum TargetKind : uint8_t { kTheOriginal, kTheModified, kAnother, kTargetKinds };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size < 4) return 0;
    const uint8_t kind = data[0] % kTargetKinds;
    const uint8_t damage_count = data[1] % (kMaxDamage + 1);
    const bool added = data[2] & 0x80;
    const size_t end_bytes = data[2] & 0x7F;
    size_t at = 3;
    if (size < at + damage_count * kDamageBytes + 1) return 0;
    const uint8_t* damage = data + at;
    at += damage_count * kDamageBytes;
    const size_t original_size = data[at] < size - at - 1 ? data[at] : size - at - 1;
    ++at;
    const Bytes original(data + at, data + at + original_size);
    at += original_size;
    Bytes modified = original;
    if (size - at > modified.size()) modified.resize(size - at);
    if (size > at) std::memcpy(modified.data(), data + at, size - at);

    uint8_t* ips = nullptr;
    uint64_t ips_size = 0;
    if (MakeIpsDiff(original.data(), original.size(), modified.data(), modified.size(), &ips, &ips_size) !=
        IpsDiffStatus::kOk)
        std::abort();  // a modified file no shorter than its original always has a patch
    CheckBlock block{original.size(),
                     Crc32(kCrc32Start, original.data(), original.size()),
                     modified.size(),
                     Crc32(kCrc32Start, modified.data(), modified.size()),
                     Crc32(kCrc32Start, ips, ips_size)};
    // The program's bytes from the first record on: the records, then the check block.
    Bytes records(ips + kIpsHeader, ips + ips_size);
    std::free(ips);
    records.resize(records.size() + kCheckBlockSize);
    EncodeCheckBlock(block, records.data() + records.size() - kCheckBlockSize);
    for (uint8_t d = 0; d < damage_count; ++d) {
        const uint8_t* hit = damage + d * kDamageBytes;
        records[be(hit, 2) % records.size()] ^= hit[2] ? hit[2] : 1;
    }
    if (added) {
        for (size_t i = 0; i < end_bytes; ++i) records.push_back(records[i % records.size()]);
    } else {
        records.resize(records.size() - end_bytes % records.size());
    }
    // An image as a linker writes one, but small: MZ, the mark in the DOS header's reserved
    // words, four zero bytes and "PATCH" at its end.
    Bytes image(0x40, 0x20);
    image[0] = 'M', image[1] = 'Z';
    SetMadeMark(image.data(), image.size());
    image.insert(image.end(), {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'});

    Bytes target = kind == kTheModified ? modified : original;
    if (kind == kAnother) target.push_back(0x5A);
    Bytes expected = target;
    size_t end = 0;
    const Records outcome = reference_apply(records.data(), records.size(), expected, &end);
    if (outcome == Records::kTooFar) return 0;
    const bool refused = outcome == Records::kComplete && check_refuses(records.data() + end,
                                                                        records.size() - end,
                                                                        patch_bytes(records.data(), end),
                                                                        target,
                                                                        expected,
                                                                        true);
    folder.prepare(records.data(), records.size(), target, &image);
    FaultyFileServices files(SystemFileServices());
    const FlowsOutcome flows = run_flows(folder, files, false);

    if (refused || outcome != Records::kComplete || flows.failed) {
        if (flows.after != target) std::abort();  // nothing written
    } else if (flows.after != expected) {
        std::abort();
    }
    // Undamaged, the made patch takes the original to the modified file and nothing else.
    if (damage_count == 0 && end_bytes == 0) {
        const bool takes = kind == kTheOriginal && original != modified;
        if (flows.after != (takes ? modified : target)) std::abort();
    }
    return 0;
}
