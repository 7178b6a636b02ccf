// The check block a patch program made by `quillet make` carries right after its patch's end
// marker: a mark of our own, then the size and CRC-32 of the file the patch was made for and
// of the file it makes. A patch without one (any other generator's) is applied unchecked.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

inline constexpr uint8_t kCheckMark[] = {'Q', 'L', 'T', 'C', 'H', 'E', 'C', 'K'};
// The mark, then each size as 8 bytes and each CRC-32 as 4, big-endian as the IPS numbers.
inline constexpr uint32_t kCheckBlockSize = sizeof(kCheckMark) + 2 * (8 + 4);

struct CheckBlock {
    uint64_t original_size;
    uint32_t original_crc;
    uint64_t patched_size;
    uint32_t patched_crc;
};

// What the check makes of a file.
enum class CheckVerdict : uint8_t {
    kOriginal,        // the file the patch was made for
    kAlreadyPatched,  // the patch's result already
    kWrongFile,       // anything else
};

void EncodeCheckBlock(const CheckBlock& block, uint8_t out[kCheckBlockSize]);

// True when the `size` bytes that follow the end marker are a check block, which goes to
// `*block`.
bool DecodeCheckBlock(const uint8_t* data, uint64_t size, CheckBlock* block);

CheckVerdict JudgeFile(const CheckBlock& block, uint64_t size, uint32_t crc);

// The length and CRC-32 of the open `file`, read from its start through `buffer`; the file
// position afterwards is unspecified.
FileError MeasureFile(FileServices& files, FileHandle file, uint8_t* buffer, uint32_t capacity,
                      uint64_t* size, uint32_t* crc);

// The check block that follows the end marker of a patch in `file` when it is exactly what
// lies from `position` (right behind the end marker) to the file's end: `*present` says
// whether there is one. The file position afterwards is unspecified.
FileError ReadCheckBlockAt(FileServices& files, FileHandle file, uint64_t position, bool* present,
                           CheckBlock* block);

// What the check makes of the open `target`, read from its start; the file position
// afterwards is unspecified.
FileError JudgeTarget(FileServices& files, FileHandle target, const CheckBlock& block, CheckVerdict* verdict);

}  // namespace quillet
