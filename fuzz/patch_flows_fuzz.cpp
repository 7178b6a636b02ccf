// libFuzzer target: the patch program's two flows, choose-file then patch, over a random
// patch and a random target on real files, with one file operation failing or the disk
// filling up at a point the input picks. Whatever fails, the target holds exactly its
// original bytes afterwards; when nothing is reported, it holds what the records say (or, when
// a check block behind them turns the target away, its original bytes).
//
// Input: [fault op][fault call][fault code][flags][target length][target bytes...][records...]
// The records follow the patch marker of a small program image; the end marker is theirs to
// give (or not).
#include <cstdint>
#include <cstdlib>

#include "fuzz/flows_harness.h"

namespace {

using namespace quillet;
using namespace quillet::fuzz;

constexpr size_t kControlBytes = 5;
constexpr uint32_t kFaultCodes[] = {kFileErrorAccessDenied,
                                    kFileErrorDiskFull,
                                    kFileErrorEndOfFile,
                                    kFileErrorSharingViolation,
                                    kFileErrorNotFound};
constexpr uint8_t kFlagBackup = 1;
constexpr uint8_t kFlagDiskFull = 2;  // the fault bytes are a write limit instead of a failing call
constexpr uint32_t kOps = static_cast<uint32_t>(FileOp::kCount);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size < kControlBytes) return 0;
    const uint8_t fault_op = data[0], fault_call = data[1], fault_code = data[2], flags = data[3];
    const size_t target_size = data[4] < size - kControlBytes ? data[4] : size - kControlBytes;
    const Bytes original(data + kControlBytes, data + kControlBytes + target_size);
    const uint8_t* records = data + kControlBytes + target_size;
    const size_t records_size = size - kControlBytes - target_size;

    Bytes expected = original;
    size_t end = 0;
    const Records outcome = reference_apply(records, records_size, expected, &end);
    if (outcome == Records::kTooFar) return 0;
    if (outcome == Records::kComplete &&
        check_refuses(
            records + end, records_size - end, patch_bytes(records, end), original, expected, false))
        expected = original;
    folder.prepare(records, records_size, original);

    // One fault per input (the rollback after it must be able to run), or none.
    FaultyFileServices files(SystemFileServices());
    bool fault_is_close = false;
    if (flags & kFlagDiskFull) {
        files.LimitWrites(uint64_t{fault_call} * fault_code);
    } else if (fault_op % (kOps + 1) < kOps) {
        const auto op = static_cast<FileOp>(fault_op % (kOps + 1));
        fault_is_close = op == FileOp::kClose;
        files.FailCall(
            op, kFaultCodes[fault_code % (sizeof kFaultCodes / sizeof kFaultCodes[0])], 1 + fault_call % 8);
    }
    const FlowsOutcome flows = run_flows(folder, files, flags & kFlagBackup);

    if (!flows.failed && flows.ran) {
        // A success holds exactly what the records say.
        if (outcome != Records::kComplete || flows.after != expected) std::abort();
    } else if (flows.after != original) {
        // A failure leaves the target as it was. The one exception: a close that fails after
        // the last write has gone through, when the target is closed already or about to be
        // and holds the whole patch; never a part of it.
        if (!(fault_is_close && outcome == Records::kComplete && flows.after == expected)) std::abort();
    }
    return 0;
}
