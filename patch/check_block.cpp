#include "patch/check_block.h"

#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "patch/made_program.h"
#include "platform/byte_order.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

constexpr int kSizeBytes = 8;
constexpr int kCrcBytes = 4;
constexpr uint32_t kFilesBytes = 2 * (kSizeBytes + kCrcBytes);
// Read at a time when a file is summed: few calls, and little memory in the patch program.
constexpr uint32_t kSumBuffer = 256 * 1024;

uint8_t* PutFiles(uint8_t* out, const CheckBlock& block) {
    out = WriteBig(out, block.original_size, kSizeBytes);
    out = WriteBig(out, block.original_crc, kCrcBytes);
    out = WriteBig(out, block.patched_size, kSizeBytes);
    return WriteBig(out, block.patched_crc, kCrcBytes);
}

void GetFiles(const uint8_t* data, CheckBlock* block) {
    block->original_size = ReadBig64(data);
    block->original_crc = ReadBig32(data + kSizeBytes);
    block->patched_size = ReadBig64(data + kSizeBytes + kCrcBytes);
    block->patched_crc = ReadBig32(data + 2 * kSizeBytes + kCrcBytes);
}

bool AllZero(const uint8_t* data, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) {
        if (data[i]) return false;
    }
    return true;
}

// How many of the `size` tail bytes from `tail_at` are the patch's own: all but a signature's
// certificate table at the file's end that the program's security directory names, with the
// zeros that pad up to it.
uint64_t TailBeforeSignature(const uint8_t* head, size_t head_size, const uint8_t* tail, uint64_t size,
                             uint64_t tail_at, uint64_t file_size) {
    uint64_t offset = 0, length = 0;
    if (!SecurityTable(head, head_size, &offset, &length)) return size;
    const uint64_t block_end = tail_at + kCheckBlockSize;
    if (offset % kCertificateAlignment || length > file_size || offset != file_size - length ||
        offset < block_end || offset - block_end >= kCertificateAlignment || offset - tail_at > size)
        return size;
    return AllZero(tail + kCheckBlockSize, offset - block_end) ? kCheckBlockSize : size;
}

}  // namespace

void EncodeCheckBlock(const CheckBlock& block, uint8_t out[kCheckBlockSize]) {
    uint8_t* at = out;
    std::memcpy(at, kCheckMark, sizeof(kCheckMark));
    at = PutFiles(at + sizeof(kCheckMark), block);
    at = WriteBig(at, block.patch_crc, kCrcBytes);
    WriteBig(at, Crc32(kCrc32Start, out, static_cast<size_t>(at - out)), kCrcBytes);
}

void EncodeOlderCheckBlock(const CheckBlock& block, uint8_t out[kOlderCheckBlockSize]) {
    std::memcpy(out, kOlderCheckMark, sizeof(kOlderCheckMark));
    PutFiles(out + sizeof(kOlderCheckMark), block);
}

bool DecodeCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block) {
    constexpr uint32_t kSummed = kCheckBlockSize - kCrcBytes;
    if (size != kCheckBlockSize || std::memcmp(data, kCheckMark, sizeof(kCheckMark)) ||
        Crc32(kCrc32Start, data, kSummed) != ReadBig32(data + kSummed))
        return false;
    GetFiles(data + sizeof(kCheckMark), block);
    block->patch_crc = ReadBig32(data + sizeof(kCheckMark) + kFilesBytes);
    return true;
}

bool DecodeOlderCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block) {
    if (size != kOlderCheckBlockSize || std::memcmp(data, kOlderCheckMark, sizeof(kOlderCheckMark)))
        return false;
    GetFiles(data + sizeof(kOlderCheckMark), block);
    block->patch_crc = 0;
    return true;
}

ProgramCheck JudgePatchEnd(const uint8_t* head, size_t head_size, const uint8_t* tail, uint64_t tail_size,
                           uint64_t tail_at, uint64_t file_size, uint32_t patch_crc) {
    ProgramCheck check{CheckKind::kNone, {}};
    const bool made = HasMadeMark(head, head_size);
    // A tail that does not reach the file's end (a patch larger than memory holds) is not
    // all there is.
    if (tail_at > file_size || file_size - tail_at != tail_size) {
        check.kind = made ? CheckKind::kDamaged : CheckKind::kNone;
        return check;
    }
    const uint64_t own = TailBeforeSignature(head, head_size, tail, tail_size, tail_at, file_size);
    if (DecodeCheckBlock(tail, own, &check.block)) {
        check.kind = check.block.patch_crc == patch_crc ? CheckKind::kWhole : CheckKind::kDamaged;
    } else if (made) {
        check.kind = CheckKind::kDamaged;
    } else if (DecodeOlderCheckBlock(tail, tail_size, &check.block)) {
        check.kind = CheckKind::kOlder;
    } else if (tail_size >= sizeof(kCheckMark) && std::memcmp(tail, kCheckMark, sizeof(kCheckMark)) == 0) {
        // Our block's mark with anything but one whole block behind it.
        check.kind = CheckKind::kDamaged;
    }
    return check;
}

CheckVerdict JudgeFile(const CheckBlock& block, uint64_t size, uint32_t crc) {
    // Tested first, so when both pairs are equal the file counts as already patched.
    if (size == block.patched_size && crc == block.patched_crc) return CheckVerdict::kAlreadyPatched;
    if (size == block.original_size && crc == block.original_crc) return CheckVerdict::kOriginal;
    return CheckVerdict::kWrongFile;
}

CheckVerdict JudgeTargetSums(const CheckBlock& block, const TargetSums& sums) {
    CheckVerdict verdict = JudgeFile(block, sums.size, sums.crc);
    if (verdict == CheckVerdict::kOriginal &&
        (sums.result_size != block.patched_size || sums.result_crc != block.patched_crc))
        return CheckVerdict::kDamaged;
    return verdict;
}

FileError MeasureFile(FileServices& files, FileHandle file, uint8_t* buffer, uint32_t capacity,
                      uint64_t* size, uint32_t* crc) {
    *size = 0;
    *crc = kCrc32Start;
    FileError error = files.Seek(file, 0);
    while (!error) {
        uint32_t done = 0;
        error = files.ReadSome(file, buffer, capacity, &done);
        // Zero bytes without an error mean the end of the file; after an error `*size` and `*crc`
        // cover only what was read before it.
        if (error || done == 0) break;
        *size += done;
        *crc = Crc32(*crc, buffer, done);
    }
    return error;
}

FileError JudgeTarget(FileServices& files, FileHandle target, const CheckBlock& block,
                      CheckVerdict* verdict) {
    auto* buffer = static_cast<uint8_t*>(std::malloc(kSumBuffer));
    if (!buffer) return FileError{kFileErrorNoMemory, CallSite()};
    uint64_t size = 0;
    uint32_t crc = 0;
    FileError error = MeasureFile(files, target, buffer, kSumBuffer, &size, &crc);
    std::free(buffer);
    // `*verdict` is set only when the whole file was read.
    if (!error) *verdict = JudgeFile(block, size, crc);
    return error;
}

}  // namespace quillet
