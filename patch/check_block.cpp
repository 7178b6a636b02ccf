#include "patch/check_block.h"

#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/call_site.h"
#include "patch/crc32.h"
#include "patch/ips_records.h"

namespace quillet {

namespace {

constexpr int kSizeBytes = 8;
constexpr int kCrcBytes = 4;
// Read at a time when a file is summed: few calls, and little memory in the patch program.
constexpr uint32_t kSumBuffer = 256 * 1024;

}  // namespace

void EncodeCheckBlock(const CheckBlock& block, uint8_t out[kCheckBlockSize]) {
    std::memcpy(out, kCheckMark, sizeof(kCheckMark));
    out += sizeof(kCheckMark);
    out = WriteBig(out, block.original_size, kSizeBytes);
    out = WriteBig(out, block.original_crc, kCrcBytes);
    out = WriteBig(out, block.patched_size, kSizeBytes);
    WriteBig(out, block.patched_crc, kCrcBytes);
}

bool DecodeCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block) {
    if (size != kCheckBlockSize || std::memcmp(data, kCheckMark, sizeof(kCheckMark))) return false;
    data += sizeof(kCheckMark);
    block->original_size = ReadBig64(data);
    block->original_crc = ReadBig32(data + kSizeBytes);
    block->patched_size = ReadBig64(data + kSizeBytes + kCrcBytes);
    block->patched_crc = ReadBig32(data + 2 * kSizeBytes + kCrcBytes);
    return true;
}

CheckVerdict JudgeFile(const CheckBlock& block, uint64_t size, uint32_t crc) {
    if (size == block.patched_size && crc == block.patched_crc) return CheckVerdict::kAlreadyPatched;
    if (size == block.original_size && crc == block.original_crc) return CheckVerdict::kOriginal;
    return CheckVerdict::kWrongFile;
}

FileError MeasureFile(FileServices& files, FileHandle file, uint8_t* buffer, uint32_t capacity,
                      uint64_t* size, uint32_t* crc) {
    *size = 0;
    *crc = kCrc32Start;
    FileError error = files.Seek(file, 0);
    while (!error) {
        uint32_t done = 0;
        error = files.ReadSome(file, buffer, capacity, &done);
        if (error || done == 0) break;
        *size += done;
        *crc = Crc32(*crc, buffer, done);
    }
    return error;
}

FileError ReadCheckBlockAt(FileServices& files, FileHandle file, uint64_t position, bool* present,
                           CheckBlock* block) {
    *present = false;
    uint64_t size = 0;
    FileError error = files.Size(file, &size);
    if (error || size < position || size - position != kCheckBlockSize) return error;
    uint8_t bytes[kCheckBlockSize];
    error = files.ReadAt(file, position, bytes, sizeof bytes);
    if (!error) *present = DecodeCheckBlock(bytes, sizeof bytes, block);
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
    if (!error) *verdict = JudgeFile(block, size, crc);
    return error;
}

}  // namespace quillet
