// The check block a patch program made by `quillet make` carries right after its patch's end
// marker: a mark of our own, the size and CRC-32 of the file the patch was made for and of the
// file it makes, the CRC-32 of the patch itself (from its header through its end marker) and
// the block's own CRC-32. Release 1.0.2 wrote an older block, without the last two and
// without the mark in the program's image (patch/made_program.h); such programs are still
// taken, with the weaker check they carry. A patch without any block (another generator's,
// a program built from a bare patch) is applied unchecked; a made program whose end is
// anything but one whole block that agrees with its patch is damaged, and nothing of it is
// applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

inline constexpr uint8_t kCheckMark[] = {'Q', 'L', 'T', 'C', 'H', 'E', 'K', '2'};
// The mark, each size as 8 bytes and each CRC-32 as 4, big-endian as the IPS numbers: the two
// files, then the patch's CRC-32 and the CRC-32 of the 36 bytes before it.
inline constexpr uint32_t kCheckBlockSize = sizeof(kCheckMark) + 2 * (8 + 4) + 4 + 4;
// Release 1.0.2's block: its own mark and the two files alone.
inline constexpr uint8_t kOlderCheckMark[] = {'Q', 'L', 'T', 'C', 'H', 'E', 'C', 'K'};
inline constexpr uint32_t kOlderCheckBlockSize = sizeof(kOlderCheckMark) + 2 * (8 + 4);

struct CheckBlock {
    uint64_t original_size;
    uint32_t original_crc;
    uint64_t patched_size;
    uint32_t patched_crc;
    uint32_t patch_crc;  // the older block: 0, not known
};

// What the check makes of a file.
enum class CheckVerdict : uint8_t {
    kOriginal,        // the file the patch was made for
    kAlreadyPatched,  // the patch's result already
    kWrongFile,       // anything else
    kDamaged,         // the original, but the records would not make the patched file of it
};

// What a patch's end says about its check.
enum class CheckKind : uint8_t {
    kNone,     // no check block: applied unchecked
    kOlder,    // release 1.0.2's block: the two files' sizes and CRC-32s only
    kWhole,    // one whole block that agrees with the patch's bytes
    kDamaged,  // a made program cut, added to or damaged: nothing of it is applied
};

struct ProgramCheck {
    CheckKind kind;
    CheckBlock block;
};

void EncodeCheckBlock(const CheckBlock& block, uint8_t out[kCheckBlockSize]);
void EncodeOlderCheckBlock(const CheckBlock& block, uint8_t out[kOlderCheckBlockSize]);

// True when the `size` bytes that follow the end marker are exactly one block whose own CRC-32
// is right, which goes to `*block`.
bool DecodeCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block);
// True when they are exactly one block of release 1.0.2.
bool DecodeOlderCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block);

// A signature's certificate table starts at a multiple of this; zeros pad the file up to it.
inline constexpr uint32_t kCertificateAlignment = 8;
// The most of the bytes after the end marker that the check of a patch's end looks at: a
// block and the padding before a signature's table.
inline constexpr uint32_t kJudgedTailBytes = kCheckBlockSize + kCertificateAlignment;

// What the end of a patch file says of its check. `head`: the file's first `head_size` bytes
// (the program's headers, or a bare patch's start); `tail`: the bytes that follow the end
// marker, from file position `tail_at`, `tail_size` of them in all, of which `tail` holds at
// least the first kJudgedTailBytes (all of them when fewer); `file_size`: the file's length;
// `patch_crc`: the CRC-32 of the patch from its header through its end marker, as the walk
// that read its records summed it.
ProgramCheck JudgePatchEnd(const uint8_t* head, size_t head_size, const uint8_t* tail, uint64_t tail_size,
                           uint64_t tail_at, uint64_t file_size, uint32_t patch_crc);

CheckVerdict JudgeFile(const CheckBlock& block, uint64_t size, uint32_t crc);

// What a file's sums and the sums of the result the planned writes would leave say, for a
// patch whose check is `block`.
struct TargetSums {
    uint64_t size;
    uint32_t crc;
    uint64_t result_size;
    uint32_t result_crc;
};
CheckVerdict JudgeTargetSums(const CheckBlock& block, const TargetSums& sums);

// The length and CRC-32 of the open `file`, read from its start through `buffer`; the file
// position afterwards is unspecified.
FileError MeasureFile(FileServices& files, FileHandle file, uint8_t* buffer, uint32_t capacity,
                      uint64_t* size, uint32_t* crc);

// What the check makes of the open `target`, read from its start (its size and CRC-32
// alone); the file position afterwards is unspecified.
FileError JudgeTarget(FileServices& files, FileHandle target, const CheckBlock& block, CheckVerdict* verdict);

}  // namespace quillet
